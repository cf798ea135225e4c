#include "AudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    /** Writes through a temporary sibling and renames it into place. */
    template <typename WriteFunction>
    bool writeThroughTemporary (const juce::File& target, juce::String& error, WriteFunction&& write)
    {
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

        const auto temporary = target.getParentDirectory().getNonexistentChildFile ("." + target.getFileName() + ".partial", "", false);

        if (! write (temporary) || ! temporary.moveFileTo (target))
        {
            temporary.deleteFile();

            if (error.isEmpty())
                error = "cannot write " + target.getFullPathName();

            return false;
        }

        return true;
    }
}

std::optional<AudioFile> readAudioFile (const juce::File& file, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "no such file: " + file.getFullPathName();
        return std::nullopt;
    }

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
    {
        error = "cannot read " + file.getFullPathName() + ": not a WAV, AIFF or FLAC file it can open";
        return std::nullopt;
    }

    if (reader->numChannels < 1 || reader->numChannels > 2)
    {
        error = file.getFileName() + " has " + juce::String (reader->numChannels) + " channels; only mono and stereo are supported";
        return std::nullopt;
    }

    if (reader->lengthInSamples > std::numeric_limits<int>::max() || reader->sampleRate <= 0.0)
    {
        error = "cannot read " + file.getFullPathName() + ": unsupported length or sample rate";
        return std::nullopt;
    }

    AudioFile audio;
    audio.sampleRate = reader->sampleRate;
    audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);

    if (! reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true))
    {
        error = "cannot read the samples of " + file.getFullPathName();
        return std::nullopt;
    }

    return audio;
}

bool writeWavFile (const juce::File& file, const AudioFile& audio, int bits, juce::String& error)
{
    return writeThroughTemporary (file, error, [&] (const juce::File& temporary)
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary);

        if (! stream->openedOk())
        {
            error = "cannot write " + file.getFullPathName() + ": " + stream->getStatus().getErrorMessage();
            return false;
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), audio.sampleRate,
                                                                              (unsigned int) audio.samples.getNumChannels(),
                                                                              bits, {}, 0));
        if (writer == nullptr)
        {
            error = "cannot write a " + juce::String (bits) + "-bit WAV file";
            return false;
        }

        stream.release(); // the writer owns it now

        const auto ok = writer->writeFromAudioSampleBuffer (audio.samples, 0, audio.samples.getNumSamples());
        writer.reset(); // finishes the header and closes the file

        if (! ok)
            error = "cannot write " + file.getFullPathName() + ": the disk refused the samples";

        return ok;
    });
}

bool writeFileSafely (const juce::File& file, const juce::MemoryBlock& data, juce::String& error)
{
    return writeThroughTemporary (file, error, [&] (const juce::File& temporary)
    {
        return temporary.replaceWithData (data.getData(), data.getSize());
    });
}
