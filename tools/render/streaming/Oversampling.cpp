#include "Oversampling.h"

#include <soxr.h>

namespace
{
    soxr* makeResampler (double from, double to, int channels)
    {
        soxr_error_t error = nullptr;
        const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        const auto quality = soxr_quality_spec (SOXR_HQ, 0);
        auto* resampler = soxr_create (from, to, (unsigned int) channels, &error, &io, &quality, nullptr);
        jassert (error == nullptr);
        return resampler;
    }

    /** Pointers to each channel of buffer, from frame start on. */
    std::vector<float*> channelsFrom (juce::AudioBuffer<float>& buffer, int numChannels, int start)
    {
        std::vector<float*> pointers ((size_t) numChannels);

        for (int ch = 0; ch < numChannels; ++ch)
            pointers[(size_t) ch] = buffer.getWritePointer (ch, start);

        return pointers;
    }

    /** Feeds numFrames of source through the resampler into target, handing
        each batch it produces (its frame count) to use before the next.
    */
    template <typename Use>
    void resample (soxr* resampler, const juce::AudioBuffer<float>& source, int numChannels, int numFrames,
                   juce::AudioBuffer<float>& target, Use&& use)
    {
        size_t consumed = 0, produced = 0;
        const auto room = (size_t) target.getNumSamples();

        do
        {
            std::vector<const float*> in ((size_t) numChannels);

            for (int ch = 0; ch < numChannels; ++ch)
                in[(size_t) ch] = source.getReadPointer (ch, (int) consumed);

            auto out = channelsFrom (target, numChannels, 0);
            size_t taken = 0;
            soxr_process (resampler, in.data(), (size_t) numFrames - consumed, &taken, out.data(), room, &produced);
            consumed += taken;
            use ((int) produced);
        } while (consumed < (size_t) numFrames || produced == room);
    }

    /** Takes what the resampler still holds once its input has ended. */
    template <typename Use>
    void drain (soxr* resampler, int numChannels, juce::AudioBuffer<float>& target, Use&& use)
    {
        size_t produced = 0;

        do
        {
            auto out = channelsFrom (target, numChannels, 0);
            soxr_process (resampler, nullptr, 0, nullptr, out.data(), (size_t) target.getNumSamples(), &produced);
            use ((int) produced);
        } while (produced > 0);
    }
}

OversampledPlugin::OversampledPlugin (juce::AudioPluginInstance& p, int numChannels, double sampleRate, int factorToUse, int block)
    : plugin (p), channels (numChannels),
      pluginChannels (std::max ({ numChannels, p.getTotalNumInputChannels(), p.getTotalNumOutputChannels() })),
      factor (factorToUse), blockSize (block),
      up (makeResampler (sampleRate, sampleRate * factorToUse, numChannels)),
      down (makeResampler (sampleRate * factorToUse, sampleRate, numChannels)),
      // Room for a block at the raised rate, plus what soxr may release at once.
      high (pluginChannels, factorToUse * block + 1024),
      low (numChannels, block + 1024)
{
}

OversampledPlugin::~OversampledPlugin()
{
    soxr_delete (up);
    soxr_delete (down);
}

void OversampledPlugin::process (const juce::AudioBuffer<float>& block, int numFrames, const Emit& emit)
{
    framesIn += numFrames;
    resample (up, block, channels, numFrames, high, [&] (int produced)
              { runPlugin (produced, emit); });
}

void OversampledPlugin::finish (const Emit& emit)
{
    drain (up, channels, high, [&] (int produced)
           { runPlugin (produced, emit); });
    drain (down, channels, low, [&] (int produced)
           { emitDown (emit, produced); });

    // soxr hands back every frame; should one be missing, the file still keeps its length.
    while (framesOut < framesIn)
    {
        const auto count = (int) std::min<juce::int64> (low.getNumSamples(), framesIn - framesOut);
        low.clear();
        emitDown (emit, count);
    }
}

void OversampledPlugin::runPlugin (int numFrames, const Emit& emit)
{
    const auto chunk = factor * blockSize;

    for (int start = 0; start < numFrames; start += chunk)
    {
        const auto count = std::min (chunk, numFrames - start);

        // A plug-in with more channels than the file gets the first channel on all.
        for (int ch = channels; ch < pluginChannels; ++ch)
            high.copyFrom (ch, start, high, 0, start, count);

        juce::AudioBuffer<float> view (high.getArrayOfWritePointers(), pluginChannels, start, count);
        plugin.processBlock (view, midi);
        midi.clear();
    }

    resample (down, high, channels, numFrames, low, [&] (int produced)
              { emitDown (emit, produced); });
}

void OversampledPlugin::emitDown (const Emit& emit, int produced)
{
    const auto count = (int) std::min<juce::int64> (produced, framesIn - framesOut);

    if (count <= 0)
        return;

    framesOut += count;
    emit (low, count);
}
