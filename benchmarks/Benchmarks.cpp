// Speed of the plug-in's hot paths. Run a Release build:
//   build/release-bench/benchmarks/GlimraBenchmarks
// "x_realtime" is how many times faster than real time one block is processed.

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
    constexpr double sampleRate = 48000.0;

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

    /** processBlock on one random block, made outside the timed loop. */
    void processBlock (benchmark::State& state, int channels, bool bypassed)
    {
        const auto blockSize = (int) state.range (0);
        auto processor = makeProcessor (channels, blockSize);

        auto* bypass = processor->apvts.getParameter ("bypass");
        bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);

        juce::AudioBuffer<float> source (channels, blockSize), buffer (channels, blockSize);
        std::mt19937 random (1);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                source.setSample (ch, i, noise (random));

        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            buffer.makeCopyOf (source, true);
            processor->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        const auto audioSeconds = (double) blockSize / sampleRate;
        state.counters["x_realtime"] = benchmark::Counter (audioSeconds * (double) state.iterations(),
                                                          benchmark::Counter::kIsRate);
        state.SetItemsProcessed ((int64_t) state.iterations() * blockSize * channels);
    }

    void BM_ProcessStereo (benchmark::State& s)          { processBlock (s, 2, false); }
    void BM_ProcessMono (benchmark::State& s)            { processBlock (s, 1, false); }
    void BM_ProcessStereoBypassed (benchmark::State& s)  { processBlock (s, 2, true); }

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
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
            benchmark::DoNotOptimize (editor.get());
        }
    }
}

BENCHMARK (BM_ProcessStereo)->Arg (64)->Arg (512)->Arg (2048);
BENCHMARK (BM_ProcessMono)->Arg (512);
BENCHMARK (BM_ProcessStereoBypassed)->Arg (512);
BENCHMARK (BM_ConstructProcessor);
BENCHMARK (BM_OpenAndCloseEditor);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
