/*
 * Tests for the shared UI kit. They check the process-wide theme's palette, sizes and fonts, the
 * look-and-feel's colour table, and rotary knobs drawn into images and sampled pixel by pixel with
 * colourNear. LabeledKnob is checked for layout, for following and setting its parameter, and for
 * an unknown id. MeterComponent is checked for its decibel mapping, its rise and fall per timer
 * tick, its trough and bar geometry, and its bar colours. desktopScaleOf is checked for the scale
 * it picks from GTK, Qt, XSETTINGS and Xft.dpi settings, and the XSETTINGS and Xft parsers for
 * truncated or near-miss input.
 */
#include "PluginProcessor.h"
#include "support/UiHelpers.h"
#include "ui/DesktopScale.h"
#include "ui/LabeledKnob.h"
#include "ui/MeterComponent.h"
#include "ui/QelLookAndFeel.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

using namespace testing_support;
using qel::ui::MeterComponent;

//==============================================================================
TEST (Theme, ProcessWideThemeIsTheObsidianPalette)
{
    auto& theme = qel::ui::mutableTheme();
    // Two calls must return the same object: there is one theme per process.
    EXPECT_EQ (&theme, &qel::ui::mutableTheme());

    const auto obsidian = qel::ui::obsidianTheme();
    // The whole struct is compared byte for byte with obsidianTheme().
    EXPECT_EQ (std::memcmp (&theme, &obsidian, sizeof (qel::ui::Theme)), 0);

    const juce::uint32 colours[] { 0xff0c0c0e, 0xff141417, 0xff1a1a1e, 0xff26262b, 0xff34343b, 0xffe8b24c, 0xfff3d38a, 0xffc9922f,
                                   0xff8a2f1c, 0xff37b9a8, 0xff7fe6d6, 0xffeceae6, 0xffa6988a, 0xff6f6357, 0xffff5c4d, 0xff8fcb6e };
    // The fields are listed in the same order as colours, so index i pairs each field with its
    // expected value.
    const juce::Colour* fields[] { &obsidian.background, &obsidian.panel, &obsidian.surface, &obsidian.track, &obsidian.outline,
                                   &obsidian.accent, &obsidian.accentBright, &obsidian.accentDim, &obsidian.accentDeep,
                                   &obsidian.secondary, &obsidian.secondaryBright, &obsidian.text, &obsidian.textDim,
                                   &obsidian.textFaint, &obsidian.danger, &obsidian.success };

    for (size_t i = 0; i < std::size (colours); ++i)
        EXPECT_EQ (fields[i]->getARGB(), colours[i]) << "colour " << i;

    // Paired by index with expectedSizes, as with the colours.
    const float sizes[] { obsidian.spacingLarge, obsidian.arcThickness, obsidian.spacingSmall, obsidian.fontSizeXL,
                          obsidian.fontSizeL, obsidian.fontSizeM, obsidian.fontSizeS, obsidian.fontSizeXS };
    const float expectedSizes[] { 12.0f, 0.16f, 6.0f, 22.0f, 15.0f, 12.0f, 11.0f, 10.0f };

    for (size_t i = 0; i < std::size (sizes); ++i)
        EXPECT_EQ (sizes[i], expectedSizes[i]) << "size " << i;
}

