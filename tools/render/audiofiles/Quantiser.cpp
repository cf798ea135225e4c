/*
 * Applies the header's scaling, dither, rounding and clipping to one channel's block per call. A
 * channel's generator advances by two draws for each dithered sample, so its noise depends on how
 * many samples came before.
 */
#include "Quantiser.h"

#include <cmath>

namespace
{
    constexpr std::uint64_t seed = 0x474c494d52414431ull;
}

Quantiser::Quantiser (int bitsIn, int numChannels, Dither ditherIn)
    : bits (bitsIn),
      scale (std::ldexp (1.0, bitsIn - 1)),
      lowest (-scale),
      highest (scale - 1.0),
      dither (ditherIn)
{
    for (int ch = 0; ch < numChannels; ++ch)
        generators.push_back ({ seed + 0x632be59bd9b4e019ull * (std::uint64_t) (ch + 1) });
}

void Quantiser::quantise (int channel, const float* in, int* out, int numFrames) noexcept
{
    auto& generator = generators[(size_t) channel];
    const auto shift = 32 - bits;

    for (int i = 0; i < numFrames; ++i)
    {
        auto v = (double) in[i] * scale;

        if (dither == Dither::tpdf)
            v += generator.uniform() - generator.uniform();

        v = std::round (v);
        v = v >= highest ? highest : v <= lowest ? lowest
                                 : v == v        ? v
                                                 : 0.0;
        // The value goes through int32 to uint32 so the shift is defined for negatives: 16-bit
        // -32768 becomes 0xffff8000, then 0x80000000.
        out[i] = (int) ((std::uint32_t) (std::int32_t) v << shift);
    }
}
