#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/** Writing JUCE's binary value-tree form without JUCE (the form
    ValueTreeBytes reads): the tree's type, its properties, then its children,
    each count written before what it counts.
*/
class ValueTreeWriter
{
public:
    /** Starts a tree (the root, or the next child) with this many properties. */
    void beginTree (std::string_view type, int numProperties);

    void property (std::string_view name, double value);
    void property (std::string_view name, std::int32_t value);
    void property (std::string_view name, std::string_view text);

    /** Follows a tree's properties: how many child trees come next. */
    void children (int numChildren);

    const std::string& bytes() const noexcept { return out; }

private:
    void count (std::uint32_t value);
    void text (std::string_view s);
    void littleEndian (std::uint64_t value, int numBytes);

    std::string out;
};
