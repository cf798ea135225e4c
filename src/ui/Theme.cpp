/*
 * Builds the obsidian palette, holds the single theme the process draws with, and makes the two
 * fonts used for text. mutableTheme() copies obsidianTheme() into a function-local static on first
 * call and returns a reference to it. A field written through that reference is what every later
 * reader sees.
 */
#include "Theme.h"

namespace qel::ui
{

Theme obsidianTheme()
{
    // Values are assigned in the struct's field order. All colours share one type and all sizes
    // another, so reordering Theme's fields would silently pair values with the wrong names.
    return {
        juce::Colour (0xff0c0c0e),  // background
        juce::Colour (0xff141417),  // panel
        juce::Colour (0xff1a1a1e),  // surface
        juce::Colour (0xff26262b),  // track
        juce::Colour (0xff34343b),  // outline
        juce::Colour (0xffe8b24c),  // accent
        juce::Colour (0xfff3d38a),  // accentBright
        juce::Colour (0xffc9922f),  // accentDim
        juce::Colour (0xff8a2f1c),  // accentDeep
        juce::Colour (0xff37b9a8),  // secondary
        juce::Colour (0xff7fe6d6),  // secondaryBright
        juce::Colour (0xffeceae6),  // text
        juce::Colour (0xffa6988a),  // textDim
        juce::Colour (0xff6f6357),  // textFaint
        juce::Colour (0xffff5c4d),  // danger
        juce::Colour (0xff8fcb6e),  // success
        12.0f,                      // spacingLarge
        0.16f,                      // arcThickness
        6.0f,                       // spacingSmall
        22.0f,                      // fontSizeXL
        15.0f,                      // fontSizeL
        12.0f,                      // fontSizeM
        11.0f,                      // fontSizeS
        10.0f,                      // fontSizeXS
    };
}

Theme& mutableTheme()
{
    static Theme theme = obsidianTheme();
    return theme;
}

// The bold flag is ignored; the style is "Bold" for every call.
juce::Font monoFont (float size, bool /*bold: every caller wants bold*/)
{
    return juce::Font (juce::FontOptions()
                           .withName (juce::Font::getDefaultMonospacedFontName())
                           .withHeight (size)
                           .withStyle ("Bold"));
}

juce::Font sansFont (float size, bool bold)
{
    // A false flag gives the plain style at the same height.
    return juce::Font (juce::FontOptions (size, bold ? juce::Font::bold : juce::Font::plain));
}

} // namespace qel::ui
