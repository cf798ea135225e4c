#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

/** The plug-in's saved state: the parameter tree in JUCE's binary value-tree
    form, with the current program index and whether the user chose it as
    properties of its root.
*/
namespace StateFormat
{
    /** Reads a saved block, or returns an invalid tree.

        JUCE's reader trusts every count in the block: a few corrupt bytes can
        make it allocate gigabytes or loop for minutes, and almost any bytes
        read as "a valid tree". The block is first walked with bounds checks
        (ValueTreeBytes) and only handed to JUCE when it is exactly one
        complete tree of rootType. A tree holding a number that is not finite
        is refused too.
    */
    juce::ValueTree read (const void* data, int sizeInBytes, const juce::Identifier& rootType);

    /** True when the bytes are exactly one complete value tree of rootType. */
    bool isCompleteTree (const void* data, size_t sizeInBytes, const juce::Identifier& rootType) noexcept;

    /** Records the current program on the saved tree's root, and whether it
        was chosen (a fresh instance reports program 0 without a choice).
    */
    void storeProgram (juce::ValueTree& state, int programIndex, bool chosen);

    /** Gives a parameter tree a "PARAM" child for parameterId holding value,
        unless it has one: a tree saved before that parameter existed.
    */
    void addMissingParameter (juce::ValueTree& state, const char* parameterId, float value);

    /** The program stored by storeProgram, or -1 when the tree carries none. */
    int storedProgram (const juce::ValueTree& state);

    /** Whether the stored program was chosen; empty for blocks saved before
        this was recorded.
    */
    std::optional<bool> storedProgramChosen (const juce::ValueTree& state);
}
