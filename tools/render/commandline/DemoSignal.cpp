/*
 * Builds the demo clip from a seeded generator, so its samples repeat from run to run. Eight
 * plucked three-note chords, a decaying sine bass under each chord and noise hats between the
 * beats are summed into a cleared stereo buffer. The buffer is then scaled to a peak of 0.5.
 */
#include "DemoSignal.h"

#include <cmath>
#include <random>

namespace
{
    /** A plucked string (Karplus-Strong) added into one channel. */
    void pluck (float* out, int length, int start, double hz, double sampleRate, float gain, std::mt19937& random)
    {
        // At 48 kHz a 220 Hz string gets a 218-sample delay line (48000 / 220 = 218.2); the floor
        // of 2 keeps the loop below working at any pitch.
        const auto period = std::max (2, (int) std::lround (sampleRate / hz));
        std::vector<float> line ((size_t) period);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        for (auto& x : line)
            x = noise (random);

        // Rings for 1.6 s at most, and not at all when start lies past the buffer's end, since
        // duration is then negative.
        const auto duration = std::min (length - start, (int) (sampleRate * 1.6));

        for (int i = 0, k = 0; i < duration; ++i)
        {
            const auto next = (k + 1) % period;
            const auto x = line[(size_t) k];
            // Averaging neighbours damps high partials faster than low ones, and 0.996 takes a
            // little energy on every pass, so the note fades.
            line[(size_t) k] = 0.996f * 0.5f * (x + line[(size_t) next]);
            out[start + i] += gain * x;
            k = next;
        }
    }
}

juce::AudioBuffer<float> makeDemoSignal (double sampleRate)
{
    const auto length = (int) (sampleRate * 6.0);
    juce::AudioBuffer<float> audio (2, length);
    audio.clear();

    std::mt19937 random (2026);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    // A minor, F, C, G: one chord a beat and a half, strummed across the stereo field.
    const double chords[4][3] { { 220.0, 261.63, 329.63 }, { 174.61, 220.0, 261.63 }, { 196.0, 261.63, 329.63 }, { 196.0, 246.94, 293.66 } };
    const double bass[4] { 110.0, 87.31, 130.81, 98.0 };
    const auto beat = sampleRate * 0.75;

    for (int bar = 0; bar < 8; ++bar)
    {
        const auto start = (int) (bar * beat);
        const auto& chord = chords[bar % 4];

        // Notes alternate left, right, left, each 18 ms (864 samples at 48 kHz) after the one
        // before, which makes the strum.
        for (int note = 0; note < 3; ++note)
            pluck (audio.getWritePointer (note % 2), length, start + note * (int) (0.018 * sampleRate),
                   chord[note], sampleRate, 0.22f, random);

        // A round sine bass, the same in both channels.
        for (int i = 0; i < (int) beat && start + i < length; ++i)
        {
            const auto t = (double) i / sampleRate;
            const auto x = 0.25f * (float) (std::sin (2.0 * M_PI * bass[bar % 4] * t) * std::exp (-2.5 * t));
            audio.addSample (0, start + i, x);
            audio.addSample (1, start + i, x);
        }
    }

    // Short noise hats on the off-beats, lightly high-passed by a difference.
    for (auto hat = beat * 0.5; hat < length; hat += beat)
    {
        auto previous = 0.0f;

        for (int i = 0; i < (int) (0.05 * sampleRate) && (int) hat + i < length; ++i)
        {
            const auto n = noise (random);
            const auto x = 0.08f * (n - previous) * std::exp (-(float) i / (float) (0.012 * sampleRate));
            previous = n;
            audio.addSample (0, (int) hat + i, x);
            audio.addSample (1, (int) hat + i, 0.8f * x);
        }
    }

    // The floor keeps an all-silent buffer from dividing by zero.
    audio.applyGain (0.5f / std::max (1.0e-6f, audio.getMagnitude (0, length)));
    return audio;
}
