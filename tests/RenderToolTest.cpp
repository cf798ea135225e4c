// glimra-render, run as a user runs it, on the built bundle.

#include "support/ProcessorFixture.h"
#include "support/WavFile.h"

using namespace testing_support;

namespace
{
    // The result of one run of the tool. exitCode stays -1 until the process has been waited for.
    struct ToolRun
    {
        int exitCode = -1;
        juce::String output;
    };

    class RenderTool : public testing::Test
    {
    protected:
        RenderTool()
        {
            folder = juce::File::createTempFile ("glimra-render-test");
            folder.createDirectory();
        }

        ~RenderTool() override   { folder.deleteRecursively(); }

        /** Runs the tool; with a memory limit, under that much address space (in MB). */
        ToolRun run (juce::StringArray args, bool withPlugin = true, int memoryLimitMb = 0)
        {
            // Inserting at the front in reverse order builds "env HOME=... <tool> args…".
            args.insert (0, GLIMRA_RENDER_PATH);

            // Copies of the plug-in installed under ~/.lv2 stay out of the way.
            args.insert (0, "HOME=" + folder.getChildFile ("home").getFullPathName());
            args.insert (0, "env");

            if (memoryLimitMb > 0)
            {
                // The megabyte count is widened before the shift so large limits do not overflow.
                // For example, 1024 << 20 gives --as=1073741824. prlimit then runs the whole env
                // command under that cap.
                juce::StringArray limited { "prlimit", "--as=" + juce::String ((juce::int64) memoryLimitMb << 20), "--" };
                limited.addArray (args);
                args = limited;
            }

            // The bundle is appended after the input and output paths, so the tool has to accept
            // options after its positional arguments.
            if (withPlugin)
                args.addArray ({ "--plugin", GLIMRA_BUNDLE_PATH });

            juce::ChildProcess process;
            // Standard output and standard error are captured together in one string.
            EXPECT_TRUE (process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
            ToolRun result;
            // Collects everything the process prints before waiting up to 60 s for it to end. The
            // exit code is read afterwards.
            result.output = process.readAllProcessOutput();
            EXPECT_TRUE (process.waitForProcessToFinish (60000));
            result.exitCode = (int) process.getExitCode();
            return result;
        }

        juce::String path (const juce::String& name) const   { return folder.getChildFile (name).getFullPathName(); }

        /** Writes a test signal and returns it. */
        WavData writeInput (const juce::String& name, int channels, int frames = 20000, float level = 0.5f)
        {
            WavData wav;
            wav.sampleRate = 44100;
            wav.channels = makeSignal (channels, frames, 44100.0, 7, level);
            EXPECT_TRUE (writeFloatWav (path (name).toStdString(), wav));
            return wav;
        }

        /** What the plug-in does to the input in-process, with the tool's host sequence. */
        static WavData processInProcess (const WavData& input, int blockSize, const std::function<void (GlimraProcessor&)>& setUp)
        {
            const auto channels = (int) input.channels.size();
            auto processor = makePrepared (channels, input.sampleRate, blockSize);
            setUp (*processor);

            // Settings reach the audio side, then the render starts from rest.
            Channels silence ((size_t) channels, std::vector<float> (64, 0.0f));
            processSection (*processor, silence, 0, 64);
            processor->releaseResources();
            processor->prepareToPlay (input.sampleRate, blockSize);

            // Processes a copy in place. The last block is short, for example 20000 frames at
            // block 333 gives 60 full blocks and one of 20.
            auto output = input;
            const auto frames = (int) input.channels[0].size();

            for (int start = 0; start < frames; start += blockSize)
                processSection (*processor, output.channels, start, std::min (blockSize, frames - start));

            return output;
        }

        juce::File folder;
    };
}

TEST_F (RenderTool, RendersExactlyWhatThePluginDoesInProcess)
{
    // Each case pairs the command-line options with the equivalent in-process setup. As these
    // cases show, a numeric preset n selects program n − 1, and names match without regard to
    // case.
    struct Case { int channels; int block; juce::StringArray options; std::function<void (GlimraProcessor&)> setUp; };

    const Case cases[] {
        { 2, 512, {}, [] (GlimraProcessor&) {} },
        { 1, 100, { "--preset", "Aggressive" }, [] (GlimraProcessor& p) { p.setCurrentProgram (3); } },
        { 2, 256, { "--preset", "air" }, [] (GlimraProcessor& p) { p.setCurrentProgram (0); } },   // already current
        { 2, 333, { "--preset", "2", "--freq", "4500", "--mix", "80" },
          [] (GlimraProcessor& p) { p.setCurrentProgram (1); setPlain (p, "freq", 4500.0f); setPlain (p, "mix", 80.0f); } },
        { 2, 64, { "--amount", "100", "--bypass" }, [] (GlimraProcessor& p) { setPlain (p, "amount", 100.0f); setPlain (p, "bypass", 1.0f); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options.joinIntoString (" "));
        const auto input = writeInput ("in.wav", c.channels);

        auto args = c.options;
        args.addArray ({ "--block", juce::String (c.block), path ("in.wav"), path ("out.wav") });
        const auto result = run (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.contains ("dBFS")) << result.output;

        WavData rendered;
        ASSERT_TRUE (readFloatWav (path ("out.wav").toStdString(), rendered));
        EXPECT_EQ (rendered.sampleRate, 44100);
        // The tool must match the in-process render sample for sample, not just within a
        // tolerance.
        EXPECT_EQ (rendered.channels, processInProcess (input, c.block, c.setUp).channels);
    }
}

TEST_F (RenderTool, PresetAndStateRoundTrip)
{
    writeInput ("in.wav", 2);

    // Saves the state after the lower-case preset name has been applied. The summary line lists
    // the resulting parameter values.
    auto result = run ({ "--preset", "sheen", "--save-state", path ("sheen.state"), path ("in.wav"), path ("a.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("Freq 10.00 kHz, Amount 30%, Mix 25%")) << result.output;

    // A state saved after the preset carries the program and its values.
    result = run ({ "--state", path ("sheen.state"), path ("in.wav"), path ("b.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("Freq 10.00 kHz, Amount 30%, Mix 25%")) << result.output;

    WavData a, b;
    ASSERT_TRUE (readFloatWav (path ("a.wav").toStdString(), a));
    ASSERT_TRUE (readFloatWav (path ("b.wav").toStdString(), b));
    // Loading the saved state must render exactly what the preset render produced.
    EXPECT_EQ (a.channels, b.channels);
}

TEST_F (RenderTool, OtherFormatsAndTheSpectrumPicture)
{
    // 48000 frames of mono audio at 44100 Hz.
    writeInput ("in.wav", 1, 48000);
    const auto result = run ({ "--bits", "24", "--spectrum", path ("spectrum.png"), path ("in.wav"), path ("out24.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto picture = juce::ImageFileFormat::loadFrom (juce::File (path ("spectrum.png")));
    EXPECT_EQ (picture.getWidth(), 960);
    // Three bytes a sample, plus JUCE's header chunks.
    const auto size = juce::File (path ("out24.wav")).getSize();
    // 48000 three-byte samples need at least 144044 bytes with a 44-byte header. Staying below
    // 192000 rules out four bytes a sample.
    EXPECT_GE (size, 44 + 48000 * 3);
    EXPECT_LT (size, 48000 * 4);
}

TEST_F (RenderTool, ListShowsIdentityParametersAndPrograms)
{
    const auto result = run ({ "--list" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    // Each text must appear somewhere in the listing. Their order and layout are not checked.
    for (const auto* text : { "QEL GLIMRA 0.1.0 by QEL Audio", "Freq", "3.00 kHz", "Amount", "40%", "Mix", "35%", "Aggressive", "Subtle" })
        EXPECT_TRUE (result.output.contains (text)) << text << " missing from\n" << result.output;
}

TEST_F (RenderTool, BadInputGetsOneClearErrorAndNoOutputFile)
{
    writeInput ("in.wav", 2, 1000);
    writeInput ("three.wav", 3, 1000);
    juce::File (path ("garbage.wav")).replaceWithText ("not audio");
    juce::File (path ("existing.wav")).replaceWithText ("keep me");

    struct Case { juce::StringArray args; const char* message; const char* output; };

    // An empty message marks the one case that must succeed. A null output means the output file
    // is not checked for absence here, because it is the input itself, sits in a missing folder or
    // is absent from the command.
    const Case cases[] {
        { { path ("missing.wav"), path ("out.wav") }, "no such file", "out.wav" },
        { { path ("garbage.wav"), path ("out.wav") }, "cannot read", "out.wav" },
        { { path ("three.wav"), path ("out.wav") }, "3 channels", "out.wav" },
        { { "--loud", path ("in.wav"), path ("out.wav") }, "unknown option --loud", "out.wav" },
        { { "--preset", "Shiny", path ("in.wav"), path ("out.wav") }, "unknown preset 'Shiny'", "out.wav" },
        { { "--preset", "6", path ("in.wav"), path ("out.wav") }, "unknown preset '6'", "out.wav" },
        { { "--freq", "99999", path ("in.wav"), path ("out.wav") }, "out of range", "out.wav" },
        { { "--amount", "-1", path ("in.wav"), path ("out.wav") }, "out of range", "out.wav" },
        { { "--mix", "lots", path ("in.wav"), path ("out.wav") }, "wants a number", "out.wav" },
        { { "--block", "0", path ("in.wav"), path ("out.wav") }, "--block", "out.wav" },
        { { "--bits", "8", path ("in.wav"), path ("out.wav") }, "--bits", "out.wav" },
        { { "--state", path ("garbage.wav"), path ("in.wav"), path ("out.wav") }, "", nullptr },
        { { path ("in.wav"), path ("in.wav") }, "overwrite the input", nullptr },
        { { path ("in.wav"), path ("no-such-folder/out.wav") }, "no such folder", nullptr },
        { { path ("in.wav") }, "an input and an output", nullptr },
        { { "--plugin", path ("nothing.vst3"), path ("in.wav"), path ("existing.wav") }, "no plug-in at", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));

        // A state block that is not ours is ignored, as a host ignores it: not an error.
        const auto ignoredState = juce::String (c.message).isEmpty();
        // Cases that bring their own --plugin get no second one from run, since contains compares
        // whole arguments.
        const auto result = run (c.args, ! c.args.contains ("--plugin"));

        if (ignoredState)
        {
            EXPECT_EQ (result.exitCode, 0) << result.output;
            continue;
        }

        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.output.startsWith ("glimra-render: error: ")) << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        // Trimming first allows a trailing newline, while any newline inside means more than one
        // line was printed.
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << "one line: " << result.output;

        if (c.output != nullptr)
            EXPECT_FALSE (juce::File (path (c.output)).exists());
    }

    // Nothing half-written is left behind, and what was there is untouched.
    EXPECT_EQ (juce::File (path ("existing.wav")).loadFileAsString(), "keep me");
    // The wildcard catches any name containing .partial in the test folder.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.partial*").size(), 0);
}

TEST_F (RenderTool, BatchRendersAFolderAndNamesTheFileThatFails)
{
    juce::File (path ("in")).createDirectory();
    juce::File (path ("out")).createDirectory();
    const WavData inputs[] { writeInput ("in/a.wav", 2), writeInput ("in/b.wav", 1, 7000), writeInput ("in/c.wav", 2, 30000) };
    juce::File (path ("in/bad.wav")).replaceWithText ("not audio");

    // Two parallel jobs over a folder holding three good files and one unreadable one. One failed
    // file gives exit code 1 with a summary of the count.
    const auto result = run ({ "--jobs", "2", "--preset", "Presence", path ("in"), path ("out") });
    EXPECT_EQ (result.exitCode, 1) << result.output;
    EXPECT_TRUE (result.output.contains ("glimra-render: error: bad.wav: cannot read")) << result.output;
    EXPECT_TRUE (result.output.contains ("3 of 4 files rendered, 1 failed")) << result.output;

    // Every good file is rendered under its own name, exactly as on its own.
    const char* names[] { "a.wav", "b.wav", "c.wav" };

    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (names[i]);
        EXPECT_TRUE (result.output.contains (names[i]));
        WavData rendered;
        ASSERT_TRUE (readFloatWav (path ("out/" + juce::String (names[i])).toStdString(), rendered));
        // Presence is expected to equal program 1, and with no --block the tool must match a
        // 512-frame render of that file alone.
        EXPECT_EQ (rendered.channels, processInProcess (inputs[i], 512, [] (GlimraProcessor& p) { p.setCurrentProgram (1); }).channels);
    }

    EXPECT_FALSE (juce::File (path ("out/bad.wav")).exists());
    // Exactly the three rendered files may appear in the output folder, ignoring hidden ones.
    EXPECT_EQ (juce::File (path ("out")).getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 3);
    EXPECT_EQ (juce::File (path ("out")).findChildFiles (juce::File::findFiles, false, "*.partial*").size(), 0);

    // Files named one by one; all good, so success.
    const auto named = run ({ path ("in/a.wav"), path ("in/b.wav"), path ("out") });
    EXPECT_EQ (named.exitCode, 0) << named.output;
    EXPECT_TRUE (named.output.contains ("2 of 2 files rendered")) << named.output;
}

TEST_F (RenderTool, BatchesThatCannotWorkAreRefusedBeforeAnyRender)
{
    writeInput ("a.wav", 2, 1000);
    juce::File (path ("other")).createDirectory();
    juce::File (path ("out")).createDirectory();
    writeInput ("other/a.wav", 2, 1000);

    struct Case { juce::StringArray args; const char* message; };

    // Each case is an impossible batch: the output folder is missing, an output would replace its
    // own input, two inputs named a.wav would land on the same output, or --spectrum is given with
    // several inputs.
    const Case cases[] {
        { { path ("a.wav"), path ("a.wav"), path ("missing") }, "does not exist" },
        { { path ("a.wav"), path ("other/a.wav"), path ("other") }, "overwrite the input" },
        { { path ("a.wav"), path ("other"), path ("out") }, "would both be written" },
        { { "--spectrum", path ("s.png"), path ("a.wav"), path ("other/a.wav"), path ("other") }, "single input" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto result = run (c.args);
        // Exit code 2 for a batch refused before any render, unlike the 1 for a render that
        // failed.
        EXPECT_EQ (result.exitCode, 2);
        EXPECT_TRUE (result.output.startsWith ("glimra-render: error: ")) << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
    }
}

TEST_F (RenderTool, IntegerOutputThatWouldClipSaysHowMuch)
{
    // At level 0.95 the Aggressive preset is expected to push peaks above full scale.
    writeInput ("loud.wav", 2, 20000, 0.95f);

    auto result = run ({ "--preset", "Aggressive", "--bits", "16", path ("loud.wav"), path ("out16.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("glimra-render: warning: out16.wav: ")) << result.output;
    // The warning must give the output peak in positive dBFS. The exact figure is not checked.
    EXPECT_TRUE (result.output.contains ("clipped at 16-bit (output peak +")) << result.output;

    // Float output keeps the overs: nothing to warn about.
    result = run ({ "--preset", "Aggressive", path ("loud.wav"), path ("out32.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_FALSE (result.output.contains ("clipped")) << result.output;
}

TEST_F (RenderTool, AHeaderClaimingHoursRendersTheAudioPresentInLittleMemory)
{
    // A data chunk whose size field claims three hours; 9000 frames are there.
    const auto input = writeInput ("damaged.wav", 2, 9000);
    {
        juce::FileOutputStream out ((juce::File (path ("damaged.wav"))));
        ASSERT_TRUE (out.setPosition (40));
        // 3 h × 3600 × 44100 frames × 8 bytes a stereo float frame is 3,810,240,000 bytes, which
        // still fits in 32 bits.
        out.writeInt ((int) (3u * 3600u * 44100u * 8u));
    }

    // The tool loads JUCE and the plug-in in far less; reading what the header claims would need 3.8 GB.
    const auto result = run ({ path ("damaged.wav"), path ("out.wav") }, true, 1024);
    ASSERT_EQ (result.exitCode, 0) << result.output;
    // 9000 frames at 44100 Hz is about 0.204 s, printed as 0.2 s.
    EXPECT_TRUE (result.output.contains ("warning: damaged.wav is damaged or cut short: its header declares 3:00:00.0 of audio "
                                         "but the file holds 0.2 s")) << result.output;

    WavData rendered;
    ASSERT_TRUE (readFloatWav (path ("out.wav").toStdString(), rendered));
    EXPECT_EQ (rendered.channels, processInProcess (input, 512, [] (GlimraProcessor&) {}).channels);

    // A header with no audio behind it at all is an error, and leaves no file.
    juce::MemoryBlock header;
    ASSERT_TRUE (juce::File (path ("damaged.wav")).loadFileAsData (header));
    // Keeps only the 44 header bytes, so the header still claims three hours but no samples
    // follow.
    juce::File (path ("header-only.wav")).replaceWithData (header.getData(), 44);

    const auto empty = run ({ path ("header-only.wav"), path ("none.wav") });
    // Exit code 1, as for a render that failed.
    EXPECT_EQ (empty.exitCode, 1);
    EXPECT_TRUE (empty.output.contains ("glimra-render: error: header-only.wav is damaged: its header declares 3:00:00.0 of audio "
                                        "but the file holds none")) << empty.output;
    EXPECT_FALSE (juce::File (path ("none.wav")).exists());
}

TEST_F (RenderTool, TheLv2RendersSampleForSampleAsTheVst3)
{
    const juce::StringArray settings[] {
        {},
        { "--preset", "4" },
        { "--preset", "Sheen", "--mix", "60" },
        { "--freq", "7000", "--amount", "80", "--block", "100" },
        { "--preset", "Subtle", "--bypass" },
    };

    for (const auto channels : { 1, 2 })
    {
        // One input per channel count, shared by all five settings.
        const auto input = writeInput ("in.wav", channels, 30000);

        for (const auto& options : settings)
        {
            SCOPED_TRACE (juce::String (channels) + " channel(s), " + options.joinIntoString (" "));
            WavData rendered[2];
            const juce::String bundles[] { GLIMRA_BUNDLE_PATH, GLIMRA_LV2_BUNDLE_PATH };

            for (int i = 0; i < 2; ++i)
            {
                auto args = options;
                args.addArray ({ "--plugin", bundles[i], path ("in.wav"), path ("out.wav") });
                // The bundle is passed explicitly, so run must not add its own.
                const auto result = run (args, false);
                ASSERT_EQ (result.exitCode, 0) << result.output;
                ASSERT_TRUE (readFloatWav (path ("out.wav").toStdString(), rendered[i]));
            }

            // The LV2 build must produce exactly the VST3 build's samples.
            EXPECT_EQ (rendered[1].channels, rendered[0].channels);

            // Unless bypassed, the output must differ from the input, which shows the plug-in
            // really processed the audio in both builds.
            if (! options.contains ("--bypass"))
                EXPECT_NE (rendered[1].channels, input.channels);
        }
    }
}
