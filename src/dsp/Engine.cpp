#include "Engine.h"

#include <algorithm>

namespace dsp
{

    Engine::Engine (InstructionSet set) noexcept
        : instructionSet (isSupported (set) ? set : InstructionSet::scalar),
          kernel (getKernel (instructionSet))
    {
    }

    void Engine::prepare (double newSampleRate, const Settings& s) noexcept
    {
        prepared = false;

        if (! isSupportedSampleRate (newSampleRate))
            return;

        sampleRate = newSampleRate;
        dcPole = dcBlockerPole (sampleRate);

        const auto rampLength = rampLengthFor (sampleRate);
        log2Freq.reset (std::log2 ((double) s.freqHz), rampLength);
        drive.reset (driveForAmount (s.amountPercent), rampLength);
        wetGain.reset (s.bypass ? 0.0f : s.mixPercent / 100.0f, rampLength);
        bypass = s.bypass;
        designHighPass (log2Freq.getCurrent());
        glideFramesLeft = 0;

        channels = {};
        prepared = true;
    }

    void Engine::setTargets (const Settings& s) noexcept
    {
        // A new glide counts its redesigns from the frame where it starts.
        if (log2Freq.setTarget (std::log2 ((double) s.freqHz)))
            glideFramesLeft = 0;

        drive.setTarget (driveForAmount (s.amountPercent));
        wetGain.setTarget (s.bypass ? 0.0f : s.mixPercent / 100.0f);
        bypass = s.bypass;
    }

    void Engine::designHighPass (double log2Hz) noexcept
    {
        highPass = dsp::designHighPass (std::exp2 (log2Hz), sampleRate);
    }

    bool Engine::isBypassed() const noexcept
    {
        // Once the added band has faded out, the audio passes untouched.
        return bypass && ! wetGain.isMoving() && wetGain.getCurrent() == 0.0f;
    }

    bool Engine::process (float* const* audio, int numChannels, int numSamples, const Settings& s) noexcept
    {
        if (! prepared)
            return false;

        setTargets (s);
        numChannels = std::min (numChannels, maxChannels);

        if (numChannels <= 0 || numSamples <= 0 || isBypassed())
            return false;

        // Two chunks in flight: the one the kernel starts, the one it finishes.
        Chunk chunks[2];
        const Chunk* unfinished = nullptr;

        // Chunk lengths follow the audio's own frame count, never the host's
        // blocks: a glide's redesigns fall every glideChunkFrames frames from its
        // start, and a bypass fade freezes the engine on the frame where it ends.
        // So the same settings at the same frames give the same output, however
        // the host splits the stream.
        for (int start = 0, slot = 0; start < numSamples && ! isBypassed(); slot ^= 1)
        {
            if (glideFramesLeft == 0 && log2Freq.isMoving())
            {
                // Each stretch plays at the value the glide reaches at its end.
                glideAtStretchEnd = log2Freq;
                designHighPass (glideAtStretchEnd.skip (glideChunkFrames));
                glideFramesLeft = glideChunkFrames;
            }

            auto n = std::min (numSamples - start, maxChunkFrames);

            if (glideFramesLeft > 0)
                n = std::min (n, glideFramesLeft);

            if (bypass && wetGain.isMoving())
                n = std::min (n, wetGain.getStepsLeft());

            // A chunk that ends the stretch lands where the design looked ahead
            // to; one the host's block cut short steps part of the way.
            if (glideFramesLeft > 0 && n == glideFramesLeft)
                log2Freq = glideAtStretchEnd;
            else
                log2Freq.skip (n);

            glideFramesLeft = std::max (0, glideFramesLeft - n);

            auto& chunk = chunks[slot];
            chunk.slot = slot;
            chunk.numChannels = numChannels;
            chunk.numFrames = n;
            chunk.highPass = highPass;
            chunk.dcPole = dcPole;
            chunk.channels = channels.data();
            chunk.drive = driveFrames.data();
            chunk.driveMoving = drive.isMoving();
            chunk.wetGain = wetGainFrames[(size_t) slot].data();

            if (chunk.driveMoving)
                std::generate_n (driveFrames.begin(), n, [this]
                                 { return drive.next(); });
            else
                driveFrames[0] = drive.getCurrent();

            auto& gains = wetGainFrames[(size_t) slot];

            if (wetGain.isMoving())
                std::generate_n (gains.begin(), n, [this]
                                 { return wetGain.next(); });
            else
                std::fill_n (gains.begin(), n, wetGain.getCurrent());

            for (int ch = 0; ch < numChannels; ++ch)
                chunk.audio[ch] = audio[ch] + start;

            kernel (&chunk, unfinished, scratch);
            unfinished = &chunk;
            start += n;
        }

        if (unfinished != nullptr)
            kernel (nullptr, unfinished, scratch);

        recoverRunawayState();
        return true;
    }

    void Engine::recoverRunawayState() noexcept
    {
        // One bad sample must not spoil what follows: a NaN or an infinity stays
        // in the recursions for good, and a huge finite one (near the largest
        // float) leaves a state whose next outputs overflow the audio's range.
        // The block it came in is lost, the next block plays normally.
        for (auto& channel : channels)
            if (! channel.isWithin (largestStateMagnitude))
                channel = {};
    }

} // namespace dsp
