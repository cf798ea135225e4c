#pragma once

#include <atomic>

/** The peak levels of the last processed block, published by the audio thread
    for the editor's meters.

    Each field is the largest absolute sample over all channels of the block,
    as a linear amplitude (1.0 is full scale). The audio thread stores both
    once per block with relaxed ordering; readers load them with relaxed
    ordering and may see the input of a newer block than the output.
*/
struct PeakLevels
{
    std::atomic<float> input { 0.0f }; ///< measured before processing
    std::atomic<float> output { 0.0f }; ///< measured after processing
};
