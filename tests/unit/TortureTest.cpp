// The processor in-process under the host torture, where its meter levels can
// be read as well. The same torture runs on the built bundle in BundleTest.

#include "support/ProcessorFixture.h"
#include "support/Torture.h"

TEST (Torture, WhateverTheHostDoesTheOutputAndTheMetersStaySane)
{
    auto processor = testing_support::makePrepared (2, 48000.0, 512);

    torture::Options options;
    options.rounds = torture::roundsFromEnvironment();

    torture::run (*processor, options, [&] (const juce::AudioBuffer<float>&)
                  {
        for (const auto level : { processor->levels.input.load(), processor->levels.output.load() })
        {
            // A non-finite input's peak may be infinite; never NaN, never negative.
            ASSERT_FALSE (std::isnan (level));
            ASSERT_GE (level, 0.0f);
        } });
}
