/*
 * Checks a byte image of a tree of typed nodes and reports each node and property to a Visitor,
 * without copying anything. A Walker holds a read position that only moves forward. Its readers
 * for trees, counts, strings and values each consume their item or return false at the first
 * damage. walk is the entry point: it refuses null, empty or oversized input, starts the root at
 * depth 0 and requires the root to use every byte. Each Value keeps its type tag and a view into
 * the caller's bytes, and number and text decode it later. So the caller's buffer must outlive
 * every view handed to the visitor.
 */
#include "ValueTreeBytes.h"

#include <cstring>

namespace ValueTreeBytes
{

    namespace
    {
        // Holds a read position into the caller's bytes that only moves forward. Each reader
        // consumes one item, or returns false at the first damage with the position wherever it
        // stopped.
        class Walker
        {
        public:
            Walker (const unsigned char* bytes, std::size_t size, Visitor& v) noexcept
                : data (bytes), end (bytes + size), visitor (v) {}

            // Reads one tree: a non-empty type string, then a count of properties, each a
            // non-empty name and a value, then a count of children, each a tree one level deeper.
            // beginTree is reported before the properties and endTree only after every child has
            // been read, so a failure can leave a beginTree without its endTree.
            bool tree (int depth) noexcept
            {
                std::string_view type;

                // A depth beyond maxDepth is refused before any byte is read, which bounds the
                // recursion through the children below.
                if (depth > maxDepth || ! string (type) || type.empty())
                    return false;

                visitor.beginTree (depth, type);
                int numProperties = 0;

                if (! count (numProperties))
                    return false;

                for (int i = 0; i < numProperties; ++i)
                {
                    std::string_view name;
                    Value value;

                    if (! string (name) || name.empty() || ! var (depth, value))
                        return false;

                    visitor.property (depth, name, value);
                }

                int numChildren = 0;

                if (! count (numChildren))
                    return false;

                for (int i = 0; i < numChildren; ++i)
                    if (! tree (depth + 1))
                        return false;

                visitor.endTree (depth);
                return true;
            }

            bool atEnd() const noexcept { return data == end; }

        private:
            std::size_t remaining() const noexcept { return (std::size_t) (end - data); }

            bool string (std::string_view& text) noexcept
            {
                // Searches only the bytes left, so a string with no terminator before the end
                // fails instead of running past it. The view leaves the terminator out.
                const auto* terminator = static_cast<const unsigned char*> (std::memchr (data, 0, remaining()));

                if (terminator == nullptr)
                    return false;

                text = std::string_view (reinterpret_cast<const char*> (data), (std::size_t) (terminator - data));
                data = terminator + 1;
                return true;
            }

            bool count (int& result) noexcept
            {
                if (remaining() < 1)
                    return false;

                // The first byte's low seven bits say how many little-endian bytes follow, at most
                // four, and its top bit must be clear. Bytes 02 2C 01 give two bytes and 0x012C,
                // which is 300; a lone 00 gives zero.
                const auto sizeByte = *data++;
                const auto numBytes = (std::size_t) (sizeByte & 0x7f);

                if (numBytes > 4 || (sizeByte & 0x80) != 0 || remaining() < numBytes)
                    return false;

                std::uint32_t value = 0;

                for (std::size_t i = 0; i < numBytes; ++i)
                    value |= (std::uint32_t) data[i] << (8 * i);

                data += numBytes;

                // Every item takes at least one byte: a count beyond the bytes
                // left is damage, found here rather than after a long loop.
                if (value > remaining())
                    return false;

                result = (int) value;
                return true;
            }

            bool var (int depth, Value& value) noexcept
            {
                int numBytes = 0;

                if (! count (numBytes))
                    return false;

                // The count is the value's size including its type byte, so zero stands for a
                // value with no type at all.
                if (numBytes == 0)
                {
                    value = {};
                    return true;
                }

                // Reading data[0] and setting next stay inside the buffer, because count has
                // already checked numBytes against the bytes left.
                const auto type = (Type) data[0];
                const auto payload = (std::size_t) numBytes - 1;
                const auto* next = data + numBytes;
                ++data;

                switch (type)
                {
                    case Type::int32:
                        if (payload != 4)
                            return false;
                        break;
                    case Type::int64:
                    case Type::float64:
                        if (payload != 8)
                            return false;
                        break;
                    case Type::boolTrue:
                    case Type::boolFalse:
                    case Type::undefined:
                        if (payload != 0)
                            return false;
                        break;
                    case Type::string:
                        // A string's payload must end in its terminator: "hi" is stored as a type
                        // byte followed by h, i and 0, which is a payload of 3.
                        if (payload == 0 || data[payload - 1] != 0)
                            return false;
                        break;
                    // An empty binary is legal JUCE but never ours, and JUCE's
                    // reader compares two of them with a null memcmp.
                    case Type::binary:
                        if (payload == 0)
                            return false;
                        break;

                    case Type::array:
                    {
                        if (depth >= maxDepth)
                            return false;

                        // Array items are checked by a Walker of their own over just this payload,
                        // with a separate Visitor, so they are never reported to the caller's
                        // visitor. The items must fill the payload exactly.
                        Visitor none;
                        Walker items (data, payload, none);
                        int numItems = 0;

                        if (! items.count (numItems))
                            return false;

                        for (int i = 0; i < numItems; ++i)
                        {
                            Value item;

                            if (! items.var (depth + 1, item))
                                return false;
                        }

                        if (! items.atEnd())
                            return false;

                        break;
                    }

                    case Type::empty:
                    default:
                        return false;
                }

                // The Value keeps the type and a view of the payload without its type byte. data
                // then jumps past the whole value.
                value = { type, std::string_view (reinterpret_cast<const char*> (data), payload) };
                data = next;
                return true;
            }

            const unsigned char* data;
            const unsigned char* end;
            Visitor& visitor;
        };

        std::uint64_t littleEndian (std::string_view bytes) noexcept
        {
            std::uint64_t v = 0;

            for (std::size_t i = 0; i < bytes.size(); ++i)
                v |= (std::uint64_t) (std::uint8_t) bytes[i] << (8 * i);

            return v;
        }
    }

    std::optional<double> Value::number() const noexcept
    {
        switch (type)
        {
            // An int32 keeps the low four bytes as a signed number: FF FF FF FF reads as -1.0.
            case Type::int32: return (double) (std::int32_t) (std::uint32_t) littleEndian (payload);
            case Type::int64: return (double) (std::int64_t) littleEndian (payload);
            case Type::boolTrue: return 1.0;
            case Type::boolFalse: return 0.0;

            case Type::float64:
            {
                const auto bits = littleEndian (payload);
                double d;
                std::memcpy (&d, &bits, sizeof d);
                return d;
            }

            default: return std::nullopt;
        }
    }

    std::optional<std::string_view> Value::text() const noexcept
    {
        if (type != Type::string)
            return std::nullopt;

        // A string Value made by var always holds its terminator, so this drops just that byte: a
        // payload of h, i, 0 gives "hi".
        return payload.substr (0, payload.size() - 1);
    }

    bool walk (const void* data, std::size_t size, Visitor& visitor) noexcept
    {
        if (data == nullptr || size == 0 || size > maxBytes)
            return false;

        Walker walker (static_cast<const unsigned char*> (data), size, visitor);
        // The root tree must use every byte; any bytes left after it make the walk fail.
        return walker.tree (0) && walker.atEnd();
    }

} // namespace ValueTreeBytes
