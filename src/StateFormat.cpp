#include "StateFormat.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace StateFormat
{

namespace
{
    const juce::Identifier programProperty { "program" };
    const juce::Identifier programChosenProperty { "programChosen" };

    // Our trees are two levels deep; anything deeper is not ours and would
    // only cost stack in JUCE's recursive reader.
    constexpr int maxDepth = 8;

    // The type markers JUCE writes for a var.
    enum Marker : unsigned char
    {
        intMarker = 1, boolTrueMarker = 2, boolFalseMarker = 3, doubleMarker = 4,
        stringMarker = 5, int64Marker = 6, arrayMarker = 7, binaryMarker = 8, undefinedMarker = 9
    };

    /** Walks JUCE's value-tree stream format without building anything. */
    class TreeScanner
    {
    public:
        TreeScanner (const unsigned char* bytes, size_t size) noexcept  : data (bytes), end (bytes + size) {}

        bool scanTree (int depth, const char** typeOut = nullptr) noexcept
        {
            const char* type = nullptr;

            if (depth > maxDepth || ! scanString (type) || *type == 0)
                return false;

            if (typeOut != nullptr)
                *typeOut = type;

            int numProperties = 0;

            if (! scanCount (numProperties))
                return false;

            for (auto i = 0; i < numProperties; ++i)
            {
                const char* name = nullptr;

                if (! scanString (name) || *name == 0 || ! scanVar (depth))
                    return false;
            }

            int numChildren = 0;

            if (! scanCount (numChildren))
                return false;

            for (auto i = 0; i < numChildren; ++i)
                if (! scanTree (depth + 1))
                    return false;

            return true;
        }

        bool atEnd() const noexcept  { return data == end; }

    private:
        size_t remaining() const noexcept  { return (size_t) (end - data); }

        bool scanString (const char*& text) noexcept
        {
            const auto* terminator = static_cast<const unsigned char*> (std::memchr (data, 0, remaining()));

            if (terminator == nullptr)
                return false;

            text = reinterpret_cast<const char*> (data);
            data = terminator + 1;
            return true;
        }

        /** A count as OutputStream::writeCompressedInt writes it; never negative. */
        bool scanCount (int& count) noexcept
        {
            if (remaining() < 1)
                return false;

            const auto sizeByte = *data++;
            const auto numBytes = (size_t) (sizeByte & 0x7f);

            if (numBytes > 4 || (sizeByte & 0x80) != 0 || remaining() < numBytes)
                return false;

            uint32_t value = 0;

            for (size_t i = 0; i < numBytes; ++i)
                value |= (uint32_t) data[i] << (8 * i);

            data += numBytes;

            if (value > (uint32_t) std::numeric_limits<int>::max())
                return false;

            count = (int) value;
            return true;
        }

        bool scanVar (int depth) noexcept
        {
            int numBytes = 0;

            if (! scanCount (numBytes))
                return false;

            if (numBytes == 0)
                return true;   // a void var

            if ((size_t) numBytes > remaining())
                return false;

            const auto marker = data[0];
            const auto payload = (size_t) numBytes - 1;
            const auto* next = data + numBytes;
            ++data;

            switch (marker)
            {
                case intMarker:        if (payload != 4) return false; break;
                case int64Marker:
                case doubleMarker:     if (payload != 8) return false; break;
                case boolTrueMarker:
                case boolFalseMarker:
                case undefinedMarker:  if (payload != 0) return false; break;
                case stringMarker:     if (payload == 0 || data[payload - 1] != 0) return false; break;
                // An empty binary is legal JUCE but never ours, and JUCE's
                // reader compares two of them with a null memcmp.
                case binaryMarker:     if (payload == 0) return false; break;

                case arrayMarker:
                {
                    if (depth >= maxDepth)
                        return false;

                    TreeScanner items (data, payload);
                    int numItems = 0;

                    if (! items.scanCount (numItems))
                        return false;

                    for (auto i = 0; i < numItems; ++i)
                        if (! items.scanVar (depth + 1))
                            return false;

                    if (! items.atEnd())
                        return false;

                    break;
                }

                default:
                    return false;
            }

            data = next;
            return true;
        }

        const unsigned char* data;
        const unsigned char* end;
    };

    bool containsNonFiniteNumber (const juce::ValueTree& tree)
    {
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto& value = tree.getProperty (tree.getPropertyName (i));

            if (value.isDouble() && ! std::isfinite ((double) value))
                return true;
        }

        for (const auto& child : tree)
            if (containsNonFiniteNumber (child))
                return true;

        return false;
    }
}

bool isCompleteTree (const void* data, size_t sizeInBytes, const juce::Identifier& rootType) noexcept
{
    if (data == nullptr || sizeInBytes == 0)
        return false;

    TreeScanner scanner (static_cast<const unsigned char*> (data), sizeInBytes);
    const char* type = nullptr;

    return scanner.scanTree (0, &type) && scanner.atEnd()
        && std::strcmp (type, rootType.getCharPointer().getAddress()) == 0;
}

juce::ValueTree read (const void* data, int sizeInBytes, const juce::Identifier& rootType)
{
    if (sizeInBytes <= 0 || ! isCompleteTree (data, (size_t) sizeInBytes, rootType))
        return {};

    auto tree = juce::ValueTree::readFromData (data, (size_t) sizeInBytes);

    // A damaged number can still make a well-formed tree: a NaN or infinite
    // value would pass the parameters' clamping and reach the audio.
    return containsNonFiniteNumber (tree) ? juce::ValueTree() : tree;
}

void storeProgram (juce::ValueTree& state, int programIndex, bool chosen)
{
    state.setProperty (programProperty, programIndex, nullptr);
    state.setProperty (programChosenProperty, chosen, nullptr);
}

int storedProgram (const juce::ValueTree& state)
{
    const auto& value = state.getProperty (programProperty);
    return value.isInt() || value.isInt64() ? (int) value : -1;
}

std::optional<bool> storedProgramChosen (const juce::ValueTree& state)
{
    const auto& value = state.getProperty (programChosenProperty);

    if (value.isBool() || value.isInt() || value.isInt64())
        return (bool) value;

    return std::nullopt;
}

} // namespace StateFormat
