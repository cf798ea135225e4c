/*
 * Pushes an input through a prepared plug-in one block at a time into a writer, metering levels
 * and spectra before and after processing. At the end it fills the summary with those
 * measurements, the energy change above the corner and the speed. One buffer is reused for every
 * block, so memory is set by blockSize.
 */
#include "StreamRender.h"

bool renderStream (juce::AudioPluginInstance& plugin, AudioInput& input, WavOutput& output, int blockSize, int bits,
                   double cornerHz, RenderSummary& summary, juce::String& error,
                   const std::function<void (double)>& progress)
{
    const auto channels = input.getNumChannels();
    const auto rate = input.getSampleRate();

    // A plug-in with more channels than the file (an LV2 with stereo ports
    // and a mono file) gets the first channel on all; the file's channels come back.
    const auto pluginChannels = std::max ({ channels, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels() });
    juce::AudioBuffer<float> block (pluginChannels, blockSize);
    juce::MidiBuffer midi;
    SpectrumAccumulator inSpectrum (channels, rate), outSpectrum (channels, rate);
    LevelMeter inLevels, outLevels;

    // Clearing first means a reused summary carries nothing from an earlier render.
    summary = {};
    summary.cornerHz = cornerHz;
    summary.sampleRate = rate;
    summary.numChannels = channels;
    summary.bits = bits;

    const auto started = juce::Time::getMillisecondCounterHiRes();

    while (const auto frames = input.read (block, blockSize))
    {
        // The input is measured before processBlock, which overwrites the same buffer.
        inLevels.add (block.getArrayOfReadPointers(), channels, frames);
        inSpectrum.add (block.getArrayOfReadPointers(), frames);

        // For a mono file and a stereo plug-in, channel 1 gets a copy of channel 0.
        for (int ch = channels; ch < pluginChannels; ++ch)
            block.copyFrom (ch, 0, block, 0, 0, frames);

        // Wrapping the buffer at exactly frames samples keeps a short last block from processing
        // stale samples past the end.
        juce::AudioBuffer<float> whole (block.getArrayOfWritePointers(), pluginChannels, 0, frames);
        plugin.processBlock (whole, midi);
        // Emptied each time so nothing left in it reaches the next block.
        midi.clear();

        // Only the file's channels are written; extra plug-in channels are dropped.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), channels, 0, frames);

        outLevels.add (block.getArrayOfReadPointers(), channels, frames);
        outSpectrum.add (block.getArrayOfReadPointers(), frames);

        // Integer formats stop at full scale; count what the writer will clip.
        if (bits < 32)
            for (int ch = 0; ch < channels; ++ch)
                for (auto* x = block.getReadPointer (ch), *end = x + frames; x != end; ++x)
                    summary.clippedSamples += std::abs (*x) > 1.0f ? 1 : 0;

        if (! output.write (view, frames, error))
            return false;

        summary.frames += frames;

        if (progress)
            progress (input.getProgress());
    }

    const auto secondsTaken = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    summary.input = inLevels.summary();
    summary.output = outLevels.summary();
    summary.inputSpectrum = inSpectrum.finish();
    summary.outputSpectrum = outSpectrum.finish();

    const auto before = summary.inputSpectrum.powerAbove (cornerHz);
    const auto after = summary.outputSpectrum.powerAbove (cornerHz);
    // Power ratio in decibels: output at twice the input gives about +3.0 dB. NaN results when
    // either side has nothing above the corner, and toLine shows that as n/a.
    summary.addedAboveCornerDb = before > 0.0 && after > 0.0 ? 10.0 * std::log10 (after / before) : std::nan ("");
    // For example, 60 s of audio rendered in 2 s gives 30.
    summary.realtimeFactor = secondsTaken > 0.0 ? summary.seconds() / secondsTaken : 0.0;

    if (progress)
        progress (1.0);

    return true;
}

juce::String formatDecibels (double db)
{
    return std::isfinite (db) ? juce::String (db, 1) : juce::String ("-inf");
}

juce::String formatGain (double db)
{
    // Non-finite values, NaN included, print as n/a; zero and above get a plus, so 0 prints "+0.0
    // dB".
    return std::isfinite (db) ? (db >= 0.0 ? "+" : "") + juce::String (db, 1) + " dB" : juce::String ("n/a");
}

juce::String RenderSummary::toLine() const
{
    const auto added = std::isfinite (addedAboveCornerDb) ? formatGain (addedAboveCornerDb)
                                                          : juce::String ("n/a (no input above the corner)");
    // The corner prints in kHz with two places, so 3000 Hz reads "3.00 kHz", and the speed is
    // rounded to a whole factor.
    return "in: peak " + formatDecibels (input.peakDb) + " dBFS, RMS " + formatDecibels (input.rmsDb) + " dBFS"
         + " | out: peak " + formatDecibels (output.peakDb) + " dBFS, RMS " + formatDecibels (output.rmsDb) + " dBFS"
         + " | added above " + juce::String (cornerHz / 1000.0, 2) + " kHz: " + added
         + " | " + juce::String (juce::roundToInt (realtimeFactor)) + "x real time";
}

juce::String RenderSummary::clippingWarning() const
{
    if (clippedSamples == 0)
        return {};

    const auto peak = output.peakDb;
    // The peak gets an explicit plus above 0 dBFS, and the noun is plural unless exactly one
    // sample clipped.
    return juce::String (clippedSamples) + " sample" + (clippedSamples == 1 ? "" : "s") + " clipped at " + juce::String (bits)
         + "-bit (output peak " + (peak > 0.0 ? "+" : "") + juce::String (peak, 2) + " dBFS); lower the mix or amount, or write 32-bit float";
}
