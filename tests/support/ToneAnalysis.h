#pragma once

// How much of what the plug-in adds to a sine tone is aliases. The tone sits
// on a whole number of hertz and the analysis takes one second, so the tone,
// its harmonics and every alias (k f folded at the rate) fall on whole bins
// of a DFT as long as the window: no window function, no leakage. The
// harmonics' energy comes from single DFT bins, the total from the samples
// themselves, and the aliases are the rest.

#include <cmath>
#include <vector>

namespace tone
{
    /** The DFT's bins of a signal of n samples, with its cosines and sines kept. */
    class Bins
    {
    public:
        explicit Bins (long length) : n (length), cosines ((size_t) length), sines ((size_t) length)
        {
            for (long i = 0; i < n; ++i)
            {
                cosines[(size_t) i] = std::cos (2.0 * M_PI * (double) i / (double) n);
                sines[(size_t) i] = std::sin (2.0 * M_PI * (double) i / (double) n);
            }
        }

        /** The energy of one bin of x's DFT, as a share of x's sum of squares
            (both mirror bins counted).
        */
        double energy (const std::vector<double>& x, long bin) const
        {
            double re = 0.0, im = 0.0;

            for (long i = 0, phase = 0; i < n; ++i, phase = (phase + bin) % n)
            {
                re += x[(size_t) i] * cosines[(size_t) phase];
                im -= x[(size_t) i] * sines[(size_t) phase];
            }

            const auto mirrored = bin == 0 || 2 * bin == n ? 1.0 : 2.0;
            return mirrored * (re * re + im * im) / (double) n;
        }

    private:
        long n;
        std::vector<double> cosines, sines;
    };

    inline double totalEnergy (const std::vector<double>& x)
    {
        double sum = 0.0;

        for (const auto v : x)
            sum += v * v;

        return sum;
    }

    struct Split
    {
        double fundamental = 0.0; ///< at the tone's own frequency
        double harmonics = 0.0; ///< at 2f, 3f... below half the rate
        double aliases = 0.0; ///< everything else but DC
    };

    /** Splits one second of a signal (as many samples as the rate) made from
        a tone of toneHz.
    */
    inline Split split (const std::vector<double>& second, long toneHz)
    {
        const auto n = (long) second.size();
        const Bins bins (n);
        Split s;
        s.fundamental = bins.energy (second, toneHz);

        for (long k = 2; k * toneHz < (n + 1) / 2; ++k)
            s.harmonics += bins.energy (second, k * toneHz);

        s.aliases = std::fmax (0.0, totalEnergy (second) - s.fundamental - s.harmonics - bins.energy (second, 0));
        return s;
    }

    inline double decibels (double energyRatio)
    {
        return 10.0 * std::log10 (std::fmax (energyRatio, 1.0e-30));
    }
}
