// Speed of the plug-in's hot paths through the processor, as a host calls it,
// and of the editor. scripts/bench.sh builds them in Release and runs them.
// "x_realtime" is how many times faster than real time one block is processed.

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
    constexpr double sampleRate = 48000.0;

    // Input and output get the same layout, mono or stereo. prepareToPlay receives the benchmark's
    // block size as the largest block.
    std::unique_ptr<GlimraProcessor> makeProcessor (int channels, int blockSize)
    {
        auto processor = std::make_unique<GlimraProcessor>();
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor->setBusesLayout (layout);
        processor->prepareToPlay (sampleRate, blockSize);
        return processor;
    }

    // What each processBlock case feeds: noise with fixed settings, noise with FREQ changing every
    // block, zeros, or noise with bypass on.
    enum class Input
    {
        steady,
        freqMoving,
        silence,
        bypassed
    };

    /** processBlock on one random block, made outside the timed loop. */
    void processBlock (benchmark::State& state, int channels, Input input)
    {
        const auto bypassed = input == Input::bypassed;
        const auto blockSize = (int) state.range (0);
        auto processor = makeProcessor (channels, blockSize);

        auto* bypass = processor->apvts.getParameter ("bypass");
        // Set once, before the timed loop: 1 means bypassed, 0 means playing.
        bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);

        juce::AudioBuffer<float> source (channels, blockSize), buffer (channels, blockSize);
        // Seed 1, so every case and every run processes the same noise.
        std::mt19937 random (1);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                source.setSample (ch, i, input == Input::silence ? 0.0f : noise (random));

        juce::MidiBuffer midi;
        auto* freq = processor->apvts.getParameter ("freq");
        int n = 0;

        for (auto _ : state)
        {
            if (input == Input::freqMoving)
                freq->setValueNotifyingHost ((++n & 1) != 0 ? 0.6f : 0.3f);

            // Restores the input on each iteration, so the last output never returns as the next
            // input; passing true keeps the buffer's memory.
            buffer.makeCopyOf (source, true);
            processor->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        const auto audioSeconds = (double) blockSize / sampleRate;
        // kIsRate divides by elapsed time. A 512-frame block is 10.67 ms of audio, so 10 µs per
        // block reads as about 1067.
        state.counters["x_realtime"] = benchmark::Counter (audioSeconds * (double) state.iterations(),
                                                           benchmark::Counter::kIsRate);
        // kInvert turns samples per second into seconds per sample, and the 1e-9 factor makes that
        // nanoseconds; samples from every channel are counted.
        state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * blockSize * channels * 1.0e-9,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void BM_ProcessStereo (benchmark::State& s) { processBlock (s, 2, Input::steady); }
    void BM_ProcessMono (benchmark::State& s) { processBlock (s, 1, Input::steady); }
    void BM_ProcessStereoFreqMoving (benchmark::State& s) { processBlock (s, 2, Input::freqMoving); }
    void BM_ProcessStereoSilence (benchmark::State& s) { processBlock (s, 2, Input::silence); }
    void BM_ProcessStereoBypassed (benchmark::State& s) { processBlock (s, 2, Input::bypassed); }

    void BM_ConstructProcessor (benchmark::State& state)
    {
        for (auto _ : state)
            benchmark::DoNotOptimize (std::make_unique<GlimraProcessor>());
    }

    void BM_OpenAndCloseEditor (benchmark::State& state)
    {
        GlimraProcessor processor;

        for (auto _ : state)
        {
            // The editor is created and destroyed in every iteration, so the time covers both.
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
            benchmark::DoNotOptimize (editor.get());
        }
    }
}

BENCHMARK (BM_ProcessStereo)->Arg (32)->Arg (128)->Arg (512)->Arg (2048);
BENCHMARK (BM_ProcessMono)->Arg (512);
BENCHMARK (BM_ProcessStereoFreqMoving)->Arg (512);
BENCHMARK (BM_ProcessStereoSilence)->Arg (512);
BENCHMARK (BM_ProcessStereoBypassed)->Arg (512);
BENCHMARK (BM_ConstructProcessor);
BENCHMARK (BM_OpenAndCloseEditor);

int main (int argc, char** argv)
{
    // The editor needs JUCE's GUI side running.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
