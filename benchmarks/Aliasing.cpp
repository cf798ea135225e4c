// What the anti-derivative saturator is for: a 7 kHz sine at 48 kHz, driven
// fully (AMOUNT 100 %), through
//   - the plug-in's saturator (first-order anti-derivative tanh),
//   - the same curve evaluated directly (no anti-aliasing),
//   - the same curve at 4x oversampling (JUCE's polyphase FIR half-band
//     filters, what one would otherwise reach for).
// Prints, for each, the energy that lands on frequencies that are not
// harmonics of 7 kHz (aliases folded back from above Nyquist) relative to the
// energy of the harmonics, and the cost per sample; draws the three spectra.
//
//   GlimraAliasing [picture.png]

#include "dsp/Saturator.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <cstdio>
#include <functional>

namespace
{
    // At 48 kHz only the harmonics 7, 14 and 21 kHz lie below the 24 kHz Nyquist; higher ones fold
    // back, e.g. 28 kHz to 20 kHz, 35 kHz to 13 kHz and 42 kHz to 6 kHz, each 1 kHz away from a
    // harmonic.
    constexpr double sampleRate = 48000.0;
    constexpr double toneHz = 7000.0;
    // With a 65536-point FFT, each bin is 48000 / 65536 ≈ 0.73 Hz wide.
    constexpr int fftOrder = 16;
    constexpr int fftSize = 1 << fftOrder;
    // The spectrum starts at sample 4096, so the start-up of the oversampling filters and the
    // anti-derivative's history stay out of it; the timing still covers those samples.
    constexpr int settle = 4096; // skipped: filters and history settling
    // All three saturators share one drive value, so they differ only in how the curve is
    // evaluated.
    const float drive = dsp::driveForAmount (100.0f);

    // Half-scale sine. The phase comes from the sample index rather than being accumulated, so no
    // rounding error builds up over the 69632 samples main asks for.
    std::vector<double> tone (int numSamples)
    {
        std::vector<double> x ((size_t) numSamples);

        for (int i = 0; i < numSamples; ++i)
            x[(size_t) i] = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * toneHz * i / sampleRate);