TEST (Theme, FontFunctions)
{
    const auto mono = qel::ui::monoFont (10.0f, true);
    // A bold request must come back with the "Bold" style, at the default monospaced face and the
    // asked height.
    EXPECT_EQ (mono.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    EXPECT_FLOAT_EQ (mono.getHeight(), 10.0f);
    EXPECT_EQ (mono.getTypefaceStyle(), "Bold");

    const auto sans = qel::ui::sansFont (11.0f, false);
    EXPECT_EQ (sans.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_FLOAT_EQ (sans.getHeight(), 11.0f);
    EXPECT_FALSE (sans.isBold());
    EXPECT_TRUE (qel::ui::sansFont (22.0f, true).isBold());
}

//==============================================================================
TEST (LookAndFeel, ColourTableComesFromTheTheme)
{
    qel::ui::QelLookAndFeel lnf;
    const auto& theme = qel::ui::mutableTheme();

    const std::pair<int, juce::Colour> expected[] {
        { juce::ResizableWindow::backgroundColourId, theme.background },
        { juce::Slider::textBoxTextColourId, theme.text },
        { juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack },
        { juce::Label::textColourId, theme.text },
        { juce::ComboBox::backgroundColourId, theme.background },
        { juce::ComboBox::textColourId, theme.text },
        { juce::ComboBox::outlineColourId, theme.outline },
        { juce::ComboBox::arrowColourId, theme.accent },
        { juce::PopupMenu::backgroundColourId, theme.panel },
        { juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0x40e8b24c) },
        { juce::TextButton::buttonColourId, theme.panel },
        { juce::TextButton::buttonOnColourId, theme.accent },
        { juce::TextButton::textColourOffId, theme.textDim },
        { juce::TextButton::textColourOnId, theme.background },
    };

    // On failure the colour id is printed in hex.
    for (const auto& [id, colour] : expected)
        EXPECT_EQ (lnf.findColour (id), colour) << std::hex << id;
}

TEST (LookAndFeel, RotaryKnobDrawsTrackValueArcBodyAndPointer)
{
    // A 100 x 100 area: r = 44, line 7.04, arc radius 40.48, body 32.032, centre (50, 50).
    qel::ui::QelLookAndFeel lnf;
    juce::Slider slider;
    const auto& theme = qel::ui::mutableTheme();
    // The arc spans 1.6 pi. Position 0.5 gives 1.2 pi + 0.8 pi = 2 pi, straight up, which the
    // middle draw below relies on.
    const auto start = juce::MathConstants<float>::pi * 1.2f, end = juce::MathConstants<float>::pi * 2.8f;

    const auto draw = [&] (float position)
    {
        juce::Image image (juce::Image::ARGB, 100, 100, true);
        juce::Graphics g (image);
        g.fillAll (theme.background);
        lnf.drawRotarySlider (g, 0, 0, 100, 100, position, start, end, slider);
        return image;
    };

    // Empty draws position 0 and full draws position 1.
    const auto empty = draw (0.0f), full = draw (1.0f);

    // Twelve o'clock on the arc: track when empty, value arc when full.
    EXPECT_TRUE (colourNear (empty, 50, 10, theme.track));
    EXPECT_TRUE (colourNear (full, 50, 10, theme.accent));

    // The body, brightened surface (0xff2e2e32), away from the pointer.
    EXPECT_TRUE (colourNear (full, 50, 70, juce::Colour (0xff2e2e32)));
    EXPECT_EQ (theme.surface.brighter (0.1f), juce::Colour (0xff2e2e32));

    // The pointer sits along the value angle: straight up at the middle position.
    const auto middle = draw (0.5f);
    // (50, 30) is 20 px above the centre, along the pointer at angle 2 pi.
    EXPECT_TRUE (colourNear (middle, 50, 30, theme.accentBright));
    EXPECT_TRUE (colourNear (middle, 50, 70, juce::Colour (0xff2e2e32)));

    // Outside the arc nothing is drawn.
    EXPECT_TRUE (colourNear (full, 2, 2, theme.background));
    // (50, 98) is 48 px below the centre. That is beyond the arc's outer edge at 40.48 + 3.52 = 44
    // and in the arc's open gap at the bottom.
    EXPECT_TRUE (colourNear (full, 50, 98, theme.background));

    // Too small to draw anything.
    juce::Image tiny (juce::Image::ARGB, 12, 12, true);
    juce::Graphics g (tiny);
    lnf.drawRotarySlider (g, 0, 0, 12, 12, 0.5f, start, end, slider);
    // The image was created cleared, so alpha 0 means nothing was painted at all.
    EXPECT_EQ (tiny.getPixelAt (1, 1).getAlpha(), 0);
    EXPECT_EQ (tiny.getPixelAt (10, 10).getAlpha(), 0);
}

//==============================================================================
TEST (LabeledKnob, CaptionAboveKnobAndValueBoxInThePalette)
{
    GlimraProcessor processor;
    qel::ui::LabeledKnob knob (processor.apvts, "freq", "Freq Mixed");
    const auto& theme = qel::ui::mutableTheme();

    // The label takes the top 16 px and the slider the rest: 286 - 16 = 270.
    knob.setBounds (0, 0, 122, 286);
    EXPECT_EQ (knob.getLabel().getBounds(), juce::Rectangle<int> (0, 0, 122, 16));
    EXPECT_EQ (knob.getSlider().getBounds(), juce::Rectangle<int> (0, 16, 122, 270));
    EXPECT_EQ (knob.getLabel().getText(), "Freq Mixed");
    EXPECT_EQ (knob.getLabel().findColour (juce::Label::textColourId), theme.textDim);
    EXPECT_EQ (knob.getLabel().getFont().getTypefaceStyle(), "Bold");
    EXPECT_FLOAT_EQ (knob.getLabel().getFont().getHeight(), theme.fontSizeM);

    // When the height is less than 16, the label takes all 10 px and the slider gets none.
    knob.setBounds (0, 0, 50, 10);
    EXPECT_EQ (knob.getLabel().getHeight(), 10);
    EXPECT_EQ (knob.getSlider().getHeight(), 0);

    // The value box: editable, 72 x 16 below the knob, text in the palette, no outline.
    auto& slider = knob.getSlider();
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (slider.isTextBoxEditable());
    EXPECT_EQ (slider.getTextBoxWidth(), 72);
    EXPECT_EQ (slider.getTextBoxHeight(), 16);

    // The value box is taken to be the slider's last Label child.
    juce::Label* valueBox = nullptr;
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            valueBox = label;

    ASSERT_NE (valueBox, nullptr);
    EXPECT_EQ (valueBox->findColour (juce::Label::textColourId), theme.text);
    EXPECT_EQ (valueBox->findColour (juce::Label::outlineColourId), juce::Colours::transparentBlack);
    // The text shows freq's default, 3000, as formatted by the parameter.
    EXPECT_EQ (valueBox->getText(), "3.00 kHz");
}

TEST (LabeledKnob, FollowsAndSetsItsParameter)
{
    GlimraProcessor processor;
    qel::ui::LabeledKnob knob (processor.apvts, "amount", "AMOUNT");
    auto& slider = knob.getSlider();
    auto& amount = *processor.apvts.getParameter ("amount");

    // A normalised 0.75 on amount maps to a plain 75.
    amount.setValueNotifyingHost (0.75f);
    // The slider follows the parameter only once pending messages are delivered.
    deliverPendingMessages();
    EXPECT_NEAR (slider.getValue(), 75.0, 1.0e-4);

    // A synchronous notification makes the parameter change before the next line reads it.
    slider.setValue (20.0, juce::sendNotificationSync);
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("amount")->load(), 20.0f, 1.0e-4f);

    // Typing into the value box, in the parameter's own texts.
    EXPECT_NEAR (slider.getValueFromText ("55%"), 55.0, 1.0e-4);

    // Double-clicking returns amount to its default of 40.
    doubleClick (slider);
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("amount")->load(), 40.0f, 1.0e-4f) << "double-click resets";
}

