#pragma once

#include "OversamplingFilters.h"
#include "Saturator.h"

#include <array>

namespace dsp
{

    /** The Oversampling control's choices, as the saturator's rate: Off runs
        it at the host's rate, the others at 2, 4 or 8 times it, between
        linear-phase low-pass stages that halve or double the rate.
    */
    enum class Oversampling
    {
        off,
        x2,
        x4,
        x8
    };

    constexpr int numOversamplingChoices = 4;

    /** The choice for an index as the control stores it (0 to 3); anything
        else is Off.
    */
    constexpr Oversampling oversamplingForIndex (int index) noexcept
    {
        return index >= 1 && index <= 3 ? (Oversampling) index : Oversampling::off;
    }

    /** How many times the rate doubles: 0 for Off, 3 for 8x. */
    constexpr int numStages (Oversampling o) noexcept { return (int) o; }

    /** One branch of a polyphase filter: y[i] = sum of taps[j] x[i - offset - j]
        over j, for a branch of numTaps taps.
    */
    struct PolyphaseBranch
    {
        static constexpr int maxTaps = 48;

        std::array<float, maxTaps> taps {};
        int numTaps = 0;
        int offset = 0;

        /** The samples before x[0] the branch reads. */
        constexpr int reach() const noexcept { return offset + numTaps - 1; }
    };

    /** The branch of a filter h that makes the samples of one phase (0: even,
        1: odd), times gain; a half-band's zero taps are left out.
    */
    template <std::size_t length>
    constexpr PolyphaseBranch makeBranch (const float (&h)[length], int phase, float gain, int extraDelay)
    {
        PolyphaseBranch branch;
        int first = -1, last = -1;

        for (int j = 0; 2 * j + phase < (int) length; ++j)
        {
            if (h[2 * j + phase] < 0.0f || h[2 * j + phase] > 0.0f) // a half-band's zeros are exact
            {
                if (first < 0)
                    first = j;

                last = j;
            }
        }

        branch.numTaps = last - first + 1;
        branch.offset = first + extraDelay;

        for (int j = 0; j < branch.numTaps; ++j)
            branch.taps[(std::size_t) j] = gain * h[2 * (first + j) + phase];

        return branch;
    }

    /** One doubling of the rate, both ways, from one odd-length linear-phase
        low-pass h at the doubled rate.

        Up: the even outputs are the even taps over the input, the odd outputs
        the odd taps, each times 2 (the zeros stuffed in between carry no
        power). Down: y[i] = sum of h[k] x[2i - k], split into the even input
        samples under the even taps and the odd ones, one sample later,
        under the odd taps.
    */
    struct OversamplingStage
    {
        PolyphaseBranch up[2];
        PolyphaseBranch down[2];

        /** The way up and back down, in samples at the stage's lower rate. */
        int roundTripDelay = 0;
    };

    template <std::size_t length>
    constexpr OversamplingStage makeStage (const float (&h)[length])
    {
        static_assert (length % 2 == 1, "an odd length puts the delay on a whole sample");
        OversamplingStage stage;
        stage.up[0] = makeBranch (h, 0, 2.0f, 0);
        stage.up[1] = makeBranch (h, 1, 2.0f, 0);
        stage.down[0] = makeBranch (h, 0, 1.0f, 0);
        stage.down[1] = makeBranch (h, 1, 1.0f, 1);
        stage.roundTripDelay = (int) (length - 1) / 2;
        return stage;
    }

    /** Whether a branch's taps read the same from both ends, as a
        linear-phase filter's do: the passes add the samples under equal taps
        before multiplying.
    */
    constexpr bool isSymmetric (const PolyphaseBranch& branch) noexcept
    {
        for (int j = 0; j < branch.numTaps; ++j)
            if (branch.taps[(std::size_t) j] < branch.taps[(std::size_t) (branch.numTaps - 1 - j)] || branch.taps[(std::size_t) j] > branch.taps[(std::size_t) (branch.numTaps - 1 - j)])
                return false;

        return true;
    }

    inline constexpr OversamplingStage oversamplingStages[3] {
        makeStage (oversamplingFilters::stage1),
        makeStage (oversamplingFilters::stage2),
        makeStage (oversamplingFilters::stage3),
    };

    /** The delay of the stages of a choice, in samples at its top rate: each
        stage's round trip counts at its lower rate, 2 ^ (stages - s) top-rate
        samples a sample.
    */
    constexpr int stagesDelayAtTopRate (Oversampling o) noexcept
    {
        const auto stages = numStages (o);
        int delay = 0;

        for (int s = 0; s < stages; ++s)
            delay += oversamplingStages[s].roundTripDelay << (stages - s);

        return delay;
    }

    /** The latency of a choice in frames at the host's rate: the stages' delay,
        made up to whole frames by a delay at the top rate, so that the dry
        signal, delayed by whole frames, stays aligned with the added band.
    */
    constexpr int latencyFrames (Oversampling o) noexcept
    {
        const auto factor = 1 << numStages (o);
        return (stagesDelayAtTopRate (o) + factor - 1) / factor;
    }

    /** The delay at the top rate that makes up the stages' delay to whole frames. */
    constexpr int paddingDelay (Oversampling o) noexcept
    {
        return latencyFrames (o) * (1 << numStages (o)) - stagesDelayAtTopRate (o);
    }

    constexpr bool hasSymmetricBranches (const OversamplingStage& stage) noexcept
    {
        return isSymmetric (stage.up[0]) && isSymmetric (stage.up[1]) && isSymmetric (stage.down[0]) && isSymmetric (stage.down[1]);
    }

    static_assert (hasSymmetricBranches (oversamplingStages[0]) && hasSymmetricBranches (oversamplingStages[1])
                   && hasSymmetricBranches (oversamplingStages[2]));

    constexpr int maxLatencyFrames = latencyFrames (Oversampling::x8);
    static_assert (latencyFrames (Oversampling::off) == 0 && paddingDelay (Oversampling::off) == 0);

} // namespace dsp
