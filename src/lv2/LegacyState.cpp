#include "LegacyState.h"

#include <cmath>
#include <cstring>
#include <string>

namespace LegacyState
{

std::optional<std::vector<std::uint8_t>> decodeBase64 (std::string_view text)
{
    static constexpr std::string_view digits = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

    const auto dot = text.find ('.');

    if (dot == std::string_view::npos || dot == 0 || dot > 9)
        return std::nullopt;

    std::size_t size = 0;

    for (const auto c : text.substr (0, dot))
    {
        if (c < '0' || c > '9')
            return std::nullopt;

        size = size * 10 + (std::size_t) (c - '0');
    }

    // Six bits a digit: the text must carry every byte it declares.
    const auto body = text.substr (dot + 1);

    if (body.size() * 6 < size * 8)
        return std::nullopt;

    std::vector<std::uint8_t> bytes (size, 0);
    std::size_t bit = 0;

    for (const auto c : body)
    {
        const auto value = digits.find (c);

        if (value == std::string_view::npos)
            return std::nullopt;

        // Least significant bit first, as JUCE packs them.
        for (int b = 0; b < 6 && bit < size * 8; ++b, ++bit)
            if ((value >> b) & 1)
                bytes[bit / 8] |= (std::uint8_t) (1u << (bit % 8));
    }

    return bytes;
}

namespace
{
    /** A bounds-checked walk over JUCE's value-tree stream. Every read fails
        softly past the end, so damaged bytes give no values, never a crash.
    */
    class Reader
    {
    public:
        Reader (const std::uint8_t* d, std::size_t n) : data (d), size (n) {}

        bool atEnd() const noexcept   { return position == size; }

        std::optional<std::string_view> string()
        {
            const auto* start = data + position;
            const auto* end = static_cast<const std::uint8_t*> (std::memchr (start, 0, size - position));

            if (end == nullptr)
                return std::nullopt;

            position += (std::size_t) (end - start) + 1;
            return std::string_view (reinterpret_cast<const char*> (start), (std::size_t) (end - start));
        }

        /** JUCE's compressed int: a byte giving the count of little-endian bytes that follow. */
        std::optional<int> compressedInt()
        {
            if (position >= size)
                return std::nullopt;

            const auto header = data[position++];
            const auto numBytes = header & 0x7f;

            if (numBytes > 4 || size - position < (std::size_t) numBytes)
                return std::nullopt;

            std::uint32_t value = 0;

            for (int i = 0; i < numBytes; ++i)
                value |= (std::uint32_t) data[position++] << (8 * i);

            if (value > 0x7fffffff)
                return std::nullopt;

            return (header & 0x80) != 0 ? -(int) value : (int) value;
        }

        /** A property's value: a length, then a type marker and its bytes. */
        std::optional<std::pair<std::uint8_t, std::string_view>> variant()
        {
            const auto length = compressedInt();

            if (! length || *length < 1 || size - position < (std::size_t) *length)
                return std::nullopt;

            const auto marker = data[position];
            const std::string_view bytes (reinterpret_cast<const char*> (data + position + 1), (std::size_t) *length - 1);
            position += (std::size_t) *length;
            return std::pair { marker, bytes };
        }

    private:
        const std::uint8_t* data;
        std::size_t size, position = 0;
    };

    enum Marker : std::uint8_t { intMarker = 1, trueMarker = 2, falseMarker = 3, doubleMarker = 4, stringMarker = 5, int64Marker = 6 };

    std::optional<double> numberFrom (std::uint8_t marker, std::string_view bytes)
    {
        const auto little = [&bytes] (std::size_t n) -> std::optional<std::uint64_t>
        {
            if (bytes.size() != n)
                return std::nullopt;

            std::uint64_t v = 0;

            for (std::size_t i = 0; i < n; ++i)
                v |= (std::uint64_t) (std::uint8_t) bytes[i] << (8 * i);

            return v;
        };

        switch (marker)
        {
            case intMarker:     if (auto v = little (4)) return (double) (std::int32_t) (std::uint32_t) *v; break;
            case int64Marker:   if (auto v = little (8)) return (double) (std::int64_t) *v; break;
            case trueMarker:    return 1.0;
            case falseMarker:   return 0.0;

            case doubleMarker:
                if (auto v = little (8))
                {
                    double d;
                    std::memcpy (&d, &*v, sizeof d);
                    return d;
                }
                break;

            case stringMarker:
            {
                // Text ends with its terminator; a number must fill the rest.
                if (bytes.empty() || bytes.back() != 0)
                    break;

                const std::string text (bytes.substr (0, bytes.size() - 1));
                char* end = nullptr;
                const auto d = std::strtod (text.c_str(), &end);

                if (! text.empty() && end == text.c_str() + text.size())
                    return d;

                break;
            }

            default: break;
        }

        return std::nullopt;
    }

    struct Node
    {
        std::string_view type, id;
        std::optional<double> value;
        bool valid = false;
    };

    /** Walks one tree, collecting each PARAM child's id and value into values. */
    bool walk (Reader& in, int depth, Node* self, Values* values)
    {
        const auto type = in.string();
        const auto numProperties = in.compressedInt();

        if (! type || ! numProperties || *numProperties < 0 || depth > 32)
            return false;

        Node node;
        node.type = *type;

        for (int i = 0; i < *numProperties; ++i)
        {
            const auto name = in.string();
            const auto value = name ? in.variant() : std::nullopt;

            if (! value)
                return false;

            if (*name == "id" && value->first == stringMarker && ! value->second.empty() && value->second.back() == 0)
                node.id = value->second.substr (0, value->second.size() - 1);
            else if (*name == "value")
                node.value = numberFrom (value->first, value->second);
        }

        const auto numChildren = in.compressedInt();

        if (! numChildren || *numChildren < 0)
            return false;

        for (int i = 0; i < *numChildren; ++i)
        {
            Node child;

            if (! walk (in, depth + 1, &child, nullptr))
                return false;

            if (values == nullptr || child.type != "PARAM" || ! child.value || ! std::isfinite (*child.value))
                continue;

            for (std::size_t p = 0; p < Params::table.size(); ++p)
                if (child.id == Params::table[p].id)
                    (*values)[p] = Params::clamp (Params::table[p], (float) *child.value);
        }

        if (self != nullptr)
            *self = node;

        return true;
    }
}

Values readParameterTree (const std::uint8_t* data, std::size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    Reader in (data, size);
    Node root;
    Values values;

    // The root's type is only known once it is read: read the values, then
    // keep them only for a complete tree of the right kind.
    if (! walk (in, 0, &root, &values) || ! in.atEnd() || root.type != "PARAMETERS")
        return {};

    return values;
}

} // namespace LegacyState
