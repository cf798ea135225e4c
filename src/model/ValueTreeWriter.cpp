/*
 * Builds JUCE's binary value-tree form by appending bytes to one string as calls come: beginTree,
 * then as many property calls as it announced, then children, then each child's own sequence in
 * turn. The writer keeps no structure of its own, so the caller must make every count equal to
 * what it then writes.
 */
#include "ValueTreeWriter.h"

#include "ValueTreeBytes.h"

#include <cstring>

void ValueTreeWriter::beginTree (std::string_view type, int numProperties)
{
    text (type);
    count ((std::uint32_t) numProperties);
}

void ValueTreeWriter::property (std::string_view name, double value)
{
    // The double's bits are copied into an integer so they can be written as eight little-endian
    // bytes.
    std::uint64_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    text (name);
    // The value's byte count covers the marker and the eight payload bytes, so it is written as
    // the byte 1 followed by 0x09.
    count (1 + 8);
    out += (char) ValueTreeBytes::Type::float64;
    littleEndian (bits, 8);
}

void ValueTreeWriter::property (std::string_view name, std::int32_t value)
{
    text (name);
    count (1 + 4);
    out += (char) ValueTreeBytes::Type::int32;
    littleEndian ((std::uint32_t) value, 4);
}

void ValueTreeWriter::property (std::string_view name, std::string_view value)
{
    text (name);
    count ((std::uint32_t) value.size() + 2); // the marker and the terminator
    out += (char) ValueTreeBytes::Type::string;
    text (value);
}

void ValueTreeWriter::children (int numChildren) { count ((std::uint32_t) numChildren); }

void ValueTreeWriter::count (std::uint32_t value)
{
    // As JUCE writes it: how many bytes follow, then the fewest that hold it.
    int numBytes = 0;

    // For example, 300 (0x12C) needs two bytes, so the writer emits 2, then 0x2C, then 0x01. Zero
    // needs none and is written as a single 0 byte.
    for (auto v = value; v != 0; v >>= 8)
        ++numBytes;

    out += (char) numBytes;
    littleEndian (value, numBytes);
}

void ValueTreeWriter::text (std::string_view s)
{
    out.append (s);
    out += '\0';
}

void ValueTreeWriter::littleEndian (std::uint64_t value, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
        out += (char) ((value >> (8 * i)) & 0xff);
}
