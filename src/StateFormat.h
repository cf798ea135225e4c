#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The plug-in's saved state: the parameter tree in JUCE's binary value-tree
    form, with the current program index as a property of its root.
*/
namespace StateFormat
{
    /** Reads a saved block, or returns an invalid tree.

        JUCE's reader trusts every count in the block: a few corrupt bytes can
        make it allocate gigabytes or loop for minutes, and almost any bytes
        read as "a valid tree". This first walks the block with bounds checks,
        in time proportional to its size and with no allocation, and only
        hands it to JUCE when it is exactly one complete tree of rootType.
        A tree holding a number that is not finite is refused too.
    */
    juce::ValueTree read (const void* data, int sizeInBytes, const juce::Identifier& rootType);

    /** True when the bytes are exactly one complete value tree of rootType. */
    bool isCompleteTree (const void* data, size_t sizeInBytes, const juce::Identifier& rootType) noexcept;

    /** Records the current program on the saved tree's root. */
    void storeProgram (juce::ValueTree& state, int programIndex);

    /** The program stored by storeProgram, or -1 when the tree carries none. */
    int storedProgram (const juce::ValueTree& state);
}
