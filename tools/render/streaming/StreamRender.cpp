/*
 * Reads the input a block at a time, measures it, runs it through the plug-in and passes the
 * result to one `emit` lambda that applies gain, measures the output, counts clipped samples and
 * writes. The plug-in runs in place on the read block, or through `OversampledPlugin`, which calls
 * `emit` itself whenever frames are ready and must be drained by `finish` after the last block.
 * The summary is filled only once the loop has finished. `toLine` and `clippingWarning` turn that
 * summary into text.
 */
#include "StreamRender.h"

#include "Interruption.h"
#include "Oversampling.h"

#include <optional>

namespace
{
    /** Everything measured on one side of the plug-in, only what was asked for. */
    struct SideMeters
    {
        SideMeters (int channels, double rate, const StreamSettings& settings, bool countOvers)
        {
            // Asking for loudness turns on both measures, and counting overs adds true peak on its
            // own; for example, with loudness off and countOvers on, measures is 2 and only true
            // peak runs.
            const auto measures = (settings.loudness ? LoudnessMeter::integrated | LoudnessMeter::truePeak : 0)
                                  | (countOvers ? LoudnessMeter::truePeak : 0);

            // With nothing asked for, no meter is built, so code that reads `loudness` must first
            // know it exists.
            if (measures != 0)
                loudness.emplace (channels, rate, measures, countOvers);

            if (settings.spectra)
                spectrum.emplace (channels, rate);
        }

        void add (const juce::AudioBuffer<float>& audio, int channels, int frames)
        {
            const auto* const* data = audio.getArrayOfReadPointers();
            levels.add (data, channels, frames);

            if (loudness)
                loudness->add (data, frames);

            if (spectrum)
                spectrum->add (data, frames);
        }

        LevelMeter levels;
        std::optional<LoudnessMeter> loudness;
        std::optional<SpectrumAccumulator> spectrum;
    };

    // Counts samples, not frames: a stereo frame at 1.2 on both channels adds 2, while exactly 1.0
    // adds nothing.
    juce::int64 countBeyondFullScale (const juce::AudioBuffer<float>& audio, int channels, int frames)
    {
        juce::int64 count = 0;

        for (int ch = 0; ch < channels; ++ch)
            for (auto *x = audio.getReadPointer (ch), *end = x + frames; x != end; ++x)
                count += std::abs (*x) > 1.0f ? 1 : 0;

        return count;
    }
}

bool renderStream (juce::AudioPluginInstance* plugin, AudioInput& input, AudioOutput* output, const StreamSettings& settings,
                   RenderSummary& summary, juce::String& error, const std::function<void (double)>& progress)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto channels = input.getNumChannels();
    const auto rate = input.getSampleRate();
    const auto integerOutput = output != nullptr && output->isInteger();

    // A plug-in with more channels than the file (an LV2 with stereo ports
    // and a mono file) gets the first channel on all; the file's channels come back.
    const auto pluginChannels = plugin == nullptr ? channels
                                                  : std::max ({ channels, plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels() });
    juce::AudioBuffer<float> block (pluginChannels, settings.blockSize);
    juce::MidiBuffer midi;
    // Only the output side counts overs, and only when the file stores integers, since float files
    // keep peaks above 0 dBFS.
    SideMeters in (channels, rate, settings, false), out (channels, rate, settings, integerOutput);
    EnergyAboveCorner above (channels, settings.cornerHz, rate);
    // When bypassed, `above` is never fed and `addedAboveCornerDb` becomes NaN, which `toLine`
    // prints as "none (bypassed)".
    const auto measureAdded = ! settings.bypassed; // its filters took 8 % of a plain render's time

    // Oversampling needs a plug-in; without one the factor is ignored and the audio passes
    // unchanged.
    std::optional<OversampledPlugin> oversampled;
    if (settings.oversample > 1 && plugin != nullptr)
        oversampled.emplace (*plugin, channels, rate, settings.oversample, settings.blockSize);

    // Resetting clears any values left from an earlier render and puts `interSampleOvers` back to
    // -1.
    summary = {};
    summary.cornerHz = settings.cornerHz;
    summary.sampleRate = rate;
    summary.numChannels = channels;
    summary.bits = output != nullptr ? output->getBits() : 32;
    summary.integerOutput = integerOutput;

    // Latches the first write failure: later blocks are not written, and `error` keeps the message
    // from the write that failed.
    auto writeFailed = false;

    // What comes out of the plug-in: gained, measured and written.
    const auto emit = [&] (juce::AudioBuffer<float>& audio, int frames)
    {
        // The gain is applied in place before measuring, so the output levels and loudness include
        // it.
        if (settings.outputGain != 1.0f)
            for (int ch = 0; ch < channels; ++ch)
                audio.applyGain (ch, 0, frames, settings.outputGain);

        out.add (audio, channels, frames);
        if (measureAdded)
            above.addOutput (audio.getArrayOfReadPointers(), frames);

        if (integerOutput)
            summary.clippedSamples += countBeyondFullScale (audio, channels, frames);

        // Limits the write to the file's channels, dropping any extra plug-in channels.
        const juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), channels, 0, frames);

        if (! writeFailed && output != nullptr && ! output->write (view, frames, error))
            writeFailed = true;
    };

    const auto started = juce::Time::getMillisecondCounterHiRes();

    // Ends when `read` returns 0 frames.
    while (const auto frames = input.read (block, settings.blockSize))
    {
        // Checked before each block; returns at once without draining the oversampler or filling
        // the summary.
        if (interruption::requested())
        {
            error = "interrupted";
            return false;
        }

        // The input is measured before the plug-in overwrites `block` in place.
        in.add (block, channels, frames);
        if (measureAdded)
            above.addInput (block.getArrayOfReadPointers(), frames);
        summary.frames += frames;

        if (oversampled)
        {
            oversampled->process (block, frames, emit);
        }
        else if (plugin != nullptr)
        {
            for (int ch = channels; ch < pluginChannels; ++ch)
                block.copyFrom (ch, 0, block, 0, 0, frames);

            // Covers only the frames read, so a short last block does not process samples left
            // over from the block before it.
            juce::AudioBuffer<float> whole (block.getArrayOfWritePointers(), pluginChannels, 0, frames);
            plugin->processBlock (whole, midi);
            midi.clear();
            emit (block, frames);
        }
        else
        {
            emit (block, frames);
        }

        if (writeFailed)
            return false;

        if (progress)
            progress (input.getProgress());
    }

    // Draining can still emit and write frames, so the write flag must be checked again after it.
    if (oversampled)
        oversampled->finish (emit);

    if (writeFailed)
        return false;

    const auto secondsTaken = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    summary.input = in.levels.summary();
    summary.output = out.levels.summary();
    summary.addedAboveCornerDb = measureAdded ? gainDb (above.inputEnergy(), above.outputEnergy()) : std::nan ("");
    summary.bypassed = settings.bypassed;
    // Audio seconds divided by wall-clock seconds: 60 s of audio rendered in 2 s gives 30.
    summary.realtimeFactor = secondsTaken > 0.0 ? summary.seconds() / secondsTaken : 0.0;

    if (settings.spectra)
    {
        // Both sides built a spectrum whenever `settings.spectra` is set, so these dereferences
        // are valid.
        summary.inputSpectrum = in.spectrum->finish();
        summary.outputSpectrum = out.spectrum->finish();
    }

    if (settings.loudness)
    {
        summary.hasLoudness = true;
        summary.inputLoudness = in.loudness->summary();
    }

    // The output meter also exists for integer output without loudness, so its true peak is there
    // for `clippingWarning` even when `hasLoudness` is false.
    if (out.loudness)
        summary.outputLoudness = out.loudness->summary();

    // The output meter was built with countOvers equal to `integerOutput`, so it exists here;
    // otherwise `interSampleOvers` stays -1.
    if (integerOutput)
        summary.interSampleOvers = out.loudness->oversCount();

    if (progress)
        progress (1.0);

    return true;
}

