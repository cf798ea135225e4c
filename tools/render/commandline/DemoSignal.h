#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The built-in demo: six seconds of plucked chords over a bass line with
    short noise hats, stereo, peaking near -6 dBFS. Generated, so nothing
    binary ships with the project; the same samples on every run.
*/
juce::AudioBuffer<float> makeDemoSignal (double sampleRate);
