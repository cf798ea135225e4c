#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qel::ui
{

/** The UI kit's palette and text sizes. Every colour and size the plug-in's
    window draws with comes from here.
*/
struct Theme
{
    juce::Colour background;
    juce::Colour panel;
    juce::Colour surface;
    juce::Colour track;
    juce::Colour outline;
    juce::Colour accent;
    juce::Colour accentBright;
    juce::Colour accentDim;
    juce::Colour accentDeep;
    juce::Colour secondary;
    juce::Colour secondaryBright;
    juce::Colour text;
    juce::Colour textDim;
    juce::Colour textFaint;
    juce::Colour danger;
    juce::Colour success;

    float spacingLarge;
    float arcThickness;     ///< rotary arc stroke width, as a fraction of the knob radius
    float spacingSmall;
    float fontSizeXL;
    float fontSizeL;
    float fontSizeM;
    float fontSizeS;
    float fontSizeXS;
};

/** The obsidian palette: near-black neutrals, an amber accent, a teal secondary. */
Theme obsidianTheme();

/** The one process-wide theme, initialised from obsidianTheme() on first use
    (thread-safe). Read fields through it when they are needed; don't cache them.
*/
Theme& mutableTheme();

/** The platform's default monospaced face at the given height, style "Bold". */
juce::Font monoFont (float size, bool bold);

/** The default sans-serif face at the given height, bold or plain. */
juce::Font sansFont (float size, bool bold);

} // namespace qel::ui
