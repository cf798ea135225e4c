#pragma once

#include "Chunk.h"
#include "Oversampling.h"

#include <algorithm>
#include <array>

namespace dsp
{

    /** The dry signal's delay while oversampling: each channel's last input
        frames, enough for the longest latency, followed by the chunk's own.
    */
    class DryDelay
    {
    public:
        static constexpr int history = 64;
        static_assert (history >= maxLatencyFrames);

        /** Takes a chunk's n input frames; returns them, kept here, undelayed. */
        const float* take (int ch, const float* input, int n) noexcept
        {
            auto* now = lines[(std::size_t) ch].data() + history;
            std::copy_n (input, n, now);
            return now;
        }

        /** The chunk taken, delayed by delay frames. */
        const float* delayed (int ch, int delay) const noexcept
        {
            return lines[(std::size_t) ch].data() + history - delay;
        }

        /** After a chunk of n frames: its last frames become the history. */
        void advance (int ch, int n) noexcept
        {
            auto& line = lines[(std::size_t) ch];
            std::copy_n (line.data() + n, history, line.data());
        }

        /** Keeps the last frames of a block of any length that no delay plays,
            so that a delay starting after it has the frames before.
        */
        void remember (const float* const* audio, int numChannels, int n) noexcept
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto kept = std::min (n, history);
                take (ch, audio[ch] + n - kept, kept);
                advance (ch, kept);
            }
        }

        void clear() noexcept
        {
            for (auto& line : lines)
                line.fill (0.0f);
        }

    private:
        std::array<std::array<float, history + maxChunkFrames>, maxChannels> lines {};
    };

} // namespace dsp
