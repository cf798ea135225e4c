// glimra-render, run as a user runs it, on the built bundle.

#include "support/InputFixtures.h"
#include "support/ProcessorFixture.h"
#include "support/WavFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;

namespace
{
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
            // createTempFile gives an unused name, and the folder is created under it, so each
            // test starts empty.
            folder = juce::File::createTempFile ("glimra-render-test");
            folder.createDirectory();
        }

        // Removes every file the test made, including left-over temporaries, so tests cannot see
        // each other's outputs.
        ~RenderTool() override { folder.deleteRecursively(); }

        /** Runs the tool; with a memory limit, under that much address space (in MB);
            with a wrapper, as that command's last arguments (timeout, prlimit).
        */
        ToolRun run (juce::StringArray args, bool withPlugin = true, int memoryLimitMb = 0, juce::StringArray wrapper = {})
        {
            // The tool becomes the first argument, then the optional wrapper is placed in front.
            // With memoryLimitMb 1024 and a timeout wrapper the final command is "prlimit
            // --as=1073741824 -- env HOME=… timeout … tool args… --plugin bundle".
            args.insert (0, GLIMRA_RENDER_PATH);
            wrapper.addArray (args);
            args = wrapper;

            // Copies of the plug-in installed under ~/.lv2 stay out of the way.
            args.insert (0, "HOME=" + folder.getChildFile ("home").getFullPathName());
            // env sets HOME for the tool and anything the wrapper runs, without changing the test
            // process's own environment.
            args.insert (0, "env");

            if (memoryLimitMb > 0)
            {
                // The limit is shifted as a 64-bit value, since 4096 << 20 would overflow a 32-bit
                // int. 1024 MB gives 1073741824 bytes.
                juce::StringArray limited { "prlimit", "--as=" + juce::String ((juce::int64) memoryLimitMb << 20), "--" };
                limited.addArray (args);
                args = limited;
            }

            // --plugin goes after the input and output paths, so the tool must accept options
            // after positional arguments.
            if (withPlugin)
                args.addArray ({ "--plugin", GLIMRA_BUNDLE_PATH });

            return start (args);
        }

        // Static, so tests can launch any command, such as sh -c, without run()'s env and --plugin
        // additions.
        static ToolRun start (const juce::StringArray& args)
        {
            juce::ChildProcess process;
            // stdout and stderr are read together, so warnings and errors appear in one string in
            // the order written.
            EXPECT_TRUE (process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
            ToolRun result;
            // Output is read to the end before waiting, so a child that writes a lot does not
            // stall on a full pipe.
            result.output = process.readAllProcessOutput();
            // Waits at most 60 s. A run still going after that fails here, and the exit code read
            // next is then meaningless.
            EXPECT_TRUE (process.waitForProcessToFinish (60000));
            // With timeout --preserve-status in front, a child killed by a signal shows here as
            // 128 plus the signal number.
            result.exitCode = (int) process.getExitCode();
            return result;
        }

        /** Reads a float WAV the tool wrote, failing the test when it cannot. */
        WavData readOutput (const juce::String& name)
        {
            WavData wav;
            // A failed read still returns, with wav empty, so the comparison that follows also
            // fails instead of crashing.
            EXPECT_TRUE (readFloatWav (path (name).toStdString(), wav)) << name.toStdString();
            return wav;
        }

        // Built through juce::File, so the result is a tidied absolute path. Tests that need exact
        // bytes or a literal ".." build strings themselves.
        juce::String path (const juce::String& name) const { return folder.getChildFile (name).getFullPathName(); }

        /** Writes a test signal and returns it. */
        WavData writeInput (const juce::String& name, int channels, int frames = 20000, float level = 0.5f)
        {
            WavData wav;
            // All generated inputs are 44.1 kHz, so no case involves resampling.
            wav.sampleRate = 44100;
            wav.channels = makeSignal (channels, frames, 44100.0, 7, level);
            EXPECT_TRUE (writeFloatWav (path (name).toStdString(), wav));
            return wav;
        }

        /** What the plug-in does to the input in-process, with the tool's host sequence. */
        static WavData processInProcess (const WavData& input, int blockSize, const std::function<void (GlimraProcessor&)>& setUp)
        {
            // The processor is prepared with the input's channel count, rate and block size, which
            // must match what the tool uses.
            const auto channels = (int) input.channels.size();
            auto processor = makePrepared (channels, input.sampleRate, blockSize);
            setUp (*processor);

            // Settings reach the audio side, then the render starts from rest.
            Channels silence ((size_t) channels, std::vector<float> (64, 0.0f));
            // One 64-frame block of silence lets the settings made in setUp reach the audio
            // thread.
            processSection (*processor, silence, 0, 64);
            // Releasing and preparing again resets the processing state, so the render starts from
            // rest with the new settings, as the tool's does.
            processor->releaseResources();
            processor->prepareToPlay (input.sampleRate, blockSize);

            // The input is copied and processed in place, block by block, in output.
            auto output = input;
            const auto frames = (int) input.channels[0].size();

            // The last block holds what is left, for example 20000 − 19968 = 32 frames with block
            // 512.
            for (int start = 0; start < frames; start += blockSize)
                processSection (*processor, output.channels, start, std::min (blockSize, frames - start));

            return output;
        }

        // The temporary test folder all paths point into; it is made by the constructor and
        // removed by the destructor.
        juce::File folder;
    };
}

// Each case runs the tool with some options and compares its WAV output with processInProcess fed
// the same input, block size and equivalent settings. For example, "--preset 2" must equal
// setCurrentProgram (1), since presets are counted from one and programs from zero.
TEST_F (RenderTool, RendersExactlyWhatThePluginDoesInProcess)
{
    // One comparison case: the channel count of the input, the block size passed as --block, the
    // tool options, and the in-process calls that should give the same plug-in state.
    struct Case
    {
        int channels;
        int block;
        juce::StringArray options;
        std::function<void (GlimraProcessor&)> setUp;
    };

    // Preset names are matched without regard to case ("air" selects program 0) and numbers count
    // from one ("2" is program 1). The last case sets bypass, which the tool's report must show as
    // "none (bypassed)".
    const Case cases[] {
        { 2, 512, {}, [] (GlimraProcessor&) {} },
        { 1, 100, { "--preset", "Aggressive" }, [] (GlimraProcessor& p)
          { p.setCurrentProgram (3); } },
        { 2, 256, { "--preset", "air" }, [] (GlimraProcessor& p)
          { p.setCurrentProgram (0); } }, // already current
        { 2, 333, { "--preset", "2", "--freq", "4500", "--mix", "80" }, [] (GlimraProcessor& p)
          { p.setCurrentProgram (1); setPlain (p, "freq", 4500.0f); setPlain (p, "mix", 80.0f); } },
        { 2, 64, { "--amount", "100", "--bypass" }, [] (GlimraProcessor& p)
          { setPlain (p, "amount", 100.0f); setPlain (p, "bypass", 1.0f); } },
    };

    // in.wav and out.wav are rewritten on every pass, so each case reads only its own render.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options.joinIntoString (" "));
        const auto input = writeInput ("in.wav", c.channels);

        auto args = c.options;
        // A --block of 333 leaves a short last block: 20000 frames are 60 blocks of 333 (19980
        // frames) and one of 20, so the tool and processInProcess must both handle a partial final
        // block the same way.
        args.addArray ({ "--block", juce::String (c.block), path ("in.wav"), path ("out.wav") });
        const auto result = run (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.contains ("dBFS")) << result.output;
        // The bypass report line must appear exactly when --bypass was given, and never otherwise.
        EXPECT_EQ (result.output.contains ("added above 3.00 kHz: none (bypassed)"), c.options.contains ("--bypass")) << result.output;

        WavData rendered;
        ASSERT_TRUE (readFloatWav (path ("out.wav").toStdString(), rendered));
        EXPECT_EQ (rendered.sampleRate, 44100);
        // The WAV is float, so exact equality holds only if the tool's host sequence matches
        // processInProcess sample for sample.
        EXPECT_EQ (rendered.channels, processInProcess (input, c.block, c.setUp).channels);
    }
}

// A preset chosen on the command line and saved with --save-state must reproduce the same
// parameter report and the same audio when loaded back with --state.
TEST_F (RenderTool, PresetAndStateRoundTrip)
{
    // Only the file is needed here; the returned signal is not.
    writeInput ("in.wav", 2);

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
    // The two renders must match exactly, so the saved state carries everything that affects the
    // sound.
    EXPECT_EQ (a.channels, b.channels);
}

