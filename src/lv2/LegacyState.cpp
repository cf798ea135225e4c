#include "LegacyState.h"

#include "model/ValueTreeBytes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
        /** The number a PARAM's value holds: JUCE's parameter tree writes a
            double; a number written as text must fill the text.
        */
        std::optional<double> numberIn (const ValueTreeBytes::Value& value)
        {
            if (const auto text = value.text())
            {
                const std::string copy (*text);
                char* end = nullptr;
                const auto d = std::strtod (copy.c_str(), &end);

                if (! copy.empty() && end == copy.c_str() + copy.size())
                    return d;

                return std::nullopt;
            }

            return value.number();
        }

        /** Collects each PARAM child's id and value under a PARAMETERS root. */
        struct ParameterCollector final : ValueTreeBytes::Visitor
        {
            void beginTree (int depth, std::string_view type) override
            {
                if (depth == 0)
                    rootType = type;

                if (depth == 1)
                    child = { type == "PARAM", {}, std::nullopt };
            }

            void property (int depth, std::string_view name, const ValueTreeBytes::Value& value) override
            {
                if (depth != 1 || ! child.isParam)
                    return;

                if (name == "id")
                    child.id = value.text().value_or (std::string_view());
                else if (name == "value")
                    child.value = numberIn (value);
            }

            void endTree (int depth) override
            {
                if (depth != 1 || ! child.isParam || ! child.value || ! std::isfinite (*child.value))
                    return;

                // Clamped in double first: a double beyond the float range has no float.
                for (std::size_t p = 0; p < Params::table.size(); ++p)
                    if (const auto& entry = Params::table[p]; child.id == entry.id)
                        values[p] = (float) std::clamp (*child.value, (double) entry.minimum, (double) entry.maximum);
            }

            struct Child
            {
                bool isParam = false;
                std::string_view id;
                std::optional<double> value;
            };

            std::string_view rootType;
            Child child;
            Values values;
        };
    }

    Values readParameterTree (const std::uint8_t* data, std::size_t size)
    {
        // The root's type is known only once it is read: the values are kept
        // only for a complete tree of the right kind.
        ParameterCollector collector;

        if (! ValueTreeBytes::walk (data, size, collector) || collector.rootType != "PARAMETERS")
            return {};

        return collector.values;
    }

} // namespace LegacyState
