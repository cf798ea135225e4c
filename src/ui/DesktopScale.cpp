/*
 * Works out how large to draw on a Linux desktop. readDesktopSettings gathers GDK_SCALE and
 * QT_SCALE_FACTOR from the environment. When DISPLAY is set, it also reads Xft.dpi from the X
 * resources and the XSETTINGS window scaling factor through RuntimeXlib's function pointers.
 * desktopScaleOf then takes the first of these that is usable, clamped to 1 to 4. The two parsers
 * take raw resource text and raw property bytes, and they give nothing on damaged input.
 */
#include "DesktopScale.h"

#include "RuntimeXlib.h"
#include "ScopedXErrorHandler.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace qel::ui
{

    namespace
    {
        // Larger scales are cut down to this value rather than rejected.
        constexpr float maximumScale = 4.0f;

        // NaN, infinity and anything under 1 give nothing, so the next source is tried: 0.5 is
        // dropped, while 7 becomes 4.
        std::optional<float> sane (double scale)
        {
            if (! std::isfinite (scale) || scale < 1.0)
                return std::nullopt;

            return (float) std::min (scale, (double) maximumScale);
        }

        // The whole text must be a number: "2" gives 2, but "2x" gives nothing, because end must
        // stop on the terminator.
        std::optional<double> number (const std::optional<std::string>& text)
        {
            if (! text.has_value() || text->empty())
                return std::nullopt;

            char* end = nullptr;
            const auto value = std::strtod (text->c_str(), &end);
            return end != nullptr && *end == '\0' ? std::optional<double> (value) : std::nullopt;
        }

        std::optional<std::string> environment (const char* name)
        {
            if (const auto* value = std::getenv (name))
                return std::string (value);

            return std::nullopt;
        }

        void readXServer (DesktopSettings& settings)
        {
            const auto& x = RuntimeXlib::get();

            // If any entry point is missing, the X server is skipped and only the environment's
            // settings remain.
            if (x.openDisplay == nullptr || x.closeDisplay == nullptr || x.internAtom == nullptr || x.getSelectionOwner == nullptr
                || x.getWindowProperty == nullptr || x.resourceManagerString == nullptr || x.defaultScreen == nullptr
                || x.free == nullptr)
                return;

            // Passing nullptr opens the display named by DISPLAY.
            auto* display = x.openDisplay (nullptr);

            if (display == nullptr)
                return;

            // The manager's window may go away between the two requests; the
            // error must not reach the host's handler, which may end the process.
            const ScopedXErrorHandler errors;

            // This is null when the server holds no resource string, and then Xft.dpi stays unset.
            if (const auto* resources = x.resourceManagerString (display))
                settings.xftDpi = findXftDpi (resources);

            // The settings manager owns one selection per screen, for example _XSETTINGS_S0 for
            // screen 0.
            const auto selection = "_XSETTINGS_S" + std::to_string (x.defaultScreen (display));

            if (const auto owner = x.getSelectionOwner (display, x.internAtom (display, selection.c_str(), False)); owner != None)
            {
                Atom type = None;
                int format = 0;
                unsigned long items = 0, left = 0;
                unsigned char* data = nullptr;
                const auto property = x.internAtom (display, "_XSETTINGS_SETTINGS", False);

                // Reads up to 65536 32-bit units of the property and does not delete it.
                if (x.getWindowProperty (display, owner, property, 0, 65536, False, AnyPropertyType, &type, &format,
                                         &items, &left, &data)
                        == Success
                    && data != nullptr)
                {
                    // findXSettingsInteger reads bytes, so data in any other format is freed
                    // without being parsed.
                    if (format == 8)
                        settings.windowScalingFactor = findXSettingsInteger (data, items, "Gdk/WindowScalingFactor");

                    x.free (data);
                }
            }

            x.closeDisplay (display);
        }
    }

    // Each source falls through to the next when it is unset, unparsable or not sane. GDK_SCALE
    // "1.5" fails the whole-number test and is skipped, not rounded.
    float desktopScaleOf (const DesktopSettings& settings)
    {
        // GTK takes GDK_SCALE as a whole number and ignores anything else.
        if (const auto gdk = number (settings.gdkScale); gdk.has_value() && std::floor (*gdk) >= *gdk)
            if (const auto scale = sane (*gdk))
                return *scale;

        // QT_SCALE_FACTOR may be fractional: "1.5" gives 1.5.
        if (const auto qt = number (settings.qtScaleFactor))
            if (const auto scale = sane (*qt))
                return *scale;

        if (settings.windowScalingFactor.has_value())
            if (const auto scale = sane (*settings.windowScalingFactor))
                return *scale;

        // Xft.dpi 144 gives 144 / 96 × 4 = 6, so 1.5. A value of 100 gives 4.17, which rounds to
        // 4, so 1.0. A value of 72 gives 0.75, which sane rejects.
        if (settings.xftDpi.has_value())
            if (const auto scale = sane (std::round (*settings.xftDpi / 96.0 * 4.0) / 4.0))
                return *scale;

        return 1.0f;
    }

    DesktopSettings readDesktopSettings()
    {
        DesktopSettings settings;
        settings.gdkScale = environment ("GDK_SCALE");
        settings.qtScaleFactor = environment ("QT_SCALE_FACTOR");

        // Without DISPLAY no connection is attempted.
        if (std::getenv ("DISPLAY") != nullptr)
            readXServer (settings);

        return settings;
    }

    float desktopScale()
    {
        return desktopScaleOf (readDesktopSettings());
    }

    std::optional<int> findXSettingsInteger (const unsigned char* data, std::size_t size, const std::string& name)
    {
        // The manager's byte order, then a serial and the number of settings;
        // each setting a type, its name padded to four bytes, a serial and its
        // value: an integer, a padded string or four 16-bit colour channels.
        if (data == nullptr || size < 12)
            return std::nullopt;

        // Any nonzero first byte is read as big-endian.
        const auto bigEndian = data[0] != 0;
        const auto read16 = [&] (std::size_t at)
        { return bigEndian ? (std::uint32_t) (data[at] << 8 | data[at + 1]) : (std::uint32_t) (data[at + 1] << 8 | data[at]); };
        const auto read32 = [&] (std::size_t at)
        {
            return bigEndian ? (std::uint32_t) data[at] << 24 | (std::uint32_t) data[at + 1] << 16 | (std::uint32_t) data[at + 2] << 8 | data[at + 3]
                             : (std::uint32_t) data[at + 3] << 24 | (std::uint32_t) data[at + 2] << 16 | (std::uint32_t) data[at + 1] << 8 | data[at];
        };
        // Rounds up to a multiple of four: 5 becomes 8, 8 stays 8, and 0 stays 0.
        const auto padded = [] (std::size_t n)
        { return (n + 3) & ~(std::size_t) 3; };

        // The count comes from the data itself. Each step is bounds-checked against size, so a
        // count larger than the data ends in nothing.
        const auto count = read32 (8);
        std::size_t at = 12;

        for (std::uint32_t i = 0; i < count; ++i)
        {
            if (at + 4 > size)
                return std::nullopt;

            const auto type = data[at];
            // The name's length sits after the type byte and one unused byte.
            const std::size_t nameLength = read16 (at + 2);
            const auto nameAt = at + 4;
            // "Gdk/WindowScalingFactor" is 23 bytes and pads to 24, so the value starts 4 + 24 + 4
            // = 32 bytes after the setting's start.
            at = nameAt + padded (nameLength) + 4; // the name, then the serial

            if (at > size)
                return std::nullopt;

            // The name is checked before the type, but only an integer setting returns on a match;
            // a string or colour with the same name is stepped over.
            const auto matches = nameLength == name.size() && std::memcmp (data + nameAt, name.data(), nameLength) == 0;

            if (type == 0) // integer
            {
                if (at + 4 > size)
                    return std::nullopt;

                // The 32 bits are taken as a signed integer.
                if (matches)
                    return (int) (std::int32_t) read32 (at);

                at += 4;
            }
            else if (type == 1) // string
            {
                if (at + 4 > size)
                    return std::nullopt;

                // A string value is a 32-bit length followed by that many bytes, padded to four.
                at += 4 + padded (read32 (at));
            }
            else if (type == 2) // colour
            {
                // Four 16-bit channels make eight bytes. Their bounds are checked by the next
                // setting's at + 4 test.
                at += 8;
            }
            else
            {
                // The size of an unknown type cannot be known, so the rest cannot be walked.
                return std::nullopt;
            }
        }

        // None of the count settings was an integer with this name.
        return std::nullopt;
    }

    std::optional<double> findXftDpi (const std::string& resources)
    {
        std::istringstream lines (resources);

        // Resource lines have the form "name: value"; lines without a colon are skipped.
        for (std::string line; std::getline (lines, line);)
        {
            const auto colon = line.find (':');

            if (colon == std::string::npos)
                continue;

            auto key = line.substr (0, colon);
            // Whitespace is removed anywhere in the key, so " Xft.dpi " still matches.
            key.erase (std::remove_if (key.begin(), key.end(), [] (unsigned char c)
                                       { return std::isspace (c); }),
                       key.end());

            if (key == "Xft.dpi")
            {
                const auto value = line.substr (colon + 1);
                char* end = nullptr;
                const auto dpi = std::strtod (value.c_str(), &end);

                // strtod skips leading blanks and, unlike number, ignores trailing text: "96 x"
                // gives 96. A zero, negative or unparsable value moves on to later lines, and the
                // first valid one wins.
                if (end != value.c_str() && std::isfinite (dpi) && dpi > 0.0)
                    return dpi;
            }
        }

        return std::nullopt;
    }

} // namespace qel::ui
