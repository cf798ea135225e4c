#include "Engine.h"

#include <algorithm>

namespace dsp
{

    Engine::Engine (InstructionSet set) noexcept
        : instructionSet (isSupported (set) ? set : InstructionSet::scalar),
          kernel (getKernel (instructionSet)),
          oversampledKernel (getOversampledKernel (instructionSet))
    {
    }

    void Engine::prepare (double newSampleRate, const Settings& s) noexcept
    {
        prepared = false;

        if (! isSupportedSampleRate (newSampleRate))
            return;

        sampleRate = newSampleRate;
        dcPole = dcBlockerPole (sampleRate);

        rampLength = rampLengthFor (sampleRate);
        log2Freq.reset (std::log2 ((double) s.freqHz), rampLength);
        drive.reset (driveForAmount (s.amountPercent), rampLength);
        wetGain.reset (s.bypass ? 0.0f : s.mixPercent / 100.0f, rampLength);
        bypass = s.bypass;
        mix = s.mixPercent / 100.0f;
        designHighPass (log2Freq.getCurrent());
        glideFramesLeft = 0;

        path = requestedPath = s.oversampling;
        crossfading = false;
        oversampler.reset (path);
        dryDelay.clear();

        channels = {};
        prepared = true;
    }

    float Engine::wetTarget() const noexcept
    {
        // The band fades out for a bypass, and for a new path until it runs.
        return bypass || crossfading || path != requestedPath ? 0.0f : mix;
    }

    void Engine::setTargets (const Settings& s) noexcept
    {
        // A new glide counts its redesigns from the frame where it starts.
        if (log2Freq.setTarget (std::log2 ((double) s.freqHz)))
            glideFramesLeft = 0;

        drive.setTarget (driveForAmount (s.amountPercent));
        bypass = s.bypass;
        mix = s.mixPercent / 100.0f;
        requestedPath = s.oversampling;
        wetGain.setTarget (wetTarget());
    }

    void Engine::designHighPass (double log2Hz) noexcept
    {
        highPass = dsp::designHighPass (std::exp2 (log2Hz), sampleRate);
    }

    bool Engine::isWetSilent() const noexcept
    {
        return ! wetGain.isMoving() && wetGain.getCurrent() == 0.0f;
    }

    bool Engine::isIdle() const noexcept
    {
        // Once the added band has faded out, the audio passes untouched
        // (delayed, when oversampling).
        return bypass && isWetSilent() && ! crossfading && path == requestedPath;
    }

    void Engine::updateTransition() noexcept
    {
        if (crossfading && ! crossfade.isMoving())
        {
            crossfading = false;
            startPath();
        }

        // The band has faded out: the dry signal moves to the new delay.
        if (! crossfading && path != requestedPath && isWetSilent())
        {
            crossfadeFrom = latencyFrames (path);
            path = requestedPath;
            crossfade.reset (0.0f, rampLength);
            crossfade.setTarget (1.0f);
            crossfading = crossfade.isMoving();

            if (! crossfading)
                startPath();
        }
    }

    void Engine::startPath() noexcept
    {
        // The new path starts from rest, at the settings reached, and its band
        // fades in.
        channels = {};
        oversampler.reset (path);
        designHighPass (log2Freq.getCurrent());
        glideFramesLeft = 0;
        wetGain.setTarget (wetTarget());
    }

    void Engine::crossfadeDry (float* const* audio, int numChannels, int n) noexcept
    {
        const auto to = latencyFrames (path);
        float* gains = wetGainFrames[0].data();

        for (int i = 0; i < n; ++i)
            gains[i] = crossfade.next();

        for (int ch = 0; ch < numChannels; ++ch)
        {
            dryDelay.take (ch, audio[ch], n);
            const auto* older = dryDelay.delayed (ch, crossfadeFrom);
            const auto* newer = dryDelay.delayed (ch, to);

            for (int i = 0; i < n; ++i)
                audio[ch][i] = older[i] + gains[i] * (newer[i] - older[i]);

            dryDelay.advance (ch, n);
        }

        // The settings glide on meanwhile; the new path starts where they are.
        log2Freq.skip (n);
        drive.skip (n);
    }