TEST (LabeledKnob, AnUnknownIdGivesAWorkingUnboundKnob)
{
    GlimraProcessor processor;
    qel::ui::LabeledKnob knob (processor.apvts, "nope", "NOPE");
    // Moving a knob bound to no parameter must not touch any real parameter.
    knob.getSlider().setValue (0.5, juce::sendNotificationSync);

    for (const auto* id : { "freq", "amount", "mix" })
        EXPECT_EQ (processor.apvts.getParameter (id)->getValue(), processor.apvts.getParameter (id)->getDefaultValue());
}

//==============================================================================
TEST (Meter, MapsPeaksToASixtyDecibelScale)
{
    struct Row
    {
        float peak;
        float scale;
    };
    // The scale is 1 + dB / 60, clamped to 0..1. 0.5 is -6.02 dB, giving 1 - 6.02 / 60 = 0.8997.
    // 0.001 is -60 dB, giving 0. Negative, NaN and quieter peaks give 0, and 4.0 is clamped to 1.
    const Row rows[] {
        { 0.0f, 0.0f },
        { -1.0f, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { 0.0005f, 0.0f },
        { 0.001f, 0.0f },
        { 0.5f, 0.89965f },
        { 1.0f, 1.0f },
        { 4.0f, 1.0f },
    };

    for (const auto& row : rows)
        EXPECT_NEAR (MeterComponent::levelToScale (row.peak), row.scale, 1.0e-4f) << row.peak;
}

TEST (Meter, RisesAtOnceAndFallsByAFifthOfTheGapPerTick)
{
    PeakLevels levels;
    MeterComponent meter (levels, MeterComponent::outputLevel, "OUT");
    EXPECT_TRUE (meter.isTimerRunning());
    // The meter polls every 33 ms.
    EXPECT_EQ (meter.getTimerInterval(), 33);

    levels.output = 1.0f;
    levels.input = 0.0f;
    // A rise is shown at once, on the first tick.
    meter.timerCallback();
    EXPECT_FLOAT_EQ (meter.getShownLevel(), 1.0f);

    levels.output = 0.0f;
    auto expected = 1.0f;

    for (int tick = 1; tick <= 10; ++tick)
    {
        meter.timerCallback();
        // Falling a fifth of the way to 0 each tick multiplies the shown level by 0.8.
        expected *= 0.8f;
        EXPECT_NEAR (meter.getShownLevel(), expected, 1.0e-6f) << "tick " << tick;
    }

    // After ten ticks 0.8^10 = 0.107.
    EXPECT_NEAR (meter.getShownLevel(), 0.107f, 1.0e-3f);
}

TEST (Meter, TroughAndBarGeometry)
{
    // For 24 x 282, the trough is inset 2 px at the sides and top: 20 wide and 263 tall, leaving
    // 17 px below it.
    EXPECT_EQ (MeterComponent::troughBounds (24, 282), juce::Rectangle<float> (2, 2, 20, 263));
    EXPECT_EQ (MeterComponent::barBounds (24, 282, 0.0f).getHeight(), 0.0f);
    EXPECT_EQ (MeterComponent::barBounds (24, 282, 1.0f), juce::Rectangle<float> (2, 2, 20, 263));
    // The bar grows up from the trough's bottom. At 0.5 it is 131.5 tall, so its top is at 2 + 263
    // - 131.5 = 133.5.
    EXPECT_EQ (MeterComponent::barBounds (24, 282, 0.5f), juce::Rectangle<float> (2, 133.5f, 20, 131.5f));

    // Too small: the caption takes everything; the trough shrinks to nothing.
    EXPECT_EQ (MeterComponent::troughBounds (24, 10).getHeight(), 0.0f);
    EXPECT_EQ (MeterComponent::troughBounds (4, 282).getWidth(), 0.0f);
}

TEST (Meter, BarColourShowsKindAndWarning)
{
    PeakLevels levels;
    const auto& theme = qel::ui::mutableTheme();

    struct Row
    {
        int kind;
        float peak;
        juce::Colour colour;
    };
    // The same 0.5 peak is secondary on input and accent on output. Input turns danger at 1.0,
    // while output is already danger at 0.6.
    const Row rows[] {
        { MeterComponent::inputLevel, 0.5f, theme.secondary },
        { MeterComponent::outputLevel, 0.5f, theme.accent },
        { MeterComponent::inputLevel, 1.0f, theme.danger },
        { MeterComponent::outputLevel, 0.6f, theme.danger },
    };

    for (const auto& row : rows)
    {
        MeterComponent meter (levels, row.kind, "M");
        meter.setBounds (0, 0, 24, 282);
        // Both levels are set, so the meter's kind alone decides which one it shows.
        levels.input = levels.output = row.peak;
        meter.timerCallback();

        const auto image = meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
        // (12, 260) is just above the trough's bottom at 265, so any bar that is not empty covers
        // it.
        EXPECT_TRUE (colourNear (image, 12, 260, row.colour)) << "kind " << row.kind << ", peak " << row.peak;

        if (row.peak < 1.0f)
            EXPECT_TRUE (colourNear (image, 12, 5, theme.track)) << "above the bar, the trough";
    }
}

//==============================================================================
TEST (DesktopScale, TheFirstSaneSettingAsGtkAndQtReadThem)
{
    using S = qel::ui::DesktopSettings;

    // The settings are, in order, GDK_SCALE text, QT_SCALE_FACTOR text, the XSETTINGS scaling
    // integer and Xft.dpi, any of which may be absent.
    struct Case
    {
        const char* what;
        S settings;
        float scale;
    };
    // Xft.dpi is divided by 96 and rounded to a quarter: 144 gives 1.5, and 100 gives 1.04, which
    // rounds to 1.0. 72 gives 0.75, which is raised to 1. 16 is capped at 4.
    const Case cases[] {
        { "nothing set", {}, 1.0f },
        { "GDK_SCALE=2", { "2", {}, {}, {} }, 2.0f },
        { "GDK_SCALE=1.5 is no whole number: GTK ignores it", { "1.5", {}, {}, 96.0 }, 1.0f },
        { "GDK_SCALE=junk", { "2x", {}, {}, {} }, 1.0f },
        { "QT_SCALE_FACTOR=2", { {}, "2", {}, {} }, 2.0f },
        { "QT_SCALE_FACTOR=1.5", { {}, "1.5", {}, {} }, 1.5f },
        { "XSETTINGS 2", { {}, {}, 2, {} }, 2.0f },
        { "Xft.dpi 192", { {}, {}, {}, 192.0 }, 2.0f },
        { "Xft.dpi 144", { {}, {}, {}, 144.0 }, 1.5f },
        { "Xft.dpi 100, to the nearest quarter", { {}, {}, {}, 100.0 }, 1.0f },
        { "Xft.dpi 72 never draws smaller", { {}, {}, {}, 72.0 }, 1.0f },
        { "GDK_SCALE before the rest", { "3", "2", 2, 96.0 }, 3.0f },
        { "XSETTINGS before Xft.dpi", { {}, {}, 2, 96.0 }, 2.0f },
        { "GDK_SCALE=0 is not set", { "0", {}, {}, 192.0 }, 2.0f },
        { "at most 4", { "16", {}, {}, {} }, 4.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (qel::ui::desktopScaleOf (c.settings), c.scale) << c.what;
}

TEST (DesktopScale, ReadsTheScalingFactorFromXSettingsInEitherByteOrder)
{
    // A string, a colour, then the integer, as a settings manager writes them.
    const auto blob = [] (bool bigEndian, std::int32_t value)
    {
        std::vector<unsigned char> b;
        const auto u16 = [&] (std::uint32_t v)
        {
            if (bigEndian)
                b.insert (b.end(), { (unsigned char) (v >> 8), (unsigned char) v });
            else
                b.insert (b.end(), { (unsigned char) v, (unsigned char) (v >> 8) });
        };
        const auto u32 = [&] (std::uint32_t v)
        {
            if (bigEndian)
                b.insert (b.end(), { (unsigned char) (v >> 24), (unsigned char) (v >> 16), (unsigned char) (v >> 8), (unsigned char) v });
            else
                b.insert (b.end(), { (unsigned char) v, (unsigned char) (v >> 8), (unsigned char) (v >> 16), (unsigned char) (v >> 24) });
        };
        const auto name = [&] (const std::string& n)
        {
            u16 ((std::uint32_t) n.size());
            b.insert (b.end(), n.begin(), n.end());
            // This pads the buffer to the next multiple of four. After "Net/ThemeName" its 29
            // bytes become 32.
            b.resize ((b.size() + 3) & ~(std::size_t) 3);
            u32 (7); // serial
        };

        // The first byte is 1 for most-significant-byte-first and 0 for least-significant-first.
        b.insert (b.end(), { (unsigned char) (bigEndian ? 1 : 0), 0, 0, 0 });
        u32 (1);
        u32 (3);
        b.insert (b.end(), { 1, 0 });
        name ("Net/ThemeName");
        u32 (5);
        b.insert (b.end(), { 'A', 'd', 'w', 'a', 'i', 0, 0, 0 });
        b.insert (b.end(), { 2, 0 });
        name ("Gtk/Colour");
        // The colour's value is four 16-bit channels, eight bytes.
        b.insert (b.end(), 8, 0xff);
        b.insert (b.end(), { 0, 0 });
        name ("Gdk/WindowScalingFactor");
        u32 ((std::uint32_t) value);
        return b;
    };

    for (const auto bigEndian : { false, true })
    {
        const auto b = blob (bigEndian, 2);
        EXPECT_EQ (qel::ui::findXSettingsInteger (b.data(), b.size(), "Gdk/WindowScalingFactor"), 2) << bigEndian;
        // A name that is absent must give nullopt, not the value of some other setting.
        EXPECT_EQ (qel::ui::findXSettingsInteger (b.data(), b.size(), "Gdk/Other"), std::nullopt);

        // Cut anywhere, it reads nothing rather than past its end.
        for (std::size_t size = 0; size < b.size(); ++size)
            EXPECT_EQ (qel::ui::findXSettingsInteger (b.data(), size, "Gdk/WindowScalingFactor"), std::nullopt) << size;
    }

    EXPECT_EQ (qel::ui::findXftDpi ("Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n"), 192.0);
    // Spaces around the colon are accepted and a fractional dpi is kept.
    EXPECT_EQ (qel::ui::findXftDpi ("Xft.dpi : 144.5"), 144.5);
    // "Xft.dpix" must not count as Xft.dpi, and a wildcard "*dpi" line is not read either.
    EXPECT_EQ (qel::ui::findXftDpi ("Xft.dpix:\t192\n*dpi: 96"), std::nullopt);
    EXPECT_EQ (qel::ui::findXftDpi (""), std::nullopt);
}