juce::String formatDecibels (double db)
{
    // One decimal, so -6.04 gives "-6.0"; infinities and NaN all print as "-inf".
    return std::isfinite (db) ? juce::String (db, 1) : juce::String ("-inf");
}

juce::String formatGain (double db)
{
    // Zero and above get a plus sign, so 0 gives "+0.0 dB".
    return std::isfinite (db) ? (db >= 0.0 ? "+" : "") + juce::String (db, 1) + " dB" : juce::String ("n/a");
}

juce::String RenderSummary::toLine() const
{
    const auto side = [this] (const LevelSummary& levels, const LoudnessSummary& loudness)
    {
        auto text = "peak " + formatDecibels (levels.peakDb) + " dBFS, RMS " + formatDecibels (levels.rmsDb) + " dBFS";

        if (hasLoudness)
            text << ", " << formatDecibels (loudness.integratedLufs) << " LUFS, true peak "
                 << formatDecibels (loudness.truePeakDb) << " dBTP";

        return text;
    };

    // A non-finite value is reported as bypass only when the render was bypassed; otherwise it is
    // put down to there being no input above the corner.
    const auto added = std::isfinite (addedAboveCornerDb) ? formatGain (addedAboveCornerDb)
                       : bypassed                         ? juce::String ("none (bypassed)")
                                                          : juce::String ("n/a (no input above the corner)");
    // The corner is shown in kHz with two decimals, so 16000 Hz gives "16.00 kHz".
    auto line = "in: " + side (input, inputLoudness) + " | out: " + side (output, outputLoudness)
                + " | added above " + juce::String (cornerHz / 1000.0, 2) + " kHz: " + added;

    // `matchGainDb` starts as NaN, so this part appears only once a matching gain has been set.
    if (std::isfinite (matchGainDb))
        line << " | matched loudness: " << formatGain (matchGainDb);

    // The factor is rounded, so 29.6 gives "30x".
    return line + " | " + juce::String (juce::roundToInt (realtimeFactor)) + "x real time";
}

juce::String RenderSummary::clippingWarning() const
{
    // Returns empty for float output, or when nothing clipped and overs were either not measured
    // (-1) or zero.
    if (! integerOutput || (clippedSamples == 0 && interSampleOvers <= 0))
        return {};

    const auto truePeak = outputLoudness.truePeakDb;
    const auto signedDb = [] (double db)
    { return (db > 0.0 ? "+" : "") + juce::String (db, 2); };
    juce::String text;

    if (clippedSamples > 0)
        text << clippedSamples << " sample" << (clippedSamples == 1 ? "" : "s") << " clipped at " << bits
             << "-bit (output peak " << signedDb (output.peakDb) << " dBFS)";
    else
        text << "no sample clipped at " << bits << "-bit, but";

    // The separator depends on the first part: "; " after a clipped count, or a space after "but".
    if (interSampleOvers > 0)
        text << (clippedSamples > 0 ? "; " : " ") << "inter-sample peaks over 0 dBTP in " << juce::String (interSampleOvers)
             << " ms (true peak " << signedDb (truePeak) << " dBTP)";

    return text + "; lower the mix or amount, or write 32-bit float WAV";
}