    void Engine::delayDry (float* const* audio, int numChannels, int n) noexcept
    {
        const auto delay = latencyFrames (path);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            dryDelay.take (ch, audio[ch], n);
            std::copy_n (dryDelay.delayed (ch, delay), n, audio[ch]);
            dryDelay.advance (ch, n);
        }
    }

    bool Engine::process (float* const* audio, int numChannels, int numSamples, const Settings& s) noexcept
    {
        if (! prepared)
            return false;

        setTargets (s);
        numChannels = std::min (numChannels, maxChannels);

        if (numChannels <= 0 || numSamples <= 0)
            return false;

        if (isIdle() && latencyFrames (path) == 0)
        {
            dryDelay.remember (audio, numChannels, numSamples);
            return false;
        }

        // Two chunks in flight: the one the kernel starts, the one it finishes.
        Chunk chunks[2];
        const Chunk* unfinished = nullptr;

        const auto finishPending = [&]
        {
            if (unfinished != nullptr)
                kernel (nullptr, unfinished, scratch);

            unfinished = nullptr;
        };

        // Chunk lengths follow the audio's own frame count, never the host's
        // blocks: a glide's redesigns fall every glideChunkFrames frames from its
        // start, and a fade freezes the engine or changes its path on the frame
        // where it ends. So the same settings at the same frames give the same
        // output, however the host splits the stream.
        for (int start = 0, slot = 0; start < numSamples; slot ^= 1)
        {
            updateTransition();

            float* chunkAudio[maxChannels] {};

            for (int ch = 0; ch < numChannels; ++ch)
                chunkAudio[ch] = audio[ch] + start;

            auto n = std::min (numSamples - start, maxChunkFrames);

            if (crossfading)
            {
                finishPending();
                n = std::min (n, crossfade.getStepsLeft());
                crossfadeDry (chunkAudio, numChannels, n);
                start += n;
                continue;
            }

            if (isIdle())
            {
                finishPending();

                if (latencyFrames (path) == 0)
                {
                    dryDelay.remember (chunkAudio, numChannels, numSamples - start);
                    break;
                }

                delayDry (chunkAudio, numChannels, n);
                start += n;
                continue;
            }

            if (glideFramesLeft == 0 && log2Freq.isMoving())
            {
                // Each stretch plays at the value the glide reaches at its end.
                glideAtStretchEnd = log2Freq;
                designHighPass (glideAtStretchEnd.skip (glideChunkFrames));
                glideFramesLeft = glideChunkFrames;
            }

            if (glideFramesLeft > 0)
                n = std::min (n, glideFramesLeft);

            if ((bypass || path != requestedPath) && wetGain.isMoving())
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
                chunk.audio[ch] = chunkAudio[ch];

            if (path == Oversampling::off)
            {
                // Fading out towards an oversampled path: the frames its delay
                // will start from, before the kernel adds to them. (The fade
                // is longer than any latency at every rate from 2.7 kHz up.)
                if (requestedPath != path)
                    dryDelay.remember (chunkAudio, numChannels, n);

                kernel (&chunk, unfinished, scratch);
                unfinished = &chunk;
            }
            else
            {
                // The band is taken from the input as it comes; the dry signal
                // it is added to is the input delayed by the latency.
                const float* input[maxChannels] {};
                const auto delay = latencyFrames (path);

                for (int ch = 0; ch < numChannels; ++ch)
                {
                    input[ch] = dryDelay.take (ch, chunkAudio[ch], n);
                    std::copy_n (dryDelay.delayed (ch, delay), n, chunkAudio[ch]);
                }

                oversampledKernel (chunk, input, oversampler, scratch);

                for (int ch = 0; ch < numChannels; ++ch)
                    dryDelay.advance (ch, n);
            }

            start += n;
        }

        finishPending();
        recoverRunawayState();
        return true;
    }

    void Engine::recoverRunawayState() noexcept
    {
        // One bad sample must not spoil what follows: a NaN or an infinity stays
        // in the recursions for good, and a huge finite one (near the largest
        // float) leaves a state whose next outputs overflow the audio's range.
        // The block it came in is lost, the next block plays normally.
        for (std::size_t ch = 0; ch < channels.size(); ++ch)
        {
            if (! channels[ch].isWithin (largestStateMagnitude) || ! oversampler.topStates[ch].isWithin (largestStateMagnitude))
            {
                channels[ch] = {};
                oversampler.topStates[ch] = {};
                oversampler.channels[ch].clear();
            }
        }
    }

} // namespace dsp
