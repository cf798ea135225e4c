// What a mix engineer hears: no offset or sub-bass added to the mix, no zipper
// noise when FREQ or MIX are automated, no glide when playback starts.

#include "Presets.h"
#include "support/ProcessorFixture.h"

#include <numeric>

using namespace testing_support;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    /** Stationary material: a bass line and a chord of bright partials,
        reaching above every corner the presets use. Tones only: the mean of
        noise over half a second itself wanders by its level / sqrt (24000),
        above the offset this measures.
    */
    Channels steadyMaterial (int numSamples)
    {
        Channels signal (2, std::vector<float> ((size_t) numSamples));

        for (size_t ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
            {
                const auto t = (double) i / rate;
                auto x = 0.3 * std::sin (2.0 * M_PI * 110.0 * t + (double) ch);

                for (const auto partial : { 2200.0, 4400.0, 7700.0, 11000.0, 13200.0 })
                    x += 0.08 * std::sin (2.0 * M_PI * partial * t + partial);

                signal[ch][(size_t) i] = (float) x;
            }

        return signal;
    }

    /** Runs a whole signal through a processor in blocks; settingsFor (block)
        is applied before each block.
    */
    template <typename SettingsFor>
    Channels run (GlimraProcessor& processor, Channels signal, SettingsFor&& settingsFor)
    {
        const auto numSamples = (int) signal[0].size();

        for (int start = 0, block = 0; start < numSamples; start += blockSize, ++block)
        {
            applySettings (processor, settingsFor (block));
            processSection (processor, signal, start, std::min (blockSize, numSamples - start));
        }

        return signal;
    }

    /** What the plug-in added to channel 0. */
    std::vector<double> added (const Channels& output, const Channels& input)
    {
        std::vector<double> a (output[0].size());

        for (size_t i = 0; i < a.size(); ++i)
            a[i] = (double) output[0][i] - (double) input[0][i];

        return a;
    }
}

TEST (Sound, AddsNoOffsetForAnyPresetOrAtFullDrive)
{
    std::vector<reference::Settings> cases;

    for (const auto& preset : Presets::getFactoryPresets())
    {
        reference::Settings s;

        for (const auto& [id, value] : preset.values)
            (id == "freq" ? s.freq : id == "amount" ? s.amount
                                                    : s.mix) = value;

        cases.push_back (s);
    }

    cases.push_back ({ 1500.0f, 100.0f, 100.0f, false });
    cases.push_back ({ 12000.0f, 100.0f, 100.0f, false });

    const auto input = steadyMaterial ((int) rate * 2);
    const auto window = (int) rate / 2;

    for (const auto& settings : cases)
    {
        auto processor = makePrepared (2, rate, blockSize, settings);
        const auto a = added (run (*processor, input, [&] (int)
                                   { return settings; }),
                              input);

        // After the first 100 ms, the mean over every half second.
        auto worst = 0.0;

        for (auto start = (int) rate / 10; start + window <= (int) a.size(); start += window / 10)
        {
            const auto sum = std::accumulate (a.begin() + start, a.begin() + start + window, 0.0);
            worst = std::max (worst, std::abs (sum / window));
        }

        EXPECT_LT (worst, 1.0e-4) << settings.freq << " Hz, " << settings.amount << " %, mix " << settings.mix;
    }
}

TEST (Sound, MixAutomatedEveryBlockGlidesInsteadOfStepping)
{
    const auto input = steadyMaterial (blockSize * 40);
    const reference::Settings full { 4000.0f, 50.0f, 100.0f, false };

    auto steady = makePrepared (2, rate, blockSize, full);
    const auto reference = added (run (*steady, input, [&] (int)
                                       { return full; }),
                                  input);

    // The host jumps MIX between 10 % and 90 % at every block.
    auto automated = makePrepared (2, rate, blockSize, full);
    const auto a = added (run (*automated, input, [&] (int block)
                               {
        auto s = full;
        s.mix = block % 2 == 0 ? 10.0f : 90.0f;
        return s; }),
                          input);

    // The gain the added band got, sample by sample, and its largest step.
    auto largestStep = 0.0, previousGain = -1.0;

    for (size_t i = 0; i < a.size(); ++i)
    {
        if (std::abs (reference[i]) < 1.0e-3)
            continue;

        const auto gain = a[i] / reference[i];

        if (previousGain >= 0.0)
            largestStep = std::max (largestStep, std::abs (gain - previousGain));

        previousGain = gain;
    }

    // A 20-ms ramp moves 80 % in no less than 960 samples; allow for the
    // samples skipped above.
    EXPECT_LT (largestStep, 0.01);
}

TEST (Sound, FreqAutomatedEveryBlockGlidesInsteadOfStepping)
{
    // A 6 kHz tone: exactly 8 samples a period at 48 kHz. The corner jumps
    // between 2 and 8 kHz at every block, so the tone's level in the band
    // swings between its pass-band and corner levels; AMOUNT 0 keeps the
    // saturator nearly linear, so the added band shows that level.
    constexpr int period = 8;
    Channels input (2, std::vector<float> (blockSize * 40));

    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < input[ch].size(); ++i)
            input[ch][i] = (float) (0.5 * std::sin (2.0 * M_PI * (double) i / period));

    const auto settings = [] (float freq)
    { return reference::Settings { freq, 0.0f, 100.0f, false }; };

    // The band's level period by period, after the first block.
    const auto levels = [&] (auto&& settingsFor)
    {
        auto processor = makePrepared (2, rate, blockSize, settingsFor (0));
        const auto a = added (run (*processor, input, settingsFor), input);
        std::vector<double> level;

        for (size_t start = blockSize; start + period <= a.size(); start += period)
        {
            auto sum = 0.0;

            for (size_t i = start; i < start + period; ++i)
                sum += a[i] * a[i];

            level.push_back (std::sqrt (sum / period));
        }

        return level;
    };

    const auto automated = levels ([&] (int block)
                                   { return settings (block % 2 == 0 ? 2000.0f : 8000.0f); });
    const auto swing = levels ([&] (int)
                               { return settings (2000.0f); })
                           .back()
                       - levels ([&] (int)
                                 { return settings (8000.0f); })
                             .back();

    auto largestStep = 0.0;

    for (size_t k = 1; k < automated.size(); ++k)
        largestStep = std::max (largestStep, std::abs (automated[k] - automated[k - 1]));

    // A jump at the block boundary makes the whole swing in a period or two;
    // the glide, redesigning every 4 periods, spreads it over some 30 steps.
    EXPECT_LT (largestStep, 0.1 * swing) << "largest step " << largestStep << ", swing " << swing;
}

TEST (Sound, PlaybackStartsAtTheCurrentSettingsWithoutAGlide)
{
    const reference::Settings settings { 5000.0f, 100.0f, 80.0f, false };
    const auto input = steadyMaterial (blockSize * 4);

    // A fresh instance, and one that has played before and is re-activated.
    auto fresh = makePrepared (2, rate, blockSize, settings);
    auto replayed = makePrepared (2, rate, blockSize, settings);
    run (*replayed, input, [&] (int)
         { return settings; });
    replayed->prepareToPlay (rate, blockSize);

    const auto first = run (*fresh, input, [&] (int)
                            { return settings; });
    const auto again = run (*replayed, input, [&] (int)
                            { return settings; });

    EXPECT_EQ (first, again);
}
