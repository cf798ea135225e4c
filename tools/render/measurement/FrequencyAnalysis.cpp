/*
 * Computes an average power spectrum with FFTW by collecting samples per channel into 4096-sample
 * frames, windowing and transforming each frame, and adding every bin's squared magnitude into one
 * total shared by all channels. add fills the frames, calls analyseFrame whenever they are full,
 * and keeps the second half as the start of the next frame. finish divides the total by the number
 * of frames. The channel pointers given to add must cover every channel counted at construction.
 */
#include "FrequencyAnalysis.h"

#include <fftw3.h>

#include <cmath>
#include <mutex>

namespace
{
    // FFTW's planner is not thread-safe; batch workers plan at the same time.
    std::mutex plannerLock;
}

/** One real-input plan and its buffers, the plan made once and run per frame. */
struct SpectrumAccumulator::Transform
{
    Transform()
    {
        // Plan creation and destruction both hold the shared lock, because accumulators on other
        // threads may plan at the same moment.
        const std::lock_guard lock (plannerLock);
        input = fftw_alloc_real ((size_t) Spectrum::fftSize);
        // A real-input transform of n samples yields n / 2 + 1 complex bins, from 0 Hz to Nyquist.
        output = fftw_alloc_complex ((size_t) Spectrum::fftSize / 2 + 1);
        plan = fftw_plan_dft_r2c_1d (Spectrum::fftSize, input, output, FFTW_ESTIMATE);
    }

    ~Transform()
    {
        const std::lock_guard lock (plannerLock);
        fftw_destroy_plan (plan);
        fftw_free (output);
        fftw_free (input);
    }

    double* input = nullptr;
    fftw_complex* output = nullptr;
    fftw_plan plan = nullptr;
};

SpectrumAccumulator::SpectrumAccumulator (int numChannels, double sampleRate)
    : transform (std::make_unique<Transform>()),
      pending ((size_t) numChannels, std::vector<double> ((size_t) Spectrum::fftSize, 0.0)),
      window ((size_t) Spectrum::fftSize)
{
    constexpr auto n = (size_t) Spectrum::fftSize;
    spectrum.sampleRate = sampleRate;
    spectrum.power.assign (n / 2 + 1, 0.0);

    // A periodic Hann window: 0 at i = 0 and exactly 1 at i = n / 2.
    for (size_t i = 0; i < n; ++i)
        window[i] = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) n);
}

SpectrumAccumulator::~SpectrumAccumulator() = default;

void SpectrumAccumulator::add (const float* const* channels, int numSamples)
{
    constexpr auto n = (size_t) Spectrum::fftSize;

    for (size_t done = 0; done < (size_t) numSamples;)
    {
        // Copies as much as fits into the current frame. For example, 10000 samples complete
        // frames at 4096, 6144 and 8192, then leave 3856 samples pending.
        const auto count = std::min (n - filled, (size_t) numSamples - done);

        for (size_t ch = 0; ch < pending.size(); ++ch)
            for (size_t i = 0; i < count; ++i)
                pending[ch][filled + i] = (double) channels[ch][done + i];

        filled += count;
        done += count;

        if (filled == n)
        {
            analyseFrame();

            // Half overlap: the second half starts the next frame.
            for (auto& frame : pending)
                std::copy (frame.begin() + (long) n / 2, frame.end(), frame.begin());

            filled = n / 2;
        }
    }
}

void SpectrumAccumulator::analyseFrame()
{
    constexpr auto n = (size_t) Spectrum::fftSize;

    for (const auto& frame : pending)
    {
        // Positions past filled are zeroed. This only matters for the single short frame that
        // finish analyses. There the samples keep the window's rising part, about 0.48 at sample
        // 1000.
        for (size_t i = 0; i < n; ++i)
            transform->input[i] = i < filled ? frame[i] * window[i] : 0.0;

        fftw_execute (transform->plan);

        for (size_t bin = 0; bin <= n / 2; ++bin)
        {
            const auto* c = transform->output[bin];
            spectrum.power[bin] += c[0] * c[0] + c[1] * c[1];
        }
    }

    ++frames;
}

Spectrum SpectrumAccumulator::finish()
{
    // Short signals get one zero-padded frame.
    if (frames == 0)
        analyseFrame();

    // Each bin is divided by the frame count alone, so channels stay summed while frames are
    // averaged.
    auto result = spectrum;

    for (auto& p : result.power)
        p /= (double) frames;

    return result;
}
