/*
 * Checks a saved block before JUCE reads it, and keeps the program properties on the root of the
 * saved tree. A ValueTreeBytes walk drives the Checks visitor, which records the root's type and
 * whether every numeric property is finite. isCompleteTree asks only for a complete tree of the
 * right type. read also refuses non-finite numbers before it calls JUCE's reader. storeProgram
 * writes the two properties that storedProgram and storedProgramChosen read back.
 */
#include "StateFormat.h"

#include "model/ValueTreeBytes.h"

#include <cmath>

namespace StateFormat
{

    namespace
    {
        const juce::Identifier programProperty { "program" };
        const juce::Identifier programChosenProperty { "programChosen" };

        /** Notes the root's type and whether any number is not finite: a damaged
            number can still make a well-formed tree, and a NaN or infinite value
            would pass the parameters' clamping and reach the audio.
        */
        struct Checks final : ValueTreeBytes::Visitor
        {
            void beginTree (int depth, std::string_view type) override
            {
                // Only the outermost tree sets rootType; nested children of any type leave it
                // alone.
                if (depth == 0)
                    rootType = type;
            }

            void property (int, std::string_view, const ValueTreeBytes::Value& value) override
            {
                // Properties that are not numbers are skipped, and one non-finite number keeps
                // allFinite false for the rest of the walk.
                if (const auto number = value.number())
                    allFinite = allFinite && std::isfinite (*number);
            }

            std::string_view rootType;
            bool allFinite = true;
        };

        bool isCompleteFiniteTree (const void* data, size_t size, const juce::Identifier& rootType, bool& allFinite) noexcept
        {
            Checks checks;
            // The walk has to succeed and the root's type has to equal rootType by its text;
            // either failure makes the block incomplete.
            const auto complete = ValueTreeBytes::walk (data, size, checks)
                                  && checks.rootType == std::string_view (rootType.getCharPointer().getAddress());
            // allFinite is reported even when the tree is incomplete; callers decide how to
            // combine the two.
            allFinite = checks.allFinite;
            return complete;
        }
    }

    bool isCompleteTree (const void* data, size_t sizeInBytes, const juce::Identifier& rootType) noexcept
    {
        bool allFinite = true;
        return isCompleteFiniteTree (data, sizeInBytes, rootType, allFinite);
    }

    juce::ValueTree read (const void* data, int sizeInBytes, const juce::Identifier& rootType)
    {
        bool allFinite = true;

        // The size is checked before it is cast to size_t, because a negative int would turn into
        // a huge unsigned size.
        if (sizeInBytes <= 0 || ! isCompleteFiniteTree (data, (size_t) sizeInBytes, rootType, allFinite) || ! allFinite)
            return {};

        return juce::ValueTree::readFromData (data, (size_t) sizeInBytes);
    }

    void storeProgram (juce::ValueTree& state, int programIndex, bool chosen)
    {
        state.setProperty (programProperty, programIndex, nullptr);
        state.setProperty (programChosenProperty, chosen, nullptr);
    }

    void addMissingParameter (juce::ValueTree& state, const char* parameterId, float value)
    {
        static const juce::Identifier parameterType { "PARAM" }, idProperty { "id" }, valueProperty { "value" };

        // If a child with that id already exists the tree is left unchanged, so a saved value is
        // never overwritten by this default.
        if (state.getChildWithProperty (idProperty, juce::String (parameterId)).isValid())
            return;

        juce::ValueTree parameter (parameterType);
        parameter.setProperty (idProperty, juce::String (parameterId), nullptr);
        parameter.setProperty (valueProperty, value, nullptr);
        state.appendChild (parameter, nullptr);
    }

    int storedProgram (const juce::ValueTree& state)
    {
        const auto& value = state.getProperty (programProperty);
        // Only integer values count; a missing property, a double or a string gives -1.
        return value.isInt() || value.isInt64() ? (int) value : -1;
    }

    std::optional<bool> storedProgramChosen (const juce::ValueTree& state)
    {
        const auto& value = state.getProperty (programChosenProperty);

        // A bool or an integer is accepted, and any non-zero integer reads as true. A missing
        // property gives an empty result.
        if (value.isBool() || value.isInt() || value.isInt64())
            return (bool) value;

        return std::nullopt;
    }

} // namespace StateFormat
