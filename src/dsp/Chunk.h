#pragma once

#include "DcBlocker.h"
#include "HighPass.h"
#include "Saturator.h"

namespace dsp
{

    constexpr int maxChannels = 2;

    /** Frames per pass while FREQ is steady: the passes' working set stays in the
        first-level cache.
    */
    constexpr int maxChunkFrames = 256;

    /** Frames per pass while FREQ glides: the filter is redesigned this often. */
    constexpr int glideChunkFrames = 32;

    /** Vector passes run over whole multiples of this many lanes, so every value
        comes from the vector routines and none from a scalar remainder loop.
    */
    constexpr int vectorLanes = 8;

    /** The largest magnitude a channel's state keeps from one block to the next.
        Audio keeps it far below (full scale is 1; even audio scaled to 16-bit
        integers, driven to the top, stays under a tenth of it). A state beyond
        it holds a NaN, an infinity or the echo of samples far beyond any audio,
        near the largest float say, whose band would overflow and turn the next
        blocks to NaN or noise: it is reset, so such input costs only its block.
    */
    constexpr double largestStateMagnitude = 1.0e7;

    /** Everything one channel carries from sample to sample. */
    struct ChannelState
    {
        BiquadState highPass;
        ShaperHistory shaper;
        DcBlocker dcBlocker;

        /** False when any value is NaN or beyond limit in magnitude. */
        bool isWithin (double limit) const noexcept
        {
            return highPass.isWithin (limit) && shaper.isWithin (limit) && dcBlocker.isWithin (limit);
        }
    };

    /** One run of frames for a kernel: the audio, processed in place, and the
        settings for each frame.
    */
    struct Chunk
    {
        float* audio[maxChannels] {};
        int numChannels = 0;
        int numFrames = 0;

        BiquadCoefficients highPass;
        double dcPole = 0.0;

        const float* drive = nullptr; ///< drive factor per frame
        bool driveMoving = false; ///< false: every frame has drive[0]
        const float* wetGain = nullptr; ///< gain of the added band per frame

        ChannelState* channels = nullptr;
        int slot = 0; ///< which of the scratch's two wet buffers it uses
    };

    /** Working memory of the vector kernels, sized for the longest chunk, and
        what they keep from chunk to chunk.
    */
    struct alignas (64) KernelScratch
    {
        /** Where a chunk's values start in the argument and log-cosh rows: the
            previous sample's value sits just before, the new ones are aligned.
        */
        static constexpr int first = vectorLanes;
        static constexpr int length = first + maxChunkFrames + vectorLanes;

        double argument[maxChannels][length] {}; ///< u
        double logCosh[maxChannels][length] {}; ///< F (u)
        double midpoint[length] {};
        double midpointTanh[length] {};
        double drive[length] {};
        double driveTanh[length] {};
        double coupled[maxChannels][maxChunkFrames] {};
        float makeUpGain[maxChunkFrames] {};
        float wet[2][maxChannels][maxChunkFrames] {}; ///< the added band, by slot

        // Kept between chunks: tanh (bias), and the make-up gain of a steady drive.
        double tanhBias = 0.0;
        bool hasTanhBias = false;
        float steadyDrive = 0.0f, steadyGain = 0.0f;
    };

    /** A kernel: runs the high-pass and the saturator over the chunk to start,
        and the DC blocker and the mix over the chunk to finish, in place; either
        may be null. The engine starts each chunk and finishes it on the next
        call, so that a kernel can run one chunk's filter recursion and the
        previous chunk's DC-blocker recursion side by side. Every kernel computes
        the same formulas; they differ in how many values they take at once.
    */
    using ChunkKernel = void (*) (const Chunk* start, const Chunk* finish, KernelScratch&) noexcept;

    /** The definition of the algorithm: one sample at a time, in plain C++. It
        finishes each chunk as it starts it, so it has nothing left to finish.
    */
    void processChunkScalar (const Chunk* start, const Chunk* finish, KernelScratch&) noexcept;

} // namespace dsp
