#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audiofiles
{
    /** The audio of a WAV, AIFF or FLAC file, read in order, a block at a
        time, from a file nobody vouches for.

        Only what a render needs is read: the format, the channels, the rate
        and the samples. Every other chunk or metadata block is stepped over
        unread, every size a header gives is checked against the file's real
        size before it is used, and memory stays a fixed few hundred kilobytes
        whatever the file declares. Where the header and the contents
        disagree, the contents win and a warning says what differed.

        No JUCE: the fuzz target builds it alone.
    */
    class SampleReader
    {
    public:
        virtual ~SampleReader() = default;

        /** Opens path (its bytes as given), or returns nullptr with a message. */
        static std::unique_ptr<SampleReader> open (const std::string& path, std::string& error);

        int numChannels() const noexcept { return channels; }
        double sampleRate() const noexcept { return rate; }

        /** The length the header declares in frames, or -1 when it does not say. */
        std::int64_t declaredFrames() const noexcept { return declared; }

        /** Reads up to maxFrames frames into destination[0 .. numChannels - 1]
            and returns how many; 0 once the audio has ended.
        */
        virtual int read (float* const* destination, int maxFrames) = 0;

        /** How far through the file's bytes reading has got, 0 to 1. */
        virtual double progress() const noexcept = 0;

        /** What the header said that the contents did not bear out, and damage
            met on the way; complete once read() has returned 0.
        */
        const std::vector<std::string>& warnings() const noexcept { return notes; }

        /** The largest block read() hands out at once, in frames. */
        static constexpr int maxBlockFrames = 8192;

    protected:
        int channels = 0;
        double rate = 0.0;
        std::int64_t declared = -1;
        std::vector<std::string> notes;
    };
}
