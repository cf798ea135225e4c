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

/** Everything one channel carries from sample to sample. */
struct ChannelState
{
    BiquadState highPass;
    ShaperHistory shaper;
    DcBlocker dcBlocker;

    bool isFinite() const noexcept   { return highPass.isFinite() && shaper.isFinite() && dcBlocker.isFinite(); }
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

    const float* drive = nullptr;   ///< drive factor per frame
    bool driveMoving = false;       ///< false: every frame has drive[0]
    const float* wetGain = nullptr; ///< gain of the added band per frame

    ChannelState* channels = nullptr;
};

/** Working memory of the vector kernels, sized for the longest chunk. */
struct alignas (64) KernelScratch
{
    static constexpr int length = maxChunkFrames + 1 + vectorLanes;

    double argument[maxChannels][length] {};     ///< u, after the previous one at [0]
    double logCosh[maxChannels][length] {};      ///< F (u), after the previous one at [0]
    double midpoint[length] {};
    double midpointTanh[length] {};
    double drive[length] {};
    double driveTanh[length] {};
    float makeUpGain[maxChunkFrames] {};
    float wet[maxChannels][maxChunkFrames] {};
};

/** A kernel: runs the high-pass, the saturator, the DC blocker and the mix
    over one chunk, in place. Every kernel computes the same formulas; they
    differ in how many values they take at once.
*/
using ChunkKernel = void (*) (const Chunk&, KernelScratch&) noexcept;

/** The definition of the algorithm: one sample at a time, in plain C++. */
void processChunkScalar (const Chunk&, KernelScratch&) noexcept;

} // namespace dsp
