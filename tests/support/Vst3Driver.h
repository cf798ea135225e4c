#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <vector>

/** Drives a VST3 module through its own interfaces, as a DAW that hands the
    plug-in no run loop does (Ardour 7 headless): every call comes from the
    calling thread, which is not the plug-in's message thread, so JUCE's VST3
    client parks the notices it raises there and reports them as output
    parameter changes after the next process call. JUCE's own hosting gives
    the plug-in a run loop and hides this.

    Keeps the host's own copy of each parameter's value, updated as a DAW
    updates it: by the host's own sets, by the plug-in's performEdit calls,
    by its output parameter changes, and by reading the controller again
    when the plug-in says the values changed.
*/
class Vst3Driver
{
public:
    /** Loads the bundle's module and creates, connects and activates one
        stereo instance at 48 kHz; isValid() tells whether that worked.
    */
    explicit Vst3Driver (const juce::File& bundle);
    ~Vst3Driver();

    bool isValid() const noexcept;
    juce::String getError() const;

    /** The parameter's id by its title ("Freq", "Program"…), or -1. */
    int findParameter (const juce::String& title) const;

    /** The host sets a normalised value on the controller, as Ardour does
        for a saved value or the program it re-sends; with alsoToProcessor
        the value also goes into the next process call's input changes.
    */
    void setOnController (int paramId, double value, bool alsoToProcessor);

    /** Queues a value for the next process call only. */
    void sendToProcessor (int paramId, double value);

    /** Restores a state on the component, then on the controller. */
    void restore (const juce::MemoryBlock& state);

    /** The component's state. */
    juce::MemoryBlock save();

    /** Runs one block of silence with the queued input changes, and takes
        the plug-in's output changes into the host's copy of the values.
    */
    void process();

    /** The host's copy of a parameter's value (what a DAW would write back). */
    double hostValue (int paramId) const;

    /** Writes the host's copy of every parameter back into the plug-in, as
        Ardour does the next time it reads or saves them, and runs a block.
    */
    void writeBackHostValues();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
