#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace qel::ui
{

    /** What a Linux desktop says about how large to draw, as GTK and Qt
        programs read it.
    */
    struct DesktopSettings
    {
        std::optional<std::string> gdkScale; ///< the GDK_SCALE variable
        std::optional<std::string> qtScaleFactor; ///< the QT_SCALE_FACTOR variable
        std::optional<int> windowScalingFactor; ///< XSETTINGS' Gdk/WindowScalingFactor
        std::optional<double> xftDpi; ///< Xft.dpi among the X resources
    };

    /** The scale the window takes when its host names none, from 1 to 4: the
        first of GDK_SCALE (a whole number, as GTK reads it), QT_SCALE_FACTOR,
        the XSETTINGS scaling factor and Xft.dpi / 96 (to the nearest quarter)
        that is set and sane; 1 when none is.
    */
    float desktopScaleOf (const DesktopSettings&);

    /** The settings of this process's environment and X server (DISPLAY);
        without a server, the environment's alone.
    */
    DesktopSettings readDesktopSettings();

    /** desktopScaleOf (readDesktopSettings()). */
    float desktopScale();

    /** An integer setting from the value of the XSETTINGS manager's
        _XSETTINGS_SETTINGS property, or nothing when it is missing or the data
        is damaged.
    */
    std::optional<int> findXSettingsInteger (const unsigned char* data, std::size_t size, const std::string& name);

    /** Xft.dpi from the text of the X resources (RESOURCE_MANAGER). */
    std::optional<double> findXftDpi (const std::string& resources);

} // namespace qel::ui
