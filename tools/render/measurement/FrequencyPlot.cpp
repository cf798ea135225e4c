/*
 * Draws the input and output power spectra into a 960 by 480 RGB image and encodes it as PNG. Each
 * spectrum is first smoothed and converted to dB. It is then plotted on a logarithmic frequency
 * axis from 20 Hz up to 20 kHz or Nyquist, whichever is lower. The dB axis is relative to the
 * loudest smoothed level of either curve. The area between the curves is filled, and the corner
 * frequency is drawn as a dashed line when it lies inside the axis. All colours and fonts come
 * from the shared theme.
 */
#include "FrequencyPlot.h"

#include "AudioFiles.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
    constexpr int width = 960, height = 480;
    constexpr double lowHz = 20.0, floorDb = -96.0, topDb = 6.0;

    /** Power in dB, smoothed over a sixth of an octave around each bin. */
    std::vector<double> smoothedDb (const Spectrum& spectrum)
    {
        const auto& power = spectrum.power;
        std::vector<double> prefix (power.size() + 1, 0.0);

        for (size_t i = 0; i < power.size(); ++i)
            prefix[i + 1] = prefix[i] + power[i];

        std::vector<double> db (power.size());
        // The band runs from i / 2^(1/12) to i * 2^(1/12), a sixth of an octave in all. For bin
        // 100 that is bins 94 to 106, averaged in constant time from the prefix sums.
        const auto halfBand = std::pow (2.0, 1.0 / 12.0);

        for (size_t i = 0; i < power.size(); ++i)
        {
            // The min and max keep i inside its own band. Bin 0 uses only itself, and bin 1 covers
            // bins 0 to 2.
            const auto lo = std::min (i, (size_t) std::floor ((double) i / halfBand));
            const auto hi = std::min (power.size() - 1, std::max (i, (size_t) std::ceil ((double) i * halfBand)));
            const auto mean = (prefix[hi + 1] - prefix[lo]) / (double) (hi - lo + 1);
            // The tiny offset keeps silent bins finite, at -300 dB, instead of taking the log of
            // zero.
            db[i] = 10.0 * std::log10 (mean + 1.0e-30);
        }

        return db;
    }
}

