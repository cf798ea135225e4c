#pragma once

#include <cstdint>
#include <vector>

/** Float samples to the integers of a 16- or 24-bit file.

    Each sample is scaled by 2^(bits - 1), given TPDF dither (the sum of two
    independent uniform values, ±1 LSB at most, so that the error is noise
    independent of the signal and has no offset), rounded to the nearest
    integer and clipped to the format's range. Every channel has its own
    generator, seeded from its index, so a render repeats exactly and the
    channels' noise is uncorrelated. Dither::none rounds without noise, for
    those who dither elsewhere; nothing ever truncates.
*/
class Quantiser
{
public:
    enum class Dither
    {
        tpdf,
        none
    };

    Quantiser (int bits, int numChannels, Dither);

    /** One channel's next numFrames samples, as the left-justified 32-bit
        integers JUCE's writers take (the format's value times 2^(32 - bits)).
    */
    void quantise (int channel, const float* in, int* out, int numFrames) noexcept;

private:
    /** SplitMix64: small, fast and statistically sound for dither. */
    struct Generator
    {
        std::uint64_t state;

        std::uint64_t next() noexcept
        {
            auto z = (state += 0x9e3779b97f4a7c15ull);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            return z ^ (z >> 31);
        }

        /** Uniform in [0, 1), from the top 32 bits. */
        double uniform() noexcept { return (double) (next() >> 32) * 0x1p-32; }
    };

    int bits;
    double scale, lowest, highest;
    Dither dither;
    std::vector<Generator> generators;
};
