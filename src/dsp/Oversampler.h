#pragma once

#include "Chunk.h"
#include "Oversampling.h"

#include <algorithm>
#include <array>

namespace dsp
{

    /** Extra room at the end of every buffer of the oversampler: its filter
        passes work on whole blocks of this many samples, and the samples past
        a chunk's end that they compute are never used.
    */
    constexpr int oversamplingBlock = 16;

    /** A run of samples at one rate with the history a filter reads before
        them: the chunk's samples go in at now(), and keepHistory moves the
        last ones to the front for the next chunk.
    */
    template <int history, int capacity>
    struct SampleLine
    {
        static_assert (history % oversamplingBlock == 0 && capacity % oversamplingBlock == 0);

        alignas (64) std::array<float, (std::size_t) (history + capacity + 2 * oversamplingBlock)> samples {};

        float* now() noexcept { return samples.data() + history; }

        void clear() noexcept { samples.fill (0.0f); }

        /** After a chunk of n samples: its last samples become the history. */
        void keepHistory (int n) noexcept
        {
            std::copy_n (samples.data() + n, history, samples.data());
        }
    };

    /** The history each stage's filters read, in whole blocks. */
    constexpr int stageHistory (int stage) noexcept
    {
        const auto& s = oversamplingStages[stage];
        const auto reach = std::max ({ s.up[0].reach(), s.up[1].reach(), s.down[0].reach(), s.down[1].reach() });
        return (reach + oversamplingBlock) / oversamplingBlock * oversamplingBlock;
    }

    /** Frames of the top rate a chunk brings at most. */
    constexpr int maxTopFrames = maxChunkFrames << 3;

    /** One stage's lines, at its lower rate: its input going up, and the even
        and odd samples of its input going down.
    */
    template <int history, int capacity>
    struct StageLines
    {
        SampleLine<history, capacity> up, downEven, downOdd;

        void clear() noexcept
        {
            up.clear();
            downEven.clear();
            downOdd.clear();
        }
    };

    /** One channel of the oversampled band: each stage's lines, the top-rate
        band and what the saturator makes of it.
    */
    struct OversamplerChannel
    {
        StageLines<stageHistory (0), maxChunkFrames> stage0;
        StageLines<stageHistory (1), maxChunkFrames * 2> stage1;
        StageLines<stageHistory (2), maxChunkFrames * 4> stage2;

        // The band at the top rate, with the delay that makes the latency whole.
        SampleLine<oversamplingBlock, maxTopFrames> top;

        // What the saturator made, at the top rate, and a stage's output going down.
        alignas (64) std::array<float, maxTopFrames + 2 * oversamplingBlock> topWet {};
        alignas (64) std::array<float, maxTopFrames / 2 + 2 * oversamplingBlock> downWork {};

        /** Calls use with the lines of a stage (0 to 2); each stage's lines
            are a type of their own, sized for its rate.
        */
        template <typename Use>
        void withStage (int stage, Use&& use) noexcept
        {
            if (stage == 0)
                use (stage0);
            else if (stage == 1)
                use (stage1);
            else
                use (stage2);
        }

        /** Where a stage's input going up is written. */
        float* upInput (int stage) noexcept
        {
            float* input = nullptr;
            withStage (stage, [&] (auto& lines)
                       { input = lines.up.now(); });
            return input;
        }

        /** Silence in every line, in place (a channel is too large to build on an audio thread's stack). */
        void clear() noexcept
        {
            stage0.clear();
            stage1.clear();
            stage2.clear();
            top.clear();
        }
    };

    static_assert (paddingDelay (Oversampling::x8) <= oversamplingBlock && paddingDelay (Oversampling::x4) <= oversamplingBlock);

    /** Everything the oversampled band keeps from chunk to chunk, for every
        channel, and its working memory: nothing is allocated while it runs.
    */
    struct Oversampler
    {
        Oversampling choice = Oversampling::off;
        std::array<OversamplerChannel, maxChannels> channels {};

        /** The saturator's history at the top rate (only the shaper is used). */
        std::array<ChannelState, maxChannels> topStates {};

        /** The drive for each top-rate sample while it moves. */
        alignas (64) std::array<float, maxTopFrames> topDrive {};

        /** Back to rest: silence in every filter, the saturator at its rest point. */
        void reset (Oversampling newChoice) noexcept
        {
            choice = newChoice;

            for (auto& channel : channels)
                channel.clear();

            for (auto& state : topStates)
                state = {};
        }
    };

} // namespace dsp