juce::Image plotSpectra (const Spectrum& input, const Spectrum& output, double cornerHz,
                         const juce::String& title, const juce::String& subtitle)
{
    const auto& theme = qel::ui::mutableTheme();
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (theme.background);

    // The plot area leaves 64 px at the left and top for labels and title, 28 px at the right and
    // 44 px below for frequency labels: 868 by 372 px.
    const juce::Rectangle<float> plot (64.0f, 64.0f, (float) width - 64.0f - 28.0f, (float) height - 64.0f - 44.0f);
    const auto highHz = std::min (20000.0, input.sampleRate / 2.0);

    const auto xFor = [&] (double hz)
    {
        // Logarithmic mapping: at 48 kHz, 1 kHz lands 56.6% across (log 50 / log 1000), at about x
        // = 556.
        return plot.getX() + plot.getWidth() * (float) (std::log (hz / lowHz) / std::log (highHz / lowHz));
    };

    const auto inDb = smoothedDb (input), outDb = smoothedDb (output);
    // The reference for 0 dB is the highest smoothed level at or above 20 Hz on either curve. Bin
    // 0 is left out.
    auto maxDb = -300.0;
    for (const auto* curve : { &inDb, &outDb })
        for (size_t i = 1; i < curve->size(); ++i)
            if (input.binFrequency (i) >= lowHz)
                maxDb = std::max (maxDb, (*curve)[i]);

    const auto yFor = [&] (double db)
    {
        // Levels are clamped to between 6 dB above and 96 dB below the reference. The reference
        // itself sits 6/102 of the height, about 22 px, below the top of the plot.
        const auto relative = juce::jlimit (floorDb, topDb, db - maxDb);
        return plot.getY() + plot.getHeight() * (float) ((topDb - relative) / (topDb - floorDb));
    };

    // Grid and axes.
    g.setFont (qel::ui::monoFont (theme.fontSizeXS, true));

    for (const auto hz : { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
    {
        // Grid lines above the top frequency are skipped, e.g. 20 kHz at a 32 kHz sample rate.
        if (hz > highHz)
            continue;

        const auto x = xFor (hz);
        g.setColour (theme.track);
        g.drawVerticalLine (juce::roundToInt (x), plot.getY(), plot.getBottom());
        g.setColour (theme.textFaint);
        const auto label = hz >= 1000.0 ? juce::String (hz / 1000.0) + "k" : juce::String ((int) hz);
        g.drawText (label, juce::Rectangle<float> (x - 30.0f, plot.getBottom() + 6.0f, 60.0f, 14.0f), juce::Justification::centred);
    }

    // Nine horizontal lines from 0 to -96 dB in 12 dB steps, labelled relative to the loudest
    // level rather than in dBFS.
    for (auto db = 0.0; db >= floorDb; db -= 12.0)
    {
        const auto y = yFor (maxDb + db);
        g.setColour (theme.track);
        g.drawHorizontalLine (juce::roundToInt (y), plot.getX(), plot.getRight());
        g.setColour (theme.textFaint);
        g.drawText (juce::String ((int) db) + " dB", juce::Rectangle<float> (4.0f, y - 7.0f, plot.getX() - 10.0f, 14.0f),
                    juce::Justification::centredRight);
    }

    g.setColour (theme.textFaint);
    g.drawText ("Hz", juce::Rectangle<float> (plot.getRight() - 40.0f, plot.getBottom() + 22.0f, 40.0f, 14.0f),
                juce::Justification::centredRight);

    // The curves, and the band the plug-in added between them.
    juce::Path inPath, outPath, added;
    auto first = true;

    for (size_t i = 1; i < inDb.size(); ++i)
    {
        const auto hz = input.binFrequency (i);

        // The loop starts at bin 1 because 0 Hz has no place on a logarithmic axis. Bins outside
        // the axis range are skipped here.
        if (hz < lowHz || hz > highHz)
            continue;

        const juce::Point<float> in (xFor (hz), yFor (inDb[i])), out (xFor (hz), yFor (outDb[i]));

        if (first)
        {
            inPath.startNewSubPath (in);
            outPath.startNewSubPath (out);
            first = false;
        }
        else
        {
            inPath.lineTo (in);
            outPath.lineTo (out);
        }
    }

    // The filled band follows the output curve upward, returns along the input curve from high to
    // low frequency, and closes, enclosing the area between the two.
    added = outPath;
    for (size_t i = inDb.size() - 1; i >= 1; --i)
    {
        const auto hz = input.binFrequency (i);
        if (hz >= lowHz && hz <= highHz)
            added.lineTo (xFor (hz), yFor (inDb[i]));
    }
    added.closeSubPath();

    // The clip keeps fills and strokes inside the plot area. saveState and restoreState remove it
    // again before the labels are drawn.
    g.saveState();
    g.reduceClipRegion (plot.toNearestInt());
    g.setColour (theme.accent.withAlpha ((juce::uint8) 0x30));
    g.fillPath (added);
    g.setColour (theme.secondary);
    g.strokePath (inPath, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved));
    g.setColour (theme.accent);
    g.strokePath (outPath, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved));
    g.restoreState();

    // The corner frequency.
    if (cornerHz > lowHz && cornerHz < highHz)
    {
        // Reached only when the corner lies strictly inside the axis range, where xFor maps it
        // inside the plot.
        const auto x = xFor (cornerHz);
        const float dashes[] { 4.0f, 4.0f };
        g.setColour (theme.accentBright.withAlpha (0.7f));
        g.drawDashedLine (juce::Line<float> (x, plot.getY(), x, plot.getBottom()), dashes, 2, 1.0f);
        g.setFont (qel::ui::monoFont (theme.fontSizeXS, true));
        // The corner is shown in kHz with two decimals.
        g.drawText ("corner " + juce::String (cornerHz / 1000.0, 2) + " kHz",
                    juce::Rectangle<float> (x + 6.0f, plot.getY() + 4.0f, 140.0f, 14.0f), juce::Justification::left);
    }

    // Title and legend.
    g.setColour (theme.accent);
    g.setFont (qel::ui::monoFont (theme.fontSizeXS + 1.0f, true));
    g.drawText ("QEL GLIMRA", juce::Rectangle<float> (20.0f, 12.0f, 200.0f, 14.0f), juce::Justification::left);
    g.setColour (theme.text);
    g.setFont (qel::ui::sansFont (theme.fontSizeL + 2.0f, true));
    g.drawText (title, juce::Rectangle<float> (20.0f, 26.0f, 520.0f, 22.0f), juce::Justification::left, true);
    g.setColour (theme.textFaint);
    g.setFont (qel::ui::sansFont (theme.fontSizeS, false));
    g.drawText (subtitle, juce::Rectangle<float> (20.0f, 46.0f, 620.0f, 14.0f), juce::Justification::left, true);

    g.setFont (qel::ui::monoFont (theme.fontSizeXS + 1.0f, true));
    // Each legend entry is a short rounded bar in the curve's colour, followed by its label.
    const auto legend = [&] (float x, juce::Colour colour, const char* text)
    {
        g.setColour (colour);
        g.fillRoundedRectangle (x, 24.0f, 18.0f, 4.0f, 2.0f);
        g.setColour (theme.textDim);
        g.drawText (text, juce::Rectangle<float> (x + 24.0f, 19.0f, 60.0f, 14.0f), juce::Justification::left);
    };
    legend ((float) width - 200.0f, theme.secondary, "INPUT");
    legend ((float) width - 110.0f, theme.accent, "OUTPUT");

    return image;
}

bool writePng (const juce::Image& image, const juce::File& file, juce::String& error)
{
    juce::MemoryOutputStream png;

    // The picture is encoded in memory first, so nothing is written when encoding fails.
    if (! juce::PNGImageFormat().writeImageToStream (image, png))
    {
        error = "cannot encode the spectrum picture";
        return false;
    }

    return writeFileSafely (file, png.getMemoryBlock(), error);
}
