// Projects that load forever: state blocks written by version 0.1.0, kept in
// tests/data/states, and the settings each holds. Every later version must
// restore them to exactly these settings.
//
// To write the blocks afresh (only when a new version adds blocks of its own,
// never to replace these): GLIMRA_WRITE_STATE_BLOCKS=1 ./GlimraTests
//     --gtest_filter='StateCompatibility.*'

#include "support/ProcessorFixture.h"

namespace
{
    // One stored block and the settings it must restore: freq, amount and mix are plain parameter
    // values, program is the expected current program, and chosenProgram is -1 where nobody chose
    // one. make rebuilds the instance that wrote the block and runs only when blocks are being
    // written.
    struct SavedProject
    {
        const char* file;
        float freq, amount, mix;
        bool bypass;
        int program, chosenProgram;
        std::function<void (GlimraProcessor&)> make;
    };

    // Every file name below is resolved inside this one folder, which GLIMRA_STATE_BLOCKS_DIR
    // supplies at build time.
    const juce::File folder { GLIMRA_STATE_BLOCKS_DIR };

    // Seven projects in a fixed order: the fresh instance, each of the five programs, then one
    // edited program.
    std::vector<SavedProject> projects()
    {
        // At its defaults the instance reports program 0, but chosenProgram stays -1 because
        // nothing was chosen.
        std::vector<SavedProject> list {
            { "fresh.state", 3000.0f, 40.0f, 35.0f, false, 0, -1, [] (GlimraProcessor&) {} },
        };

        // Each row holds freq, amount and mix for the program with the same index, 0 to 4.
        const float presetValues[][3] { { 8000, 35, 30 }, { 4000, 45, 35 }, { 10000, 30, 25 }, { 3000, 70, 45 }, { 6000, 25, 20 } };

        // The file is left null here and filled in below; the lambda captures i by value, so each
        // entry selects its own program.
        for (int i = 0; i < 5; ++i)
            list.push_back ({ nullptr, presetValues[i][0], presetValues[i][1], presetValues[i][2], false, i, i,
                              [i] (GlimraProcessor& p)
                              { p.setCurrentProgram (i); } });

        static const char* presetFiles[] { "program-1-air.state", "program-2-presence.state", "program-3-sheen.state",
                                           "program-4-aggressive.state", "program-5-subtle.state" };

        // The offset is one because list[0] is the fresh entry, so program i lands at list[i + 1].
        for (int i = 0; i < 5; ++i)
            list[(size_t) i + 1].file = presetFiles[i];

        // "Aggressive" chosen, FREQ turned to 5.28 kHz, bypass on.
        list.push_back ({ "aggressive-edited-bypassed.state", 5280.0f, 70.0f, 45.0f, true, 3, 3, [] (GlimraProcessor& p)
                          {
                              // Program 3 supplies amount 70 and mix 45, which the entry expects.
                              // Editing freq and bypass afterwards leaves both program and
                              // chosenProgram at 3.
                              p.setCurrentProgram (3);
                              testing_support::setPlain (p, "freq", 5280.0f);
                              testing_support::setPlain (p, "bypass", 1.0f);
                          } });

        return list;
    }

    // Reads the plain, unnormalised value, the units the expectations above use.
    float plain (GlimraProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }
}

TEST (StateCompatibility, BlocksSavedByEarlierVersionsRestoreTheSameSettings)
{
    // Writing is enabled by the variable's presence alone, whatever its value.
    const auto write = std::getenv ("GLIMRA_WRITE_STATE_BLOCKS") != nullptr;

    for (const auto& project : projects())
    {
        // Names the project in any failure message from this iteration.
        SCOPED_TRACE (project.file);
        const auto file = folder.getChildFile (project.file);

        // Even after writing, the loop goes on to read the file back, so every block written is
        // checked in the same run.
        if (write)
        {
            GlimraProcessor source;
            project.make (source);
            juce::MemoryBlock block;
            source.getStateInformation (block);
            ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
        }

        juce::MemoryBlock block;
        ASSERT_TRUE (file.loadFileAsData (block)) << file.getFullPathName();

        // An instance oversampling at 8x when the project opens: blocks from
        // before the Oversampling control open with it Off.
        GlimraProcessor restored;
        // Oversampling starts at 3 rather than its default, so reading 0 afterwards proves the
        // restore reset it.
        testing_support::setPlain (restored, "oversampling", 3.0f);
        restored.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (plain (restored, "oversampling"), 0.0f);

        // These are exact comparisons, because the plain floats must come back unchanged.
        EXPECT_EQ (plain (restored, "freq"), project.freq);
        EXPECT_EQ (plain (restored, "amount"), project.amount);
        EXPECT_EQ (plain (restored, "mix"), project.mix);
        EXPECT_EQ (plain (restored, "bypass"), project.bypass ? 1.0f : 0.0f);
        EXPECT_EQ (restored.getCurrentProgram(), project.program);
        EXPECT_EQ (restored.getChosenProgram(), project.chosenProgram);
    }
}

TEST (StateCompatibility, OversamplingIsSavedAndRestoredAndProgramsLeaveItAlone)
{
    GlimraProcessor source;
    // Oversampling is set before the program change, so the later check shows that choosing a
    // program leaves it alone.
    testing_support::setPlain (source, "oversampling", 2.0f);
    source.setCurrentProgram (3);
    EXPECT_EQ (plain (source, "oversampling"), 2.0f);

    juce::MemoryBlock block;
    source.getStateInformation (block);

    GlimraProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (plain (restored, "oversampling"), 2.0f);
    // Program 3 sets freq to 3000, the same as the default.
    EXPECT_EQ (plain (restored, "freq"), 3000.0f);

    // Choosing another program after the restore must still leave oversampling at 2.
    restored.setCurrentProgram (0);
    EXPECT_EQ (plain (restored, "oversampling"), 2.0f);
}
