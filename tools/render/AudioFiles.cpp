/*
 * Writes audio and bytes into a hidden temporary file in the target's folder and only then renames
 * it over the target. WavOutput needs open, any number of write calls, then commit. A WavOutput
 * destroyed before commit deletes its temporary, so the target keeps its old contents.
 * writeWavFile runs that sequence once for a whole buffer, and writeFileSafely does the same for
 * raw bytes without a WAV writer.
 */
#include "AudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    /** The folder checks every safe write makes before it starts. */
    bool canWriteTo (const juce::File& target, juce::String& error)
    {
        // A folder as target, or a target whose parent folder is missing, is refused with a
        // message before any temporary file is made.
        if (target.isDirectory())
        {
            error = "cannot write " + target.getFullPathName() + ": it is a folder";
            return false;
        }

        if (! target.getParentDirectory().isDirectory())
        {
            error = "cannot write " + target.getFullPathName() + ": no such folder";
            return false;
        }

        return true;
    }

    juce::File temporaryFor (const juce::File& target)
    {
        // The temporary is hidden and sits in the target's own folder, so the final move stays
        // within one folder; getNonexistentChildFile picks another name rather than reuse an
        // existing one.
        return target.getParentDirectory().getNonexistentChildFile ("." + target.getFileName() + ".partial", "", false);
    }
}

WavOutput::WavOutput() = default;

WavOutput::~WavOutput()
{
    // Not committed: nothing half-written stays behind.
    if (writer != nullptr)
    {
        // writer is only set between a successful open and commit, which clears it, so this runs
        // only for an open output that was never committed; the writer is closed before its file
        // is deleted.
        writer.reset();
        temporary.deleteFile();
    }
}

bool WavOutput::open (const juce::File& targetFile, double sampleRate, int numChannels, int bits, juce::String& error)
{
    target = targetFile;

    if (! canWriteTo (target, error))
        return false;

    temporary = temporaryFor (target);
    auto stream = std::make_unique<juce::FileOutputStream> (temporary);

    if (! stream->openedOk())
    {
        error = "cannot write " + target.getFullPathName() + ": " + stream->getStatus().getErrorMessage();
        temporary.deleteFile();
        return false;
    }

    juce::WavAudioFormat wav;
    writer.reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bits, {}, 0));

    if (writer == nullptr)
    {
        error = "cannot write a " + juce::String (bits) + "-bit WAV file";
        // The stream is still owned here, so it is closed before its file is deleted.
        stream.reset();
        temporary.deleteFile();
        return false;
    }

    stream.release(); // the writer owns it now
    return true;
}

bool WavOutput::write (const juce::AudioBuffer<float>& block, int numFrames, juce::String& error)
{
    if (writer != nullptr && writer->writeFromAudioSampleBuffer (block, 0, numFrames))
        return true;

    error = "cannot write " + target.getFullPathName() + ": the disk refused the samples";
    return false;
}

bool WavOutput::commit (juce::String& error)
{
    // Before open, or after a commit, this returns false without setting error.
    if (writer == nullptr)
        return false;

    writer.reset(); // finishes the header and closes the file

    if (! temporary.moveFileTo (target))
    {
        temporary.deleteFile();
        error = "cannot write " + target.getFullPathName();
        return false;
    }

    return true;
}

bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits,
                   juce::String& error)
{
    WavOutput output;
    return output.open (file, sampleRate, audio.getNumChannels(), bits, error)
        && output.write (audio, audio.getNumSamples(), error)
        && output.commit (error);
}

bool writeFileSafely (const juce::File& file, const juce::MemoryBlock& data, juce::String& error)
{
    if (! canWriteTo (file, error))
        return false;

    const auto temporary = temporaryFor (file);

    if (! temporary.replaceWithData (data.getData(), data.getSize()) || ! temporary.moveFileTo (file))
    {
        temporary.deleteFile();
        error = "cannot write " + file.getFullPathName();
        return false;
    }

    return true;
}