        return x;
    }

    // The three saturators; each maps the band to the added signal.
    std::vector<double> antiAliased (const std::vector<double>& band)
    {
        // The history is new on every call, so each of measure's five timed runs starts from the
        // same state and gives the same output.
        dsp::ShaperHistory history;
        // Subtracting tanh of the bias makes zero input give zero output, the same offset curve
        // removes.
        const auto gain = (double) dsp::makeUpGain (drive), tanhBias = std::tanh (dsp::shaperBias);
        std::vector<double> y (band.size());

        // Samples are driven and biased, then fed one at a time and in order, since the history
        // links each sample to the one before.
        for (size_t i = 0; i < band.size(); ++i)
            y[i] = gain * (dsp::antiAliasedTanh (history, band[i] * drive + dsp::shaperBias) - tanhBias);

        return y;
    }

    // The shaper as a pure function of one sample, with curve(0) == 0; both direct and the
    // oversampled loop use it.
    double curve (double x)
    {
        return (double) dsp::makeUpGain (drive) * (std::tanh (x * drive + dsp::shaperBias) - std::tanh (dsp::shaperBias));
    }

    std::vector<double> direct (const std::vector<double>& band)
    {
        std::vector<double> y (band.size());
        // Each sample is shaped with no memory, so harmonics above 24 kHz fold back unfiltered.
        std::transform (band.begin(), band.end(), y.begin(), curve);
        return y;
    }

    std::vector<double> oversampled (const std::vector<double>& band)
    {
        // One channel and 2 stages of 2x half-band filtering, giving 4x, at maximum quality.
        juce::dsp::Oversampling<double> oversampling (1, 2, juce::dsp::Oversampling<double>::filterHalfBandFIREquiripple, true);
        // Sized for the whole signal, so one pass up and one pass down cover it.
        oversampling.initProcessing (band.size());

        // y starts as a copy of the input and is processed in place; processSamplesDown writes the
        // result back into it.
        std::vector<double> y (band);
        double* channels[] { y.data() };
        juce::dsp::AudioBlock<double> block (channels, 1, y.size());

        // up holds 4 * band.size() samples at 192 kHz, where harmonics up to 96 kHz do not fold.
        auto up = oversampling.processSamplesUp (block);
        auto* samples = up.getChannelPointer (0);

        for (size_t i = 0; i < up.getNumSamples(); ++i)
            samples[i] = curve (samples[i]);

        // The filters' latency stays in y. A delay does not change the power spectrum of a steady
        // tone, and settle skips the start.
        oversampling.processSamplesDown (block);
        return y;
    }

    /** Power spectrum of fftSize samples from start, Blackman-Harris window. */
    std::vector<double> powerSpectrum (const std::vector<double>& signal, int start)
    {
        juce::dsp::FFT fft (fftOrder);
        // No normalisation is needed: measure only takes ratios, and drawSpectra rescales to the
        // loudest bin.
        juce::dsp::WindowingFunction<float> window ((size_t) fftSize, juce::dsp::WindowingFunction<float>::blackmanHarris, false);
        // The buffer is twice fftSize because JUCE's frequency-only transform works in place on 2N
        // floats; the tail starts at zero.
        std::vector<float> data ((size_t) fftSize * 2, 0.0f);

        for (int i = 0; i < fftSize; ++i)
            data[(size_t) i] = (float) signal[(size_t) (start + i)];

        window.multiplyWithWindowingTable (data.data(), (size_t) fftSize);
        // Passing true computes only the non-negative half, so data[0 .. N/2] then holds
        // magnitudes.
        fft.performFrequencyOnlyForwardTransform (data.data(), true);

        std::vector<double> power ((size_t) fftSize / 2 + 1);

        for (size_t bin = 0; bin < power.size(); ++bin)
            power[bin] = (double) data[bin] * (double) data[bin];

        return power;
    }

    struct Result
    {
        const char* name;
        std::vector<double> power;
        double aliasDb = 0.0, nsPerSample = 0.0;
    };

    Result measure (const char* name, const std::function<std::vector<double> (const std::vector<double>&)>& saturate,
                    const std::vector<double>& band)
    {
        Result result { name, {} };

        // Cost: best of a few runs over the whole signal.
        auto best = std::numeric_limits<double>::max();
        std::vector<double> y;

        // Keeps the shortest of five runs, so one-off scheduler or cache delays do not count.
        // Every run gives the same y, and the last one is analysed.
        for (int run = 0; run < 5; ++run)
        {
            const auto start = std::chrono::steady_clock::now();
            y = saturate (band);
            best = std::min (best, std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count());
        }

        // The time is divided by all 69632 input samples, settling included.
        result.nsPerSample = best / (double) band.size();
        // The window runs from 4096 to 4096 + 65535, which is the last sample tone made.
        result.power = powerSpectrum (y, settle);

        // Bins within 8 of a harmonic of the tone below Nyquist, or of DC
        // (the bias's offset), belong to the signal; the rest is aliasing.
        const auto binHz = sampleRate / fftSize;
        auto harmonic = 0.0, alias = 0.0;

        for (size_t bin = 0; bin < result.power.size(); ++bin)
        {
            const auto hz = (double) bin * binHz;
            const auto harmonicNumber = std::round (hz / toneHz);
            // E.g. bin 9557 ≈ 6999.8 Hz rounds to harmonic 1 and is 0.2 Hz off, within 8 bins (≈
            // 5.9 Hz), so it counts as signal. Bin 27307 ≈ 20000.2 Hz rounds to 3 (21 kHz) and is
            // 1 kHz off, so it counts as alias.
            const auto isSignal = std::abs (hz - harmonicNumber * toneHz) <= 8.0 * binHz;

            // Bins within 8 of DC are added to neither sum.
            if (isSignal && harmonicNumber < 0.5)
                continue;

            (isSignal ? harmonic : alias) += result.power[bin];
        }

        // The result is negative when aliases are weaker: a ratio of 1e-6 gives -60 dB.
        result.aliasDb = 10.0 * std::log10 (alias / harmonic);
        return result;
    }

    /** One panel per saturator, stacked, on the same dB and frequency axes. */
    void drawSpectra (const std::vector<Result>& results, const juce::File& file)
    {
        constexpr int width = 900, panelHeight = 190, left = 60, right = 20, top = 28, bottom = 14, axis = 24;
        // For three results this is 3 * 190 + 24 = 594 px; the last 24 px hold the kHz labels.
        const auto height = panelHeight * (int) results.size() + axis;
        juce::Image image (juce::Image::RGB, width, height, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff141417));
        g.setFont (juce::FontOptions (13.0f));

        const juce::Colour grid (0xff2e2e32), text (0xff8a8a90);
        // One colour per panel, indexed by k, for the three results main passes.
        const juce::Colour colours[] { juce::Colour (0xffffb347), juce::Colour (0xffb0b0b8), juce::Colour (0xff4fc3f7) };
        auto reference = 0.0;

        // The loudest bin across all spectra sets 0 dB for every panel, so the panels compare
        // directly.
        for (const auto& r : results)
            reference = std::max (reference, *std::max_element (r.power.begin(), r.power.end()));

        for (size_t k = 0; k < results.size(); ++k)
        {
            // Panel k's plot starts 28 px below the panel's top, leaving room for the title drawn
            // at 6 px.
            const juce::Rectangle<float> plot ((float) left, (float) (panelHeight * (int) k + top),
                                               (float) (width - left - right), (float) (panelHeight - top - bottom));
            const auto xFor = [&] (double hz)
            { return plot.getX() + (float) (hz / (sampleRate / 2.0)) * plot.getWidth(); };
            const auto yFor = [&] (double db)
            { return plot.getY() + (float) (-db / 160.0) * plot.getHeight(); };

            for (int db = 0; db >= -160; db -= 40)
            {
                g.setColour (grid);
                g.drawHorizontalLine ((int) yFor (db), plot.getX(), plot.getRight());
                g.setColour (text);
                g.drawText (juce::String (db) + " dB", 0, (int) yFor (db) - 8, left - 6, 16, juce::Justification::centredRight);
            }

            juce::Path path;
            const auto& power = results[k].power;

            // Starts at bin 1 because DC is left out here, as it is from measure's sums.
            for (size_t bin = 1; bin < power.size(); ++bin)
            {
                // Adding 1e-30 keeps log10 finite for an empty bin; the max keeps the trace inside
                // the panel.
                const auto db = std::max (-160.0, 10.0 * std::log10 (power[bin] / reference + 1.0e-30));
                const juce::Point<float> p { xFor ((double) bin * sampleRate / fftSize), yFor (db) };

                if (bin == 1)
                    path.startNewSubPath (p);
                else
                    path.lineTo (p);
            }

            g.setColour (colours[k]);
            g.strokePath (path, juce::PathStrokeType (1.0f));
            // aliasDb is negated so the title reads as a positive distance below the harmonics.
            g.drawText (juce::String (results[k].name) + juce::String::formatted (": aliases %.1f dB below the harmonics", -results[k].aliasDb),
                        left, panelHeight * (int) k + 6, width - left - right, 18, juce::Justification::centredLeft);
        }

        g.setColour (text);

        // Seven labels, from 0 to 24 kHz, on the same linear scale as xFor.
        for (int khz = 0; khz <= 24; khz += 4)
        {
            const auto x = left + (int) ((double) khz / 24.0 * (width - left - right));
            g.drawText (juce::String (khz) + " kHz", x - 30, height - axis + 4, 60, 16, juce::Justification::centred);
        }

        // FileOutputStream opens an existing file at its end, so the old picture is removed first.
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat().writeImageToStream (image, stream);
    }
}

int main (int argc, char** argv)
{
    // JUCE's GUI side has to be running before drawSpectra uses Image, Graphics and fonts.
    juce::ScopedJuceInitialiser_GUI juce;

    // 4096 settling samples plus one FFT window.
    const auto band = tone (settle + fftSize);
    const std::vector<Result> results {
        measure ("anti-derivative (ours)", antiAliased, band),
        measure ("direct", direct, band),
        measure ("4x oversampled", oversampled, band),
    };

    std::printf ("7 kHz sine at 48 kHz, AMOUNT 100 %%\n");
    std::printf ("%-24s %18s %14s\n", "saturator", "aliases vs harm.", "ns / sample");

    for (const auto& r : results)
        std::printf ("%-24s %15.1f dB %14.1f\n", r.name, r.aliasDb, r.nsPerSample);

    // The path is resolved against the working directory; without an argument only the table is
    // printed.
    if (argc > 1)
        drawSpectra (results, juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    return 0;
}
