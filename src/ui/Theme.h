#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qel::ui
{

    /** The UI kit's palette and text sizes. Every colour and size the plug-in's
        window draws with comes from here, and the render tool's pictures take
        theirs from it too: all of it is in this header, so each side builds it
        with its own JUCE.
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
        float arcThickness; ///< rotary arc stroke width, as a fraction of the knob radius
        float spacingSmall;
        float fontSizeXL;
        float fontSizeL;
        float fontSizeM;
        float fontSizeS;
        float fontSizeXS;
    };

    /** The obsidian palette: near-black neutrals, an amber accent, a teal secondary. */
    inline Theme obsidianTheme()
    {
        return {
            juce::Colour (0xff0c0c0e), // background
            juce::Colour (0xff141417), // panel
            juce::Colour (0xff1a1a1e), // surface
            juce::Colour (0xff26262b), // track
            juce::Colour (0xff34343b), // outline
            juce::Colour (0xffe8b24c), // accent
            juce::Colour (0xfff3d38a), // accentBright
            juce::Colour (0xffc9922f), // accentDim
            juce::Colour (0xff8a2f1c), // accentDeep
            juce::Colour (0xff37b9a8), // secondary
            juce::Colour (0xff7fe6d6), // secondaryBright
            juce::Colour (0xffeceae6), // text
            juce::Colour (0xffa6988a), // textDim
            juce::Colour (0xff6f6357), // textFaint
            juce::Colour (0xffff5c4d), // danger
            juce::Colour (0xff8fcb6e), // success
            12.0f, // spacingLarge
            0.16f, // arcThickness
            6.0f, // spacingSmall
            22.0f, // fontSizeXL
            15.0f, // fontSizeL
            12.0f, // fontSizeM
            11.0f, // fontSizeS
            10.0f, // fontSizeXS
        };
    }

    /** The one process-wide theme, initialised from obsidianTheme() on first use
        (thread-safe). Read fields through it when they are needed; don't cache them.
    */
    inline Theme& mutableTheme()
    {
        static Theme theme = obsidianTheme();
        return theme;
    }

    /** The platform's default monospaced face at the given height, style "Bold". */
    inline juce::Font monoFont (float size, bool /*bold: every caller wants bold*/)
    {
        return juce::Font (juce::FontOptions()
                               .withName (juce::Font::getDefaultMonospacedFontName())
                               .withHeight (size)
                               .withStyle ("Bold"));
    }

    /** The default sans-serif face at the given height, bold or plain. */
    inline juce::Font sansFont (float size, bool bold)
    {
        return juce::Font (juce::FontOptions (size, bold ? juce::Font::bold : juce::Font::plain));
    }

} // namespace qel::ui
