/*
 * Turns CLAP parameter indices into the parameter table's entries, with one extra index after the
 * table for the Oversampling choice. Each function first checks whether the index is the
 * oversampling one and handles the choice in the choice's own terms. Every other index goes to the
 * matching Params::table entry. Descriptions, clamping, display text and text parsing all go
 * through this same split.
 */
#include "ClapParameters.h"

#include "ParameterText.h"

#include <cmath>
#include <cstring>

namespace ClapParameters
{

    namespace
    {
        constexpr auto& choice = Params::oversampling;
        // The highest choice index as a double; for example, three choices give 2.0.
        constexpr auto lastChoice = (double) (choice.choices.size() - 1);

        void copyText (char* destination, std::size_t size, const char* text) noexcept
        {
            // strncpy stops at size - 1 and leaves no terminator when the text is long, so the
            // next line always ends the string. Long names are cut short, and size must be at
            // least 1.
            std::strncpy (destination, text, size - 1);
            destination[size - 1] = '\0';
        }
    }

    Values defaults() noexcept
    {
        Values values {};

        for (std::size_t i = 0; i < Params::table.size(); ++i)
            values[i] = Params::table[i].defaultValue;

        values[oversamplingIndex] = choice.defaultIndex;
        return values;
    }

    const char* idOf (std::size_t index) noexcept
    {
        // Every index from table.size() on gets the oversampling id. indexOf never asks past
        // count.
        return index < Params::table.size() ? Params::table[index].id : choice.id;
    }

    std::optional<std::size_t> indexOf (const char* id) noexcept
    {
        // A linear search that returns the first index whose id matches exactly, case-sensitive;
        // an unknown id gives an empty result.
        for (std::size_t i = 0; i < count; ++i)
            if (std::strcmp (idOf (i), id) == 0)
                return i;

        return std::nullopt;
    }

    bool describe (std::uint32_t index, clap_param_info_t& info) noexcept
    {
        if (index >= count)
            return false;

        // Clearing the struct sets every field not written below to zero.
        info = {};
        info.id = index;
        info.cookie = nullptr;
        copyText (info.module, sizeof (info.module), "");

        if (index == oversamplingIndex)
        {
            // A choice of latency: hosts set it, but do not ride it while playing.
            info.flags = CLAP_PARAM_IS_STEPPED;
            copyText (info.name, sizeof (info.name), choice.name);
            info.min_value = 0.0;
            info.max_value = lastChoice;
            info.default_value = choice.defaultIndex;
            return true;
        }

        const auto& entry = Params::table[index];
        info.flags = CLAP_PARAM_IS_AUTOMATABLE;

        // On/off entries are stepped, and only the entry at bypassIndex also carries the bypass
        // flag.
        if (entry.isSwitch())
            info.flags |= CLAP_PARAM_IS_STEPPED | (index == bypassIndex ? CLAP_PARAM_IS_BYPASS : 0u);

        copyText (info.name, sizeof (info.name), entry.name);
        info.min_value = entry.minimum;
        info.max_value = entry.maximum;
        info.default_value = entry.defaultValue;
        return true;
    }

    double clamp (std::size_t index, double value) noexcept
    {
        if (index == oversamplingIndex)
            return std::isnan (value) ? choice.defaultIndex : std::round (std::fmin (std::fmax (value, 0.0), lastChoice));

        return Params::clamp (Params::table[index], (float) value);
    }

    std::string text (std::size_t index, double value)
    {
        if (index == oversamplingIndex)
            return choice.choices[(std::size_t) choice.indexFor ((float) value)];

        const auto& entry = Params::table[index];
        // The text shows the value as the engine would play it, not the raw value the host sent.
        const auto held = Params::legalise (entry, (float) value);

        if (entry.isSwitch())
            return held >= 0.5f ? "On" : "Off";

        // The address test picks out the table's first entry, which is shown as a frequency. Every
        // other continuous entry is shown as a percent.
        if (&entry == &Params::table[0])
            return ParameterText::frequency (held).toStdString();

        return ParameterText::percent (held).toStdString();
    }

    std::optional<double> parse (std::size_t index, const char* text)
    {
        const auto typed = juce::String::fromUTF8 (text).trim();

        if (index == oversamplingIndex)
        {
            // Choice names match without regard to case, and the match gives the choice's index.
            // Any other text is rejected.
            for (std::size_t i = 0; i < choice.choices.size(); ++i)
                if (typed.equalsIgnoreCase (choice.choices[i]))
                    return (double) i;

            return std::nullopt;
        }

        if (typed.isEmpty())
            return std::nullopt;

        const auto& entry = Params::table[index];

        if (entry.isSwitch())
        {
            // As the VST3's switch reads text: words, else any whole number but 0.
            const auto lower = typed.toLowerCase();

            if (lower == "on" || lower == "yes" || lower == "true")
                return 1.0;

            if (lower == "off" || lower == "no" || lower == "false")
                return 0.0;

            // Text that is neither word is read as an integer, so "2" turns the switch on.
            // Non-numeric text reads as 0, which turns it off.
            return typed.getIntValue() != 0 ? 1.0 : 0.0;
        }

        // Index 0 is read as a frequency and the others as plain numbers, then clamped.
        // Non-numeric text for a percent reads as 0.
        const auto plain = index == 0 ? ParameterText::parseFrequency (typed) : typed.getFloatValue();
        return clamp (index, plain);
    }
}
