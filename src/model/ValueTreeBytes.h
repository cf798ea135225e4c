#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

/** Reading JUCE's binary value-tree form without JUCE: the form both formats'
    saved states take (the VST3's block, and the text the earlier LV2 build
    kept). Those bytes come from users' project files, so every count is
    checked against what is left and against limits set by what the plug-in
    ever writes, with a wide margin. Bytes that are anything other than
    exactly one complete tree within the limits give no tree at all: never a
    crash, never a partial result.

    The form: a tree is its type (a nul-terminated string), a count of
    properties, each a name and a value, and a count of children, each a
    tree. A count is one byte giving how many little-endian bytes follow (at
    most four; the high bit, a sign, is never ours). A value is a count of
    bytes, then a type marker and its payload.
*/
namespace ValueTreeBytes
{
    /** Our trees are two levels deep and a few hundred bytes long. */
    inline constexpr int maxDepth = 8;
    inline constexpr std::size_t maxBytes = 1 << 20;

    /** The type markers of a value, as JUCE writes them. */
    enum class Type : std::uint8_t
    {
        empty = 0, ///< no bytes at all: a void value
        int32 = 1,
        boolTrue = 2,
        boolFalse = 3,
        float64 = 4,
        string = 5,
        int64 = 6,
        array = 7,
        binary = 8,
        undefined = 9
    };

    /** A property's value: its type and the bytes after the marker. */
    struct Value
    {
        Type type = Type::empty;
        std::string_view payload;

        /** The number a numeric or boolean value holds. */
        std::optional<double> number() const noexcept;

        /** A string value's text, without its terminator. */
        std::optional<std::string_view> text() const noexcept;
    };

    /** Told about each tree and property in the order they come. */
    struct Visitor
    {
        virtual ~Visitor() = default;
        virtual void beginTree (int /*depth*/, std::string_view /*type*/) {}
        virtual void property (int /*depth*/, std::string_view /*name*/, const Value&) {}
        virtual void endTree (int /*depth*/) {}
    };

    /** Walks the bytes, telling the visitor what it finds, in time
        proportional to their size and with no allocation. Returns true only
        when they are exactly one complete, well-formed tree within the
        limits; on false, whatever the visitor gathered is to be dropped.
    */
    bool walk (const void* data, std::size_t size, Visitor& visitor) noexcept;
}
