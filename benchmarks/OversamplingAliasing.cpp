// How far each Oversampling choice keeps aliases down in what the plug-in
// adds to a sine tone: the engine at 44.1 and 48 kHz, every choice, tones of
// 1,001 to 15,001 Hz at -12 and 0 dBFS, through every factory preset and the
// hardest setting (FREQ 1.5 kHz, AMOUNT 100 %, MIX 100 %).
//
// The added band is the output minus the input delayed by the latency; one
// second of it after the first quarter is split into the tone's frequency,
// its harmonics below half the rate and the rest, the aliases. Printed in dB:
// the aliases against the tone at the input, and against the harmonics.
//
//   GlimraOversamplingAliasing [--markdown]

#include "../tests/support/ToneAnalysis.h"
#include "dsp/Engine.h"
#include "dsp/FlushDenormals.h"
#include "model/FactoryPresets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    struct Setting
    {
        std::string name;
        float freq, amount, mix;
    };

    std::vector<Setting> settings()
    {
        std::vector<Setting> all;

        for (const auto& preset : Presets::factoryValues)
            all.push_back ({ preset.name, preset.values[0], preset.values[1], preset.values[2] });

        all.push_back ({ "FREQ 1.5 kHz, AMOUNT 100 %, MIX 100 %", 1500.0f, 100.0f, 100.0f });
        return all;
    }

    struct Result
    {
        double againstTone = -300.0, againstHarmonics = -300.0;
    };

    Result measure (double rate, dsp::Oversampling choice, double level, long toneHz, const Setting& setting)
    {
        const auto second = (long) rate;
        const auto latency = dsp::latencyFrames (choice);
        const auto skip = second / 4;
        const auto total = skip + second + latency;

        std::vector<float> audio ((size_t) total);

        for (long i = 0; i < total; ++i)
            audio[(size_t) i] = (float) (level * std::sin (2.0 * M_PI * (double) ((i * toneHz) % second) / (double) second));

        const auto input = audio;

        dsp::Settings s;
        s.freqHz = setting.freq;
        s.amountPercent = setting.amount;
        s.mixPercent = setting.mix;
        s.oversampling = choice;

        dsp::Engine engine;
        engine.prepare (rate, s);

        {
            const dsp::ScopedFlushDenormals flush;

            for (long start = 0; start < total; start += 512)
            {
                float* channels[] { audio.data() + start };
                engine.process (channels, 1, (int) std::min (512L, total - start), s);
            }
        }

        std::vector<double> added ((size_t) second), dry ((size_t) second);

        for (long i = 0; i < second; ++i)
        {
            dry[(size_t) i] = input[(size_t) (skip + i)];
            added[(size_t) i] = (double) audio[(size_t) (skip + i + latency)] - dry[(size_t) i];
        }

        const auto toneEnergy = tone::Bins (second).energy (dry, toneHz);
        const auto split = tone::split (added, toneHz);
        // A tone whose harmonics all lie above half the rate has none to compare with.
        const auto againstHarmonics = split.harmonics > 0.0 ? tone::decibels (split.aliases / split.harmonics) : std::nan ("");
        return { tone::decibels (split.aliases / toneEnergy), againstHarmonics };
    }

}

int main (int argc, char** argv)
{
    const auto markdown = argc > 1 && std::strcmp (argv[1], "--markdown") == 0;
    const auto all = settings();
    const auto presets = std::vector<Setting> (all.begin(), all.end() - 1);
    const auto& hardest = all.back();

    for (const double level : { 0.25, 1.0 })
    {
        for (const double rate : { 44100.0, 48000.0 })
        {
            std::printf ("\n%s at %.1f kHz, %s dBFS: aliases against the tone (the worst preset) | against the harmonics | the hardest setting against the tone\n",
                         markdown ? "###" : "==", rate / 1000.0, level < 1.0 ? "-12" : "0");

            if (markdown)
                std::printf ("\n| tone (Hz) | Off | 2x | 4x | 8x | Off | 2x | 4x | 8x | Off | 2x | 4x | 8x |\n|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");

            for (long toneHz = 1001; toneHz <= 15001; toneHz += 1000)
            {
                double worstTone[4], worstHarmonics[4], hardTone[4];
                const auto anyHarmonics = 4 * toneHz < (long) rate; // a second harmonic below half the rate

                for (int c = 0; c < dsp::numOversamplingChoices; ++c)
                {
                    const auto choice = dsp::oversamplingForIndex (c);
                    worstTone[c] = worstHarmonics[c] = -300.0;

                    for (const auto& preset : presets)
                    {
                        const auto r = measure (rate, choice, level, toneHz, preset);
                        worstTone[c] = std::max (worstTone[c], r.againstTone);
                        worstHarmonics[c] = std::fmax (worstHarmonics[c], r.againstHarmonics);
                    }

                    hardTone[c] = measure (rate, choice, level, toneHz, hardest).againstTone;
                }

                std::printf (markdown ? "| %ld |" : "%6ld", toneHz);

                for (const auto* row : { worstTone, worstHarmonics, hardTone })
                    for (int c = 0; c < 4; ++c)
                        if (row == worstHarmonics && ! anyHarmonics)
                            std::printf (markdown ? " none |" : "    none");
                        else
                            std::printf (markdown ? " %.1f |" : " %7.1f", row[c]);

                std::printf ("\n");
                std::fflush (stdout);
            }
        }
    }

    return 0;
}