// --bits 24 must write three bytes per sample, and --spectrum must write a picture JUCE can load.
TEST_F (RenderTool, OtherFormatsAndTheSpectrumPicture)
{
    writeInput ("in.wav", 1, 48000);
    const auto result = run ({ "--bits", "24", "--spectrum", path ("spectrum.png"), path ("in.wav"), path ("out24.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto picture = juce::ImageFileFormat::loadFrom (juce::File (path ("spectrum.png")));
    // The test takes 960 pixels as the spectrum picture's fixed width.
    EXPECT_EQ (picture.getWidth(), 960);
    // Three bytes a sample, plus JUCE's header chunks.
    const auto size = juce::File (path ("out24.wav")).getSize();
    // 48000 mono frames at three bytes make 144000 bytes, plus at least a 44-byte header. The
    // upper bound of 192000, what four-byte samples would need, rules out a 32-bit file.
    EXPECT_GE (size, 44 + 48000 * 3);
    EXPECT_LT (size, 48000 * 4);
}

// --list alone needs no input or output file and must print the plug-in's identity, each parameter
// with its default, and the program names.
TEST_F (RenderTool, ListShowsIdentityParametersAndPrograms)
{
    const auto result = run ({ "--list" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    for (const auto* text : { "QEL GLIMRA 0.2.0 by QEL Audio", "Freq", "3.00 kHz", "Amount", "40%", "Mix", "35%", "Aggressive", "Subtle" })
        EXPECT_TRUE (result.output.contains (text)) << text << " missing from\n"
                                                    << result.output;
}

// Each of the three bundles is loaded with withPlugin false, so --plugin comes only from the case
// and is never given twice.
TEST_F (RenderTool, EveryFormatListsOneBypassAndTheProgramsAsPresetNumbersReadThem)
{
    writeInput ("in.wav", 2, 9600);
    // The exact program block, indented and numbered from one, must be the same for every format.
    // This is the numbering that --preset reads.
    const juce::String programs = "programs:\n   1  Air\n   2  Presence\n   3  Sheen\n   4  Aggressive\n   5  Subtle\n";

    for (const juce::String bundle : { GLIMRA_BUNDLE_PATH, GLIMRA_LV2_BUNDLE_PATH, GLIMRA_CLAP_PATH })
    {
        SCOPED_TRACE (bundle);
        const auto list = run ({ "--plugin", bundle, "--list" }, false);
        ASSERT_EQ (list.exitCode, 0) << list.output;
        EXPECT_TRUE (list.output.contains (programs)) << list.output;
        EXPECT_TRUE (list.output.startsWith ("QEL GLIMRA ")) << list.output;
        // The identity line must have no double spaces, which catches an empty field between
        // words.
        EXPECT_FALSE (list.output.upToFirstOccurrenceOf ("\n", false, false).contains ("  ")) << list.output;

        // Only the text between "parameters:" and "programs:" is searched, so a program name
        // containing "Bypass" could not affect the count.
        const auto parameters = list.output.fromFirstOccurrenceOf ("parameters:", false, false).upToFirstOccurrenceOf ("programs:", false, false);
        // The first and last index agree only when "Bypass" occurs at most once. The next check
        // requires at least once, so together they demand exactly one bypass parameter.
        EXPECT_EQ (parameters.indexOf ("Bypass"), parameters.lastIndexOf ("Bypass")) << list.output;
        EXPECT_NE (parameters.indexOf ("Bypass"), -1) << list.output;

        // The third program listed is what --preset 3 plays.
        for (const juce::String preset : { "3", "Sheen" })
            ASSERT_EQ (run ({ "--plugin", bundle, "--preset", preset, path ("in.wav"), path ("preset-" + preset + ".wav") }, false).exitCode, 0);

        // The third listed program must be the one named Sheen, so both renders must match.
        EXPECT_EQ (readOutput ("preset-3.wav").channels, readOutput ("preset-Sheen.wav").channels);
    }
}

// Every case must fail with a non-zero exit and print one line starting with the tool's error
// prefix. Where an output name is given, the output file must not exist afterwards.
TEST_F (RenderTool, BadInputGetsOneClearErrorAndNoOutputFile)
{
    // Only 1000 frames are written, to keep the many failing runs short. three.wav exists to
    // provoke the channel-count refusal.
    writeInput ("in.wav", 2, 1000);
    writeInput ("three.wav", 3, 1000);
    juce::File (path ("garbage.wav")).replaceWithText ("not audio");
    // existing.wav stands as the output of the failed plug-in load and must keep its text.
    juce::File (path ("existing.wav")).replaceWithText ("keep me");

    // message is a substring the error line must contain. output names the file that must not
    // appear; it is nullptr where that file legitimately exists or has no meaning (the input
    // itself, a missing folder, no output, existing.wav).
    struct Case
    {
        juce::StringArray args;
        const char* message;
        const char* output;
    };

    // "--b" matches --bits, --block and --bypass, so it is ambiguous. 4294967297 is 2^32 + 1,
    // which would read as preset 1 if cut to 32 bits, so it must be reported as unknown. Empty
    // "--x=" values are refused rather than taken as empty paths.
    const Case cases[] {
        { { path ("missing.wav"), path ("out.wav") }, "no such file", "out.wav" },
        { { path ("garbage.wav"), path ("out.wav") }, "cannot read", "out.wav" },
        { { path ("three.wav"), path ("out.wav") }, "3 channels", "out.wav" },
        { { "--shiny", path ("in.wav"), path ("out.wav") }, "unknown or ambiguous option --shiny", "out.wav" },
        { { "--b", "24", path ("in.wav"), path ("out.wav") }, "ambiguous option --b", "out.wav" },
        { { path ("in.wav"), path ("out.mp3") }, "no writer for .mp3 files", "out.mp3" },
        { { "--bits", "32", path ("in.wav"), path ("out.flac") }, "FLAC holds 16 or 24-bit samples", "out.flac" },
        { { "--oversample", "3", path ("in.wav"), path ("out.wav") }, "--oversample must be 2, 4 or 8", "out.wav" },
        { { "--preset", "Shiny", path ("in.wav"), path ("out.wav") }, "unknown preset 'Shiny'", "out.wav" },
        { { "--preset", "6", path ("in.wav"), path ("out.wav") }, "unknown preset '6'", "out.wav" },
        { { "--preset", "4294967297", path ("in.wav"), path ("out.wav") }, "unknown preset '4294967297'", "out.wav" },
        { { "--preset=", path ("in.wav"), path ("out.wav") }, "--preset wants a value, not an empty one", "out.wav" },
        { { "--spectrum=", path ("in.wav"), path ("out.wav") }, "--spectrum wants a value", "out.wav" },
        { { "--save-state=", path ("in.wav"), path ("out.wav") }, "--save-state wants a value", "out.wav" },
        { { "--freq", "99999", path ("in.wav"), path ("out.wav") }, "out of range", "out.wav" },
        { { "--amount", "-1", path ("in.wav"), path ("out.wav") }, "out of range", "out.wav" },
        { { "--mix", "lots", path ("in.wav"), path ("out.wav") }, "wants a number", "out.wav" },
        { { "--block", "0", path ("in.wav"), path ("out.wav") }, "--block", "out.wav" },
        { { "--bits", "8", path ("in.wav"), path ("out.wav") }, "--bits", "out.wav" },
        { { path ("in.wav"), path ("in.wav") }, "overwrite the input", nullptr },
        { { path ("in.wav"), path ("no-such-folder/out.wav") }, "no such folder", nullptr },
        { { path ("in.wav") }, "an input and an output", nullptr },
        { { "--plugin", path ("nothing.vst3"), path ("in.wav"), path ("existing.wav") }, "no plug-in at", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        // Cases that give --plugin themselves get no second one from run().
        const auto result = run (c.args, ! c.args.contains ("--plugin"));
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.output.startsWith ("glimra-render: error: ")) << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        // Trailing whitespace is trimmed first, so only a newline inside the message fails the
        // one-line rule.
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << "one line: " << result.output;

        if (c.output != nullptr)
            EXPECT_FALSE (juce::File (path (c.output)).exists());
    }

    // Nothing half-written is left behind, and what was there is untouched.
    EXPECT_EQ (juce::File (path ("existing.wav")).loadFileAsString(), "keep me");
    // After all cases no staging file of any failed run may remain in the folder.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.partial*").size(), 0);
}

// A folder batch with one unreadable file must render the other three, name the bad one, and exit
// 1. Exit 1 here means partial failure, unlike the exit 2 of refused batches below.
TEST_F (RenderTool, BatchRendersAFolderAndNamesTheFileThatFails)
{
    juce::File (path ("in")).createDirectory();
    juce::File (path ("out")).createDirectory();
    // The inputs differ in channel count and length, so a worker reusing one plug-in instance
    // across them would show any carried state.
    const WavData inputs[] { writeInput ("in/a.wav", 2), writeInput ("in/b.wav", 1, 7000), writeInput ("in/c.wav", 2, 30000) };
    juce::File (path ("in/bad.wav")).replaceWithText ("not audio");

    // Presence is the second listed program, which is why the in-process reference below uses
    // setCurrentProgram (1).
    const auto result = run ({ "--jobs", "2", "--preset", "Presence", path ("in"), path ("out") });
    // Exit 1 reports that some files failed while the rest were written.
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
        // The default block size of 512 is used because the batch passes no --block.
        EXPECT_EQ (rendered.channels, processInProcess (inputs[i], 512, [] (GlimraProcessor& p)
                                                        { p.setCurrentProgram (1); })
                                          .channels);
    }

    EXPECT_FALSE (juce::File (path ("out/bad.wav")).exists());
    // Exactly three visible entries means bad.wav left nothing and no subfolder was made. Hidden
    // staging files are ignored here and checked on the next line.
    EXPECT_EQ (juce::File (path ("out")).getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 3);
    EXPECT_EQ (juce::File (path ("out")).findChildFiles (juce::File::findFiles, false, "*.partial*").size(), 0);

    // Files named one by one; all good, so success.
    const auto named = run ({ path ("in/a.wav"), path ("in/b.wav"), path ("out") });
    EXPECT_EQ (named.exitCode, 0) << named.output;
    EXPECT_TRUE (named.output.contains ("2 of 2 files rendered")) << named.output;
}

// Batch arguments that cannot produce a correct result are refused with exit 2 before any file is
// rendered.
TEST_F (RenderTool, BatchesThatCannotWorkAreRefusedBeforeAnyRender)
{
    writeInput ("a.wav", 2, 1000);
    juce::File (path ("other")).createDirectory();
    juce::File (path ("out")).createDirectory();
    writeInput ("other/a.wav", 2, 1000);

    struct Case
    {
        juce::StringArray args;
        const char* message;
    };

    // The cases cover a missing output folder, an output folder holding one of the inputs, two
    // inputs (a.wav and other/a.wav) that would map to the same out/a.wav, and --spectrum, which
    // takes only a single input.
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
        // Exit 2 marks a refusal made before anything was rendered, as distinct from exit 1 for a
        // failed render.
        EXPECT_EQ (result.exitCode, 2);
        EXPECT_TRUE (result.output.startsWith ("glimra-render: error: ")) << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
    }
}

// A loud input (0.95) through the Aggressive preset goes above full scale. Integer output must
// warn with the peak, while float output can hold the overs and must not warn.
TEST_F (RenderTool, IntegerOutputThatWouldClipSaysHowMuch)
{
    writeInput ("loud.wav", 2, 20000, 0.95f);

    auto result = run ({ "--preset", "Aggressive", "--bits", "16", path ("loud.wav"), path ("out16.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("glimra-render: warning: out16.wav: ")) << result.output;
    EXPECT_TRUE (result.output.contains ("clipped at 16-bit (output peak +")) << result.output;

    // Float output keeps the overs: nothing to warn about.
    result = run ({ "--preset", "Aggressive", path ("loud.wav"), path ("out32.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_FALSE (result.output.contains ("clipped")) << result.output;
}

// A WAV whose data size field claims far more audio than the file holds must be rendered from what
// is there, within a 1 GB address-space limit, with a warning giving both durations.
TEST_F (RenderTool, AHeaderClaimingHoursRendersTheAudioPresentInLittleMemory)
{
    // A data chunk whose size field claims three hours; 9000 frames are there.
    const auto input = writeInput ("damaged.wav", 2, 9000);
    {
        juce::FileOutputStream out ((juce::File (path ("damaged.wav"))));
        // Byte 40 is treated as the data chunk's size field, as in a 44-byte canonical header. The
        // header-only copy below relies on the same layout.
        ASSERT_TRUE (out.setPosition (40));
        // 3 × 3600 × 44100 frames × 8 bytes (two float channels) is 3,810,240,000, which is above
        // INT_MAX. The cast keeps the 32-bit pattern, so the file reads back as that unsigned
        // size, ten thousand eight hundred seconds. 9000 frames at 44.1 kHz are the 0.2 s in the
        // warning.
        out.writeInt ((int) (3u * 3600u * 44100u * 8u));
    }

    // The tool loads JUCE and the plug-in in far less; reading what the header claims would need 3.8 GB.
    const auto result = run ({ path ("damaged.wav"), path ("out.wav") }, true, 1024);
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("warning: damaged.wav is damaged or cut short: its header declares 3:00:00.0 of audio "
                                         "but the file holds 0.2 s"))
        << result.output;

    WavData rendered;
    ASSERT_TRUE (readFloatWav (path ("out.wav").toStdString(), rendered));
    EXPECT_EQ (rendered.channels, processInProcess (input, 512, [] (GlimraProcessor&) {}).channels);

    // A header with no audio behind it at all is an error, and leaves no file.
    juce::MemoryBlock header;
    ASSERT_TRUE (juce::File (path ("damaged.wav")).loadFileAsData (header));
    // Only the first 44 bytes are kept, leaving the header with its inflated size and no samples
    // at all.
    juce::File (path ("header-only.wav")).replaceWithData (header.getData(), 44);

    const auto empty = run ({ path ("header-only.wav"), path ("none.wav") });
    // A file with no audio is an error (exit 1) rather than a warning.
    EXPECT_EQ (empty.exitCode, 1);
    EXPECT_TRUE (empty.output.contains ("glimra-render: error: header-only.wav is damaged: its header declares 3:00:00.0 of audio "
                                        "but the file holds none"))
        << empty.output;
    EXPECT_FALSE (juce::File (path ("none.wav")).exists());
}

// For each channel count and setting, the LV2 and CLAP builds must write files identical to the
// VST3's, and unless bypassed the output must differ from the input.
TEST_F (RenderTool, TheLv2AndTheClapRenderSampleForSampleAsTheVst3)
{
    // The settings cover no options, every program by number, a preset with an override, explicit
    // parameters with an odd block size, and bypass.
    const juce::StringArray settings[] {
        {},
        { "--preset", "1" },
        { "--preset", "2" },
        { "--preset", "3" },
        { "--preset", "4" },
        { "--preset", "5" },
        { "--preset", "Sheen", "--mix", "60" },
        { "--freq", "7000", "--amount", "80", "--block", "100" },
        { "--preset", "Subtle", "--bypass" },
    };

    for (const auto channels : { 1, 2 })
    {
        const auto input = writeInput ("in.wav", channels, 30000);

        for (const auto& options : settings)
        {
            SCOPED_TRACE (juce::String (channels) + " channel(s), " + options.joinIntoString (" "));
            // Index 0 is the VST3 render, 1 the LV2 and 2 the CLAP, matching the bundles array.
            WavData rendered[3];
            const juce::String bundles[] { GLIMRA_BUNDLE_PATH, GLIMRA_LV2_BUNDLE_PATH, GLIMRA_CLAP_PATH };

            for (int i = 0; i < 3; ++i)
            {
                auto args = options;
                args.addArray ({ "--plugin", bundles[i], path ("in.wav"), path ("out.wav") });
                const auto result = run (args, false);
                ASSERT_EQ (result.exitCode, 0) << result.output;
                ASSERT_TRUE (readFloatWav (path ("out.wav").toStdString(), rendered[i]));
            }

            EXPECT_EQ (rendered[1].channels, rendered[0].channels) << "LV2";
            EXPECT_EQ (rendered[2].channels, rendered[0].channels) << "CLAP";

            if (! options.contains ("--bypass"))
                EXPECT_NE (rendered[0].channels, input.channels);
        }
    }
}

// A single-worker batch must reuse one plug-in instance while the channel count stays the same,
// and make a new one when it changes. Each file's output must still equal a render of that file
// alone.
TEST_F (RenderTool, ABatchWorkerKeepsItsPluginAndEachFileSoundsAsIfRenderedAlone)
{
    // One worker: the stereo files after the first reuse its instance, the
    // mono one needs an instance of its own, and the stereo one after it another.
    juce::File (path ("in")).createDirectory();
    // The levels differ (0.95, 0.2, 0.6) so that state carried from a loud file into a quiet one
    // would change the quiet file's output. e.wav's 700 frames are shorter than one block.
    writeInput ("in/a.wav", 2, 30000, 0.95f);
    writeInput ("in/b.wav", 2, 9000, 0.2f);
    writeInput ("in/c.wav", 1, 12000);
    writeInput ("in/d.wav", 2, 20000);
    writeInput ("in/e.wav", 2, 700, 0.6f);

    for (const juce::String bundle : { GLIMRA_BUNDLE_PATH, GLIMRA_LV2_BUNDLE_PATH })
    {
        SCOPED_TRACE (bundle);
        // The output folder is emptied per bundle, so the second bundle's batch does not meet the
        // first bundle's files.
        juce::File (path ("out")).deleteRecursively();
        juce::File (path ("out")).createDirectory();

        const auto batch = run ({ "--plugin", bundle, "--jobs", "1", "--preset", "Aggressive", "--amount", "90",
                                  path ("in"), path ("out") },
                                false);
        ASSERT_EQ (batch.exitCode, 0) << batch.output;
        EXPECT_TRUE (batch.output.contains ("5 of 5 files rendered")) << batch.output;
        // Three instances follow from a and b sharing one, c (mono) needing another, and d needing
        // a third, since the mono instance is not kept for stereo. e reuses d's instance.
        EXPECT_TRUE (batch.output.contains (", 3 plug-in instances")) << batch.output;

        for (const auto* name : { "a.wav", "b.wav", "c.wav", "d.wav", "e.wav" })
        {
            SCOPED_TRACE (name);
            // Each single-file render overwrites alone.wav, so it is read straight after.
            const auto alone = run ({ "--plugin", bundle, "--preset", "Aggressive", "--amount", "90",
                                      path ("in/" + juce::String (name)), path ("alone.wav") },
                                    false);
            ASSERT_EQ (alone.exitCode, 0) << alone.output;
            EXPECT_EQ (readOutput ("out/" + juce::String (name)).channels, readOutput ("alone.wav").channels);
        }
    }
}

// A batch must rebuild the input tree under the output folder. With --skip-existing it renders
// only the outputs that are missing and leaves the present ones untouched.
TEST_F (RenderTool, FoldersAreMirroredAndSkipExistingPicksUpWhereARunStopped)
{
    for (const auto* folderName : { "in", "in/drums", "in/drums/toms", "out" })
        juce::File (path (folderName)).createDirectory();

    writeInput ("in/top.wav", 2, 4000);
    writeInput ("in/drums/kick.wav", 1, 4000);
    writeInput ("in/drums/toms/low.wav", 2, 4000);
    // The leftover file starts with a dot, so it must not be taken as an input. The recursive
    // count of three output files below proves it was not.
    juce::File (path ("in/drums/.kick.wav.partial-unmatched.wav")).replaceWithText ("what a killed run left");

    auto result = run ({ path ("in"), path ("out") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("drums/toms/low.wav")) << result.output;

    for (const auto* name : { "out/top.wav", "out/drums/kick.wav", "out/drums/toms/low.wav" })
        EXPECT_TRUE (juce::File (path (name)).existsAsFile()) << name;

    EXPECT_EQ (juce::File (path ("out")).findChildFiles (juce::File::findFiles, true).size(), 3);

    // A run that stopped after two files: the third is rendered, the others left alone.
    juce::File (path ("out/top.wav")).replaceWithText ("rendered before");
    juce::File (path ("out/drums/toms/low.wav")).deleteFile();

    result = run ({ "--skip-existing", path ("in"), path ("out") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    // low.wav was deleted, so it is the one rendered; top.wav and kick.wav are skipped.
    EXPECT_TRUE (result.output.contains ("1 of 1 files rendered, 2 skipped (already there)")) << result.output;
    EXPECT_EQ (juce::File (path ("out/top.wav")).loadFileAsString(), "rendered before");
    EXPECT_TRUE (juce::File (path ("out/drums/toms/low.wav")).existsAsFile());
}

// When a long render is stopped, the output's name must never hold a partial file. Stops by
// SIGINT, SIGTERM and a file size limit must also clean up the temporary file, and only SIGKILL
// may leave one.
TEST_F (RenderTool, AnInterruptedRenderLeavesNoFileUnderTheOutputsName)
{
    // Three minutes at 48 kHz, oversampled and measured, take long enough (some 4 s) to be caught in the middle.
    WavData input;
    // 180 s × 48000 frames is 8,640,000 frames per channel. With --oversample 8 and --loudness
    // this runs long enough for the 1.5 s signals to arrive mid-render.
    input.channels = makeSignal (2, 180 * 48000, 48000.0, 3, 0.5f);
    ASSERT_TRUE (writeFloatWav (path ("long.wav").toStdString(), input));

    struct Case
    {
        const char* name;
        juce::StringArray wrapper;
        int exitCode;
        const char* message;
        bool partialRemains;
    };

    // With --preserve-status, timeout exits with the child's status, and a child killed by a
    // signal gives 128 plus its number: 130 for INT, 143 for TERM, 137 for KILL. A 3,000,000-byte
    // size limit is far below the roughly 69 MB the float stereo output needs, so writing fails.
    const Case cases[] {
        { "Ctrl-C", { "timeout", "--foreground", "--preserve-status", "-s", "INT", "1.5" }, 130, "interrupted; out.wav not written", false },
        { "SIGTERM", { "timeout", "--foreground", "--preserve-status", "-s", "TERM", "1.5" }, 143, "interrupted; out.wav not written", false },
        { "disk full (a file size limit)", { "prlimit", "--fsize=3000000", "--" }, 1, "cannot write", false },
        // Killed outright, a hidden temporary file stays behind, never the output.
        { "SIGKILL", { "timeout", "--foreground", "--preserve-status", "-s", "KILL", "1.5" }, 137, "", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The output is removed per case, so an existing out.wav could only come from this run.
        juce::File (path ("out.wav")).deleteFile();

        const auto result = run ({ "--oversample", "8", "--loudness", path ("long.wav"), path ("out.wav") }, true, 0, c.wrapper);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        EXPECT_FALSE (juce::File (path ("out.wav")).exists());

        const auto partials = folder.findChildFiles (juce::File::findFiles, false, ".glimra-*.partial");
        EXPECT_EQ (partials.size(), c.partialRemains ? 1 : 0);

        // The temporary left by SIGKILL is deleted so the next case's count starts at zero.
        for (const auto& partial : partials)
            partial.deleteFile();
    }
}

// The shell pipeline from the tool's documentation must work as written under GNU parallel. The
// run finds the plug-in through the VST3 folder in the test's HOME and the tool through PATH.
TEST_F (RenderTool, GnuParallelRunsTheReadmesCommandOverAFolderTree)
{
    // The test is skipped, not failed, on machines without GNU parallel.
    if (juce::File ("/usr/bin/parallel").existsAsFile() == false)
        GTEST_SKIP() << "GNU parallel is not installed (scripts/test.sh installs it)";

    // The installed plug-in where the tool looks for it, in the test's own home.
    const auto home = juce::File (path ("home"));
    ASSERT_TRUE (home.getChildFile (".vst3").createDirectory());
    // The bundle is copied under ~/.vst3 in the fake home, so the command needs no --plugin.
    ASSERT_TRUE (juce::File (GLIMRA_BUNDLE_PATH).copyDirectoryTo (home.getChildFile (".vst3/QEL GLIMRA.vst3")));

    for (const auto* folderName : { "takes", "takes/day1", "takes/day2/room" })
        juce::File (path (folderName)).createDirectory();

    const WavData inputs[] { writeInput ("takes/a.wav", 2, 5000), writeInput ("takes/day1/b.wav", 1, 5000),
                             writeInput ("takes/day2/room/c.wav", 2, 5000) };

    // As docs/render-tool.md shows it.
    const juce::String command = "cd takes && find . -name '*.wav' | parallel "
                                 "'mkdir -p ../rendered/{//} && glimra-render --skip-existing --preset Air {} ../rendered/{.}.wav'";

    // start() is used directly because the command is a shell line, not the tool. PATH puts the
    // built tool's folder first so the bare name resolves to it.
    const auto shell = [&]
    {
        return start ({ "env", "HOME=" + home.getFullPathName(),
                        "PATH=" + juce::File (GLIMRA_RENDER_PATH).getParentDirectory().getFullPathName() + ":/usr/bin:/bin",
                        "sh", "-c", "cd '" + folder.getFullPathName() + "' && " + command });
    };

    auto result = shell();
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const char* names[] { "a.wav", "day1/b.wav", "day2/room/c.wav" };

    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (names[i]);
        // No --block and preset Air (program 0) mean the reference uses a block size of 512 and
        // setCurrentProgram (0).
        EXPECT_EQ (readOutput ("rendered/" + juce::String (names[i])).channels,
                   processInProcess (inputs[i], 512, [] (GlimraProcessor& p)
                                     { p.setCurrentProgram (0); })
                       .channels);
    }

    // Run again: every output is there, so nothing is rendered twice.
    result = shell();
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto lines = juce::StringArray::fromLines (result.output.trim());
    // Each of the three parallel jobs must print exactly one line, its skip notice, and nothing
    // else.
    EXPECT_EQ (lines.size(), 3) << result.output;

    for (const auto& line : lines)
        EXPECT_TRUE (line.endsWith (": skipped, already there")) << line;
}

namespace
{
    /** Power of one frequency over a whole number of its periods (Goertzel). */
    double powerAt (const std::vector<float>& x, size_t start, size_t length, double hz, double rate)
    {
        // Goertzel recurrence with coefficient 2cos(2πf/rate). After the loop, s1² + s2² −
        // coefficient·s1·s2 is the squared magnitude at f. It is exact for the bin only when the
        // length holds a whole number of periods, which 48000 samples at 48 kHz give every
        // whole-kHz frequency.
        const auto coefficient = 2.0 * std::cos (2.0 * M_PI * hz / rate);
        double s1 = 0.0, s2 = 0.0;

        // The caller must supply at least start + length samples: aliasesDb reads up to index
        // 52800, and the tones have 60000.
        for (size_t i = start; i < start + length; ++i)
        {
            const auto s0 = (double) x[i] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }

        return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    }

    /** A 7 kHz sine at 48 kHz: its harmonics and its aliases all fall on whole
        kilohertz. The energy on the kilohertz lines that are not harmonics,
        over that on the harmonics, in dB.
    */
    double aliasesDb (const std::vector<float>& x)
    {
        double harmonics = 0.0, aliases = 0.0;

        // k runs from 1 to 23 kHz, below the 24 kHz Nyquist limit. Only 7, 14 and 21 are harmonics
        // of 7 kHz. Higher harmonics fold onto other lines, for example 28 kHz to 48 − 28 = 20 kHz
        // and 35 kHz to 13 kHz. The analysis starts 4800 samples (0.1 s) in.
        for (int k = 1; k < 24; ++k)
            (k % 7 == 0 ? harmonics : aliases) += powerAt (x, 4800, 48000, 1000.0 * k, 48000.0);

        // A ratio of aliased to harmonic energy, in dB; a lower value means cleaner oversampling.
        // If there were no aliased energy the log would be of zero.
        return 10.0 * std::log10 (aliases / harmonics);
    }
}

// Oversampled renders must stay time-aligned with the plain one, within 1e-3 on a 100 Hz tone, and
// must cut the aliased energy of a 7 kHz tone by more than 10 dB at every factor.
TEST_F (RenderTool, OversamplingLinesUpWithThePlainRenderAndLowersTheAliases)
{
    // Writes a two-channel 48 kHz sine of 60000 samples (1.25 s), identical on both channels.
    const auto tone = [this] (const char* name, double hz, float level)
    {
        WavData wav;
        wav.sampleRate = 48000;
        wav.channels.assign (2, std::vector<float> (60000));

        for (size_t i = 0; i < 60000; ++i)
            wav.channels[0][i] = wav.channels[1][i] = level * (float) std::sin (2.0 * M_PI * hz * (double) i / 48000.0);

        EXPECT_TRUE (writeFloatWav (path (name).toStdString(), wav));
    };

    tone ("low.wav", 100.0, 0.5f);
    tone ("seven.wav", 7000.0, 0.5f);

    // Every render writes out.wav with amount and mix at 100%, so the processed signal is heard in
    // full; out.wav is read back at once.
    const auto render = [this] (const char* input, const juce::String& factor)
    {
        const auto result = run ({ "--amount", "100", "--mix", "100", "--oversample", factor, path (input), path ("out.wav") });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        return readOutput ("out.wav").channels;
    };

    const auto plainLow = render ("low.wav", "1");
    const auto plainAliases = aliasesDb (render ("seven.wav", "1")[0]);

    for (const auto* factor : { "2", "4", "8" })
    {
        SCOPED_TRACE (juce::String ("--oversample ") + factor);
        const auto low = render ("low.wav", factor);
        // Oversampling must not change the length, or the sample-by-sample comparison would be
        // meaningless.
        ASSERT_EQ (low[0].size(), plainLow[0].size());

        // Sample for sample: a one-sample shift of this tone would differ by 0.0065. (The
        // first and last 50 ms are left out: the tone's abrupt start and end are
        // band-limited by the resamplers, and the plug-in drives what that rings.)
        float difference = 0.0f;
        // 2400 samples are 50 ms at 48 kHz. A one-sample shift of a 0.5 sine at 100 Hz changes it
        // by up to 0.5 × 2π × 100 / 48000 ≈ 0.0065, so the 1e-3 bound would catch any
        // misalignment.
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 2400; i < low[ch].size() - 2400; ++i)
                difference = std::max (difference, std::abs (low[ch][i] - plainLow[ch][i]));

        EXPECT_LT (difference, 1.0e-3f);

        const auto aliases = aliasesDb (render ("seven.wav", factor)[0]);
        // The measured levels are printed so a margin can be seen even when the test passes.
        std::cout << "aliases at --oversample " << factor << ": " << aliases << " dB (plain " << plainAliases << " dB)" << std::endl;
        EXPECT_LT (aliases, plainAliases - 10.0);
    }
}

// --match-loudness must leave the output at the input's loudness, and its file must be the plain
// render times one constant gain.
TEST_F (RenderTool, MatchLoudnessWritesTheOutputAtTheInputsLoudness)
{
    // 88200 frames are 2 s at 44.1 kHz, long enough for an integrated loudness measurement.
    writeInput ("in.wav", 2, 88200, 0.3f);

    // Takes the number just before " LUFS" after the given label, and after the last ", " before
    // it. A report "out: ..., -14.2 LUFS" would give −14.2.
    const auto loudnessIn = [] (const juce::String& output, const char* side)
    {
        return output.fromFirstOccurrenceOf (side, false, false).upToFirstOccurrenceOf (" LUFS", false, false).fromLastOccurrenceOf (", ", false, false).getDoubleValue();
    };

    const auto plain = run ({ "--preset", "Aggressive", "--loudness", path ("in.wav"), path ("plain.wav") });
    ASSERT_EQ (plain.exitCode, 0) << plain.output;
    const auto matched = run ({ "--preset", "Aggressive", "--match-loudness", path ("in.wav"), path ("matched.wav") });
    ASSERT_EQ (matched.exitCode, 0) << matched.output;

    // Louder before, equal after.
    EXPECT_GT (loudnessIn (plain.output, "out: "), loudnessIn (plain.output, "in: ") + 0.5) << plain.output;
    EXPECT_NEAR (loudnessIn (matched.output, "out: "), loudnessIn (matched.output, "in: "), 0.05) << matched.output;
    EXPECT_TRUE (matched.output.contains ("matched loudness: -")) << matched.output;

    // The same render, scaled by one gain.
    const auto a = readOutput ("plain.wav").channels, b = readOutput ("matched.wav").channels;
    ASSERT_EQ (a[0].size(), b[0].size());
    // The gain is taken from one frame; every seventh frame of both channels must then agree with
    // it to within 1e-6.
    const auto gain = (double) b[0][1000] / (double) a[0][1000];

    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < a[ch].size(); i += 7)
            ASSERT_NEAR (b[ch][i], a[ch][i] * gain, 1.0e-6) << "frame " << i;

    // The pattern ".*" catches any hidden file, so no staging file of the matched render may
    // remain.
    EXPECT_FALSE (folder.findChildFiles (juce::File::findFiles, false, ".*").size() > 0) << "no staging file left";
}

namespace
{
    /** Amplitude of one frequency over a whole number of its periods. */
    double amplitudeAt (const std::vector<double>& x, double hz, double rate)
    {
        // A single-bin DFT over the whole vector. 2·|sum|/N is the amplitude of a sinusoid at hz
        // when the vector holds a whole number of its periods.
        double re = 0.0, im = 0.0;

        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto phase = 2.0 * M_PI * hz * (double) i / rate;
            re += x[i] * std::cos (phase);
            im += x[i] * std::sin (phase);
        }

        return 2.0 * std::hypot (re, im) / (double) x.size();
    }
}

// With bypass, the 16-bit file must equal the float input within one dither step and rounding. The
// error must have no offset and no harmonic distortion, the two channels' noise must be
// independent, and repeat renders must be identical.
TEST_F (RenderTool, SixteenBitOutputIsDitheredWithoutOffsetOrDistortion)
{
    // A -60 dBFS sine (32.8 LSB at 16 bits) through the bypassed plug-in, so
    // the file holds exactly the input and what the quantiser makes of it.
    WavData quiet;
    // 96000 samples give 2 s at the 48 kHz the analysis assumes, 2000 whole periods of 1 kHz.
    quiet.channels.assign (2, std::vector<float> (96000));

    for (size_t i = 0; i < 96000; ++i)
        quiet.channels[0][i] = quiet.channels[1][i] = 0.001f * (float) std::sin (2.0 * M_PI * 1000.0 * (double) i / 48000.0);

    ASSERT_TRUE (writeFloatWav (path ("quiet.wav").toStdString(), quiet));

    // Every render is bypassed 16-bit output of quiet.wav, read back as integers, so only the
    // quantiser shapes the result.
    const auto render = [this] (const char* name, juce::StringArray options)
    {
        options.addArray ({ "--bypass", "--bits", "16", path ("quiet.wav"), path (name) });
        const auto result = run (options);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        IntegerWav wav;
        EXPECT_TRUE (readIntegerWav (path (name).toStdString(), wav));
        EXPECT_EQ (wav.bits, 16);
        return wav.channels;
    };

    const auto dithered = render ("tpdf.wav", {});
    const auto rounded = render ("none.wav", { "--dither", "none" });
    ASSERT_EQ (dithered.size(), 2u);
    ASSERT_EQ (dithered[0].size(), 96000u);

    for (size_t ch = 0; ch < 2; ++ch)
    {
        std::vector<double> error;
        double meanError = 0.0;

        for (size_t i = 0; i < 96000; ++i)
        {
            // Full scale maps to 32768, so the 0.001 amplitude is about 32.8 LSB.
            const auto exact = (double) quiet.channels[ch][i] * 32768.0;
            // --dither none must give plain rounding, frame by frame.
            ASSERT_EQ (rounded[ch][i], (int32_t) std::round (exact)) << "--dither none rounds, frame " << i;
            // At most 1 LSB of dither plus 0.5 LSB of rounding, so no error exceeds 1.5.
            ASSERT_LE (std::abs (dithered[ch][i] - exact), 1.5) << "one dither, at most 1 LSB, then rounding";
            error.push_back (dithered[ch][i] - exact);
            meanError += error.back() / 96000.0;
        }

        // Truncation gave -0.5 LSB here and harmonics of a tenth of an LSB;
        // dither noise of 0.5 LSB RMS reads about 0.002 LSB in one of these bins.
        EXPECT_LT (std::abs (meanError), 0.01) << "channel " << ch;

        // Harmonics 2 to 12 of 1 kHz lie at 2 to 12 kHz, all below 24 kHz, and each must stay
        // under 0.012 LSB.
        for (int harmonic = 2; harmonic <= 12; ++harmonic)
            EXPECT_LT (amplitudeAt (error, 1000.0 * harmonic, 48000.0), 0.012) << "harmonic " << harmonic << ", channel " << ch;

        // Any 1 kHz component in the error would mean the tone itself was scaled.
        EXPECT_NEAR (amplitudeAt (error, 1000.0, 48000.0), 0.0, 0.012) << "the tone passes at its level";
    }

    // Each channel has its own noise; a second run gives the same file.
    double correlation = 0.0, power = 0.0;

    for (size_t i = 0; i < 96000; ++i)
    {
        // Both channels carry the same signal, so any correlation left in the error would come
        // from shared dither noise.
        const auto left = dithered[0][i] - quiet.channels[0][i] * 32768.0, right = dithered[1][i] - quiet.channels[1][i] * 32768.0;
        correlation += left * right;
        power += left * left;
    }

    // A normalised correlation under 0.02 means the channels' dither sequences are unrelated.
    EXPECT_LT (std::abs (correlation / power), 0.02) << "the channels' dither is independent";
    // The dither must be the same on every run, so two renders give equal files.
    EXPECT_EQ (render ("again.wav", {}), dithered) << "a render repeats exactly";
}

// For a batch, an oversampled render and a loudness-matched one, the 16-bit output must be the
// float render quantised once: dithered within 1.5 LSB, and rounded exactly with --dither none.
TEST_F (RenderTool, DitherIsTheLastStepOfBatchesOversamplingAndLoudnessMatching)
{
    writeInput ("in.wav", 2, 30000, 0.3f);
    juce::File (path ("batch")).createDirectory();
    juce::File (path ("batch-float")).createDirectory();

    struct Case
    {
        const char* name;
        juce::StringArray options;
        bool batch;
    };

    // batch marks cases whose output is a folder; render then returns the path of in.wav inside
    // it.
    const Case cases[] {
        { "batch", { "--jobs", "1" }, true },
        { "oversampled", { "--oversample", "2" }, false },
        { "matched", { "--match-loudness" }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Builds case options, the Aggressive preset and the extra options, then the input and
        // either a folder or a .wav named after folderName, and returns the file path to read.
        const auto render = [&] (juce::StringArray extra, const juce::String& folderName)
        {
            auto args = c.options;
            args.addArray ({ "--preset", "Aggressive" });
            args.addArray (extra);
            const auto out = c.batch ? path (folderName) : path (folderName + ".wav");
            args.addArray ({ path ("in.wav"), out });
            const auto result = run (args);
            EXPECT_EQ (result.exitCode, 0) << result.output;
            return c.batch ? out + "/in.wav" : out;
        };

        WavData exact;
        ASSERT_TRUE (readFloatWav (render ({}, juce::String (c.batch ? "batch-float" : "float")).toStdString(), exact));

        IntegerWav dithered, rounded;
        ASSERT_TRUE (readIntegerWav (render ({ "--bits", "16" }, c.batch ? "batch" : "tpdf").toStdString(), dithered));
        // Both integer batch renders write batch/in.wav; the first is read and removed before the
        // second writes there.
        juce::File (path ("batch/in.wav")).deleteFile();
        ASSERT_TRUE (readIntegerWav (render ({ "--bits", "16", "--dither", "none" }, c.batch ? "batch" : "none").toStdString(), rounded));
        ASSERT_EQ (dithered.channels.size(), 2u);
        ASSERT_EQ (dithered.channels[0].size(), exact.channels[0].size());

        // The float render quantised once: dithered within 1.5 LSB (a second
        // dither would reach 2.5), rounded exactly, clipped at full scale.
        double largest = 0.0;
        bool anyDifferentFromRounding = false;

        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < exact.channels[ch].size(); ++i)
            {
                // The float value is clamped to the 16-bit range first, since integer output clips
                // at full scale.
                const auto x = std::clamp ((double) exact.channels[ch][i] * 32768.0, -32768.0, 32767.0);
                largest = std::max (largest, std::abs (dithered.channels[ch][i] - x));
                ASSERT_EQ (rounded.channels[ch][i], (int32_t) std::round (x)) << "frame " << i;
                anyDifferentFromRounding |= dithered.channels[ch][i] != rounded.channels[ch][i];
            }

        EXPECT_LE (largest, 1.5);
        // At least one sample must differ from plain rounding, so the 1.5 LSB bound cannot be met
        // by skipping the dither.
        EXPECT_TRUE (anyDifferentFromRounding);
    }
}

// A batch mixing good files with a metadata bomb, audio-less WAV and AIFF, and a named pipe must
// render the three usable files, name the three bad ones with a reason, and exit 1.
TEST_F (RenderTool, ABatchOfGoodAndHostileFilesRendersTheGoodAndNamesTheBad)
{
    using namespace testing_support::chunks;
    juce::File (path ("in")).createDirectory();
    juce::File (path ("out")).createDirectory();
    const WavData good[] { writeInput ("in/good-a.wav", 2, 6000), writeInput ("in/good-b.wav", 1, 5000) };

    // Writes raw bytes built by the chunks helpers under the given name in the test folder.
    const auto put = [this] (const char* name, const Bytes& bytes)
    { juce::File (path (name)).replaceWithData (bytes.data(), bytes.size()); };

    // Metadata built to exhaust a parser, around good audio: rendered.
    put ("in/metadata-bomb.wav", wav ({ fmt (2, 44100), { "data", samples16 (4000, 2) }, { "iXML", testing_support::entityBomb() }, { "LIST", text ("adtl"), 1000 } }));

    // No audio, or not a file: named, nothing written.
    put ("in/no-data.wav", wav ({ fmt (2) }));
    // An AIFF with a COMM chunk but no sound data.
    put ("in/no-sound.aiff", aiff ({ comm (2, 100) }));
    // Opening a FIFO for reading blocks until there is a writer. The timeout wrapper, with a KILL
    // five seconds after the 60 s TERM, keeps a hang from wedging the suite.
    ASSERT_EQ (mkfifo (path ("in/pipe.wav").toRawUTF8(), 0600), 0);

    // The 1024 MB address-space limit makes the metadata bomb fail the run if it is expanded in
    // memory.
    const auto result = run ({ "--jobs", "2", path ("in"), path ("out") }, true, 1024, { "timeout", "-k", "5", "60" });
    EXPECT_EQ (result.exitCode, 1) << result.output;
    // Six inputs: the two good files and the metadata bomb render, while no-data, no-sound and
    // pipe fail.
    EXPECT_TRUE (result.output.contains ("3 of 6 files rendered, 3 failed")) << result.output;

    for (const auto* bad : { "no-data.wav: cannot read", "no-sound.aiff: cannot read", "pipe.wav: cannot read" })
        EXPECT_TRUE (result.output.contains (bad)) << bad << "\n"
                                                   << result.output;

    EXPECT_TRUE (result.output.contains ("no data chunk")) << result.output;
    EXPECT_TRUE (result.output.contains ("no SSND chunk")) << result.output;
    EXPECT_TRUE (result.output.contains ("a pipe (FIFO)")) << result.output;

    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ (readOutput (i == 0 ? "out/good-a.wav" : "out/good-b.wav").channels,
                   processInProcess (good[i], 512, [] (GlimraProcessor&) {}).channels);

    // The bomb file's data chunk holds 4000 frames, and the output must keep exactly those.
    EXPECT_EQ (readOutput ("out/metadata-bomb.wav").channels[0].size(), 4000u);

    for (const auto* absent : { "out/no-data.wav", "out/no-sound.wav", "out/pipe.wav" })
        EXPECT_FALSE (juce::File (path (absent)).exists()) << absent;
}

// NaN and infinite samples must be counted in one warning and given to the plug-in as zeros, with
// every other sample unchanged.
TEST_F (RenderTool, NonFiniteInputIsCountedAndRenderedAsSilence)
{
    // in.wav is written once by writeInput and again here with the three bad samples.
    auto input = writeInput ("in.wav", 2, 8000);
    input.channels[0][100] = std::numeric_limits<float>::quiet_NaN();
    input.channels[1][200] = std::numeric_limits<float>::infinity();
    input.channels[1][300] = -std::numeric_limits<float>::infinity();
    ASSERT_TRUE (writeFloatWav (path ("in.wav").toStdString(), input));

    const auto result = run ({ path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("warning: in.wav: 3 samples were not a number (NaN) or infinite; read as silence")) << result.output;
    // "-inf" in the output would mean an infinite level reached a report line.
    EXPECT_FALSE (result.output.contains ("-inf")) << result.output;

    // The plug-in hears those samples as silence, and the rest as they are.
    auto silenced = input;
    // The reference is the input with the same three samples zeroed, processed in-process.
    silenced.channels[0][100] = silenced.channels[1][200] = silenced.channels[1][300] = 0.0f;
    EXPECT_EQ (readOutput ("out.wav").channels, processInProcess (silenced, 512, [] (GlimraProcessor&) {}).channels);
}

// Paths must reach the file system byte for byte, including non-ASCII names, spaces, newlines and
// names starting with a dash. Argument bytes that are not UTF-8 are refused with exit 2.
TEST_F (RenderTool, NamesReachTheFileSystemAsTyped)
{
    // UTF-8, spaces, a newline, a leading dash after "--": each byte as given.
    const std::string base = folder.getFullPathName().toStdString();
    // The directory and file are made with raw system calls, so their names hold exactly these
    // bytes.
    ASSERT_EQ (mkdir ((base + "/M\xc3\xbcsik").c_str(), 0755), 0);
    writeInput ("in.wav", 2, 3000);
    ASSERT_EQ (rename ((base + "/in.wav").c_str(), (base + "/M\xc3\xbcsik/in put.wav").c_str()), 0);

    // Turns a UTF-8 byte string into a juce::String for run(), which passes it on as UTF-8.
    const auto utf8 = [] (const std::string& s)
    { return juce::String::fromUTF8 (s.c_str()); };

    for (const std::string output : { "s\xc3\xb6rtie.wav", "two\nlines.wav", "\xe9\x9f\xb3.wav" })
    {
        SCOPED_TRACE (output);
        const auto result = run ({ utf8 (base + "/M\xc3\xbcsik/in put.wav"), utf8 (base + "/" + output) });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        // access() looks up the exact bytes, so a name the tool re-encoded would not be found.
        EXPECT_EQ (access ((base + "/" + output).c_str(), F_OK), 0) << "the output under the bytes typed";
    }

    EXPECT_NE (access ((base + "/s\xc3\x83\xc2\xb6rtie.wav").c_str(), F_OK), 0) << "no name decoded as Latin-1";

    // A name with a leading dash, relative to the folder the tool runs in.
    writeInput ("-in.wav", 1, 2000);
    // Runs from inside the folder with relative names. "--" ends the options, so "-in.wav" is read
    // as a file. The paths come in as $1 to $3 so that no quoting of them is needed.
    const auto dashed = start ({ "sh", "-c", "cd \"$1\" && \"$2\" --plugin \"$3\" -- -in.wav -out.wav", "sh", folder.getFullPathName(),
                                 GLIMRA_RENDER_PATH, GLIMRA_BUNDLE_PATH });
    ASSERT_EQ (dashed.exitCode, 0) << dashed.output;
    EXPECT_TRUE (juce::File (path ("-out.wav")).existsAsFile());

    // Bytes that are not UTF-8 cannot be told apart once decoded: refused, never mangled.
    const auto latin1 = start ({ "sh", "-c", "\"$1\" --plugin \"$2\" \"$3/$(printf 'in\\351.wav')\" \"$3/out.wav\"", "sh",
                                 GLIMRA_RENDER_PATH, GLIMRA_BUNDLE_PATH, folder.getFullPathName() });
    EXPECT_EQ (latin1.exitCode, 2) << latin1.output;
    EXPECT_TRUE (latin1.output.contains ("not valid UTF-8")) << latin1.output;
}

// Outputs that reach an input through symlinks, repeated slashes, "." or ".." must be refused with
// exit 2, leaving the input unchanged. A path whose ".." goes through a link is resolved the way
// the file system does it.
TEST_F (RenderTool, AnOutputThatIsAnInputByAnotherPathIsRefusedAndTheInputKept)
{
    const std::string base = folder.getFullPathName().toStdString();

    for (const auto* name : { "sub", "in", "deep", "deep/down", "out" })
        juce::File (path (name)).createDirectory();

    // Names as typed, not as juce::File would tidy them.
    const auto typed = [&] (const char* name)
    { return folder.getFullPathName() + "/" + name; };

    writeInput ("a.wav", 2, 2000);
    writeInput ("sub/a.wav", 2, 2000);
    writeInput ("in/x.wav", 1, 2000);
    // s points to sub, link1 to link2 to a.wav (a chain of two), in-link to in, and d to
    // deep/down.
    ASSERT_EQ (symlink ("sub", (base + "/s").c_str()), 0);
    ASSERT_EQ (symlink ("a.wav", (base + "/link2").c_str()), 0);
    ASSERT_EQ (symlink ("link2", (base + "/link1").c_str()), 0);
    ASSERT_EQ (symlink ("in", (base + "/in-link").c_str()), 0);
    ASSERT_EQ (symlink ("deep/down", (base + "/d").c_str()), 0);
    // st is a saved state file for the --state cases. out/input.wav is a state file with a
    // WAV-like name, placed in out for the --demo case.
    ASSERT_EQ (run ({ "--save-state", path ("st"), path ("a.wav"), path ("o.wav") }).exitCode, 0);
    ASSERT_EQ (run ({ "--save-state", path ("out/input.wav"), path ("a.wav"), path ("o.wav") }).exitCode, 0);
    // o.wav is removed so that the check after each refused case proves nothing was written.
    juce::File (path ("o.wav")).deleteFile();

    struct Case
    {
        juce::StringArray args;
        const char* message;
    };

    // An empty message marks the one case that must succeed: d/.. is deep, because d is a link to
    // deep/down, so the output is deep/a.wav.
    const Case cases[] {
        { { path ("sub/a.wav"), path ("s/a.wav") }, "would overwrite the input" },
        { { path ("s/a.wav"), path ("sub/a.wav") }, "would overwrite the input" },
        { { path ("a.wav"), "/" + path ("a.wav") }, "would overwrite the input" },
        { { path ("link1"), path ("a.wav") }, "would overwrite the input" },
        { { path ("a.wav"), path ("link1") }, "would overwrite the input" },
        { { path ("a.wav"), typed ("d/../a.wav") }, "" }, // d/.. is deep, not the folder: allowed, written there
        { { "--spectrum", path ("a.wav"), path ("a.wav"), path ("o.wav") }, "the --spectrum picture" },
        { { "--save-state", path ("s/a.wav"), path ("a.wav"), path ("sub/a.wav") }, "the --save-state file" },
        { { "--spectrum", path ("o.wav"), path ("a.wav"), path ("o.wav") }, "are the same file" },
        { { "--save-state", path ("o.wav"), path ("a.wav"), typed ("./o.wav") }, "are the same file" },
        { { "--state", path ("st"), "--save-state", typed ("s/../st"), path ("a.wav"), path ("o.wav") }, "the --state file" },
        { { path ("in/x.wav"), path ("a.wav"), path ("in-link") }, "would overwrite the input" },
        { { path ("in"), path ("in-link") }, "is the input folder" },
        { { path ("in"), path ("in") }, "is the input folder" },
        { { "--state", path ("out/input.wav"), "--demo", path ("out") }, "the --state file" },
        { { "--demo=" }, "--demo wants a value" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto before = juce::File (path ("a.wav")).loadFileAsString();
        const auto result = run (c.args);

        // Only the allowed case has an empty message, and it must write deep/a.wav.
        if (juce::String (c.message).isEmpty())
        {
            EXPECT_EQ (result.exitCode, 0) << result.output;
            EXPECT_TRUE (juce::File (path ("deep/a.wav")).existsAsFile());
            continue;
        }

        // Refused path clashes share exit 2 with bad options, since they are found before any
        // render starts.
        EXPECT_EQ (result.exitCode, 2) << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        // Comparing the text before and after catches any write to a.wav, even one that kept its
        // size.
        EXPECT_EQ (juce::File (path ("a.wav")).loadFileAsString(), before);
        EXPECT_FALSE (juce::File (path ("o.wav")).exists());
    }

    // Each clash names both paths.
    const auto result = run ({ path ("link1"), path ("a.wav") });
    // The link path and the target path must both appear in the clash message.
    EXPECT_TRUE (result.output.contains (path ("link1")) && result.output.contains (path ("a.wav"))) << result.output;
    // out still holds only input.wav, so the refused --demo case wrote nothing there.
    EXPECT_EQ (juce::File (path ("out")).getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // An empty name (which juce::ChildProcess would drop) through a shell.
    const auto empty = start ({ "sh", "-c", "\"$1\" --plugin \"$2\" \"$3\" ''", "sh", GLIMRA_RENDER_PATH, GLIMRA_BUNDLE_PATH, path ("a.wav") });
    EXPECT_EQ (empty.exitCode, 2) << empty.output;
    EXPECT_TRUE (empty.output.contains ("an empty name is not a file")) << empty.output;
}

// A batch must not follow links back into its own tree, and must render a file reached by two
// names only once. Without that, loop → "." and up → ".." would recurse for ever.
TEST_F (RenderTool, ABatchFollowsNoLinkBackIntoItsTreeAndRendersEachFileOnce)
{
    const std::string base = folder.getFullPathName().toStdString();

    for (const auto* name : { "in", "in/sub", "out" })
        juce::File (path (name)).createDirectory();

    writeInput ("in/a.wav", 1, 2000);
    writeInput ("in/sub/b.wav", 2, 2000);
    ASSERT_EQ (symlink (".", (base + "/in/loop").c_str()), 0);
    ASSERT_EQ (symlink ("..", (base + "/in/sub/up").c_str()), 0);
    ASSERT_EQ (symlink ("a.wav", (base + "/in/same.wav").c_str()), 0);

    // The timeout turns endless recursion into a failed run instead of a hang.
    const auto result = run ({ path ("in"), path ("out") }, true, 0, { "timeout", "-k", "5", "60" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("2 of 2 files rendered")) << result.output;

    const auto written = juce::File (path ("out")).findChildFiles (juce::File::findFiles, true);
    EXPECT_EQ (written.size(), 2);
    // Which name is kept for the file reached twice is left open; exactly one must exist.
    EXPECT_TRUE (juce::File (path ("out/a.wav")).existsAsFile() || juce::File (path ("out/same.wav")).existsAsFile());
    EXPECT_TRUE (juce::File (path ("out/sub/b.wav")).existsAsFile());
}

// When a size limit lets the audio be written but not the --spectrum picture or --save-state file,
// the run must exit 1 and leave the older side file and no temporaries.
TEST_F (RenderTool, SideOutputsThatCannotBeWrittenWholeKeepTheOlderFile)
{
    writeInput ("in.wav", 2, 4000);
    writeInput ("tiny.wav", 1, 10);

    struct Case
    {
        const char* name;
        juce::StringArray args;
        const char* kept;
        const char* sizeLimit;
    };

    // A file size limit stands in for a full disk: the small audio fits, the side output does not.
    const Case cases[] {
        { "picture", { "--bits", "16", "--spectrum", path ("old.png"), path ("in.wav"), path ("o.wav") }, "old.png", "20000" },
        { "state", { "--bits", "16", "--save-state", path ("old.state"), path ("tiny.wav"), path ("o.wav") }, "old.state", "300" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::File (path (c.kept)).replaceWithText ("the older file");
        const auto result = run (c.args, true, 0, { "prlimit", "--fsize=" + juce::String (c.sizeLimit), "--" });
        // The audio is written but the side output is not, so the run reports failure with exit 1.
        EXPECT_EQ (result.exitCode, 1) << result.output;
        // The error must name the side file by its full path.
        EXPECT_TRUE (result.output.contains ("cannot write " + path (c.kept))) << result.output;
        EXPECT_EQ (juce::File (path (c.kept)).loadFileAsString(), "the older file");
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".glimra-*").size(), 0);
    }
}

// Outputs with 255-byte names, the longest one component may have, must all be written. Stale
// temporaries must be removed by a render or a skip, while a locked one and look-alike names stay.
TEST_F (RenderTool, OutputNamesOfAnyLegalLengthAndStaleTemporariesCleared)
{
    writeInput ("in.wav", 1, 4000);

    // 255 bytes, the longest name the file system takes, for every kind of output.
    const auto longName = [] (const char* letter, const char* extension)
    { return juce::String::repeatedString (letter, 255 - (int) strlen (extension)) + extension; };

    auto result = run ({ "--match-loudness", "--spectrum", path (longName ("p", ".png")), "--save-state",
                         path (longName ("s", "")), path ("in.wav"), path (longName ("o", ".wav")) });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    for (const auto& name : { longName ("p", ".png"), longName ("s", ""), longName ("o", ".wav") })
        EXPECT_TRUE (juce::File (path (name)).existsAsFile());

    // What killed runs left is removed, by a render or a skip alike; a file a
    // running render holds (locked), and names that are not the tool's, stay.
    for (const bool skip : { false, true })
    {
        SCOPED_TRACE (skip ? "skipped" : "rendered");
        const char* stale = ".glimra-abc123.partial";
        // These differ from the stale name by a shorter tag, an extra suffix or a leading prefix.
        // The last one has the right form but is locked below, as a running render's would be.
        const char* others[] { ".glimra-ab123.partial", ".glimra-abc123.partial.bak", "x.glimra-abc123.partial", ".glimra-held00.partial" };

        for (const auto* name : others)
            juce::File (path (name)).replaceWithText ("not stale");

        juce::File (path (stale)).replaceWithText ("left by a killed run");
        // The file was created by the loop above, so open succeeds. The exclusive flock is held
        // for the whole run and released by close afterwards.
        const auto held = open (path (".glimra-held00.partial").toRawUTF8(), O_RDONLY);
        ASSERT_EQ (flock (held, LOCK_EX), 0);

        // Either a bypassed render or a skip of the existing o.wav must do the cleanup.
        result = run ({ skip ? "--skip-existing" : "--bypass", path ("in.wav"), path ("o.wav") });
        close (held);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_FALSE (juce::File (path (stale)).exists());

        for (const auto* name : others)
            EXPECT_TRUE (juce::File (path (name)).exists()) << name;
    }
}

// State files that are not regular files, are empty, belong to another format or are built to
// exhaust a parser must be refused with exit 2 and a reason, and no output written. Each format's
// own saved state must load.
TEST_F (RenderTool, StateFilesFromStrangersAreRefusedWithTheReasonBeforeAnyRender)
{
    writeInput ("in.wav", 2, 2000);
    const std::string base = folder.getFullPathName().toStdString();
    // /dev/zero and the FIFO are not regular files; reading either could block or never end, hence
    // the 20 s timeout in the loop.
    ASSERT_EQ (mkfifo ((base + "/fifo").c_str(), 0600), 0);
    juce::File (path ("empty")).create();
    juce::File (path ("text")).replaceWithText ("Freq 3 kHz, Amount 40%");

    // 79 KB of XML nested 26,300 deep, under the size bound: JUCE's parser would overflow its stack.
    juce::String deep;
    // 26300 × 3 bytes is 78,900 bytes of opening tags, which the existing comment calls 79 KB.
    for (int i = 0; i < 26300; ++i)
        deep << "<a>";
    const auto length = (juce::uint32) deep.getNumBytesAsUTF8();
    // The state is a 4-byte tag, then a 4-byte length in host byte order, then the XML.
    juce::MemoryBlock deepState ("VC2!", 4);
    deepState.append (&length, 4);
    deepState.append (deep.toRawUTF8(), length);
    juce::File (path ("deep.state")).replaceWithData (deepState.getData(), deepState.getSize());
    juce::File (path ("triple.ttl")).replaceWithText ("<urn:a> <urn:b> <urn:c> .");

    // Each format's own saved state loads through it.
    ASSERT_EQ (run ({ "--preset", "Sheen", "--save-state", path ("vst3.state"), path ("in.wav"), path ("a.wav") }).exitCode, 0);
    ASSERT_EQ (run ({ "--plugin", GLIMRA_LV2_BUNDLE_PATH, "--preset", "Sheen", "--save-state", path ("lv2.state"), path ("in.wav"), path ("b.wav") }, false).exitCode, 0);
    ASSERT_EQ (run ({ "--plugin", GLIMRA_CLAP_PATH, "--preset", "Sheen", "--save-state", path ("clap.state"), path ("in.wav"), path ("c.wav") }, false).exitCode, 0);

    // The enumerators index plugins[] in the loop, so their order must match VST3, LV2, CLAP
    // there.
    enum Format
    {
        vst3,
        lv2,
        clap
    };

    struct Case
    {
        const char* state;
        Format format;
        // says is a substring the refusal must contain.
        const char* says; ///< nullptr: loaded
    };

    const Case cases[] {
        { "vst3.state", vst3, nullptr },
        { "lv2.state", lv2, nullptr },
        { "clap.state", clap, nullptr },
        { "fifo", vst3, "not a regular file" },
        { "/dev/zero", vst3, "not a regular file" },
        { "empty", vst3, "the file is empty" },
        { "text", vst3, "not a VST3 state of QEL GLIMRA" },
        { "in.wav", lv2, "not an LV2 state of QEL GLIMRA" },
        { "text", clap, "not a CLAP state of QEL GLIMRA" },
        { "deep.state", vst3, "not a VST3PluginState" },
        { "triple.ttl", lv2, "no LV2 preset" },
        { "vst3.state", lv2, "load it through the .vst3 bundle" },
        { "lv2.state", vst3, "load it through the .lv2 bundle" },
        { "clap.state", vst3, "load it through the .clap file" },
        { "vst3.state", clap, "load it through the .vst3 bundle" },
    };

    for (const auto& c : cases)
    {
        const char* plugins[] { GLIMRA_BUNDLE_PATH, GLIMRA_LV2_BUNDLE_PATH, GLIMRA_CLAP_PATH };
        SCOPED_TRACE (c.state + juce::String (" through ") + plugins[c.format]);
        juce::File (path ("out.wav")).deleteFile();
        // Absolute names such as /dev/zero are used as given, and others are placed in the test
        // folder.
        const auto state = juce::String (c.state).startsWith ("/") ? juce::String (c.state) : path (c.state);
        const auto result = run ({ "--plugin", plugins[c.format], "--state", state, path ("in.wav"), path ("out.wav") },
                                 false, 0, { "timeout", "-k", "5", "20" });

        if (c.says == nullptr)
        {
            EXPECT_EQ (result.exitCode, 0) << result.output;
            // Sheen's amount is 30, reported as "Amount 30" by every format.
            EXPECT_TRUE (result.output.contains ("Amount 30")) << result.output; // Sheen's, in either format's words
            continue;
        }

        // A refused state gives exit 2, like the other problems found before rendering.
        EXPECT_EQ (result.exitCode, 2) << result.output;
        EXPECT_TRUE (result.output.contains (c.says)) << result.output;
        EXPECT_FALSE (juce::File (path ("out.wav")).exists());
    }
}

// At 384 kHz, --oversample 8 asks for 3,072,000 Hz. Every format must refuse that with the rate
// and a workable factor, while 4 (1,536,000 Hz) must render.
TEST_F (RenderTool, OversamplingBeyondTheEnginesRatesIsRefusedInEveryFormat)
{
    WavData input;
    input.sampleRate = 384000;
    input.channels = makeSignal (1, 4000, 384000.0, 3, 0.5f);
    ASSERT_TRUE (writeFloatWav (path ("384k.wav").toStdString(), input));

    for (const auto* bundle : { GLIMRA_BUNDLE_PATH, GLIMRA_LV2_BUNDLE_PATH, GLIMRA_CLAP_PATH })
    {
        SCOPED_TRACE (bundle);
        juce::File (path ("out.wav")).deleteFile();
        const auto refused = run ({ "--plugin", bundle, "--oversample", "8", path ("384k.wav"), path ("out.wav") }, false);
        EXPECT_NE (refused.exitCode, 0);
        // The message must give the rate asked for and suggest the largest factor that works.
        EXPECT_TRUE (refused.output.contains ("3072000 Hz") && refused.output.contains ("use --oversample 4")) << refused.output;
        EXPECT_FALSE (juce::File (path ("out.wav")).exists());

        // Factor 4 must work, so the refusal of 8 comes from the rate and not from the format.
        EXPECT_EQ (run ({ "--plugin", bundle, "--oversample", "4", path ("384k.wav"), path ("out.wav") }, false).exitCode, 0);
    }
}

TEST_F (RenderTool, MatchLoudnessOnAudioTooShortToMeasureSaysSo)
{
    // 8000 frames at 44.1 kHz are 0.18 s.
    writeInput ("short.wav", 2, 8000); // 0.18 s: integrated loudness needs 0.4 s
    const auto result = run ({ "--match-loudness", path ("short.wav"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("not loudness-matched: the input is too short")) << result.output;
    // The run still succeeds and writes the output, but must not claim a match it could not
    // measure.
    EXPECT_FALSE (result.output.contains ("matched loudness:")) << result.output;
}
