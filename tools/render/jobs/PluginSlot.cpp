/*
 * Keeps one plug-in instance for successive files: prepareFor restarts it from rest when the
 * oversampled rate and channel count match its last preparation, else loads and configures a new
 * one.
 */
#include "PluginSlot.h"

#include "PluginHost.h"
#include "PluginSettings.h"

PluginSlot::PluginSlot() = default;
PluginSlot::~PluginSlot() = default;

bool PluginSlot::prepareFor (const RenderOptions& options, double sampleRate, int channels, juce::String& error)
{
    // Example: 48000 Hz at oversample 2 gives 96000, used for both the reuse test and any load.
    const auto rate = sampleRate * options.oversample;

    if (plugin != nullptr && preparedRate == rate && preparedChannels == channels)
    {
        restartFromRest (*plugin, rate);
        return true;
    }

    plugin.reset();
    preparedRate = 0.0;
    plugin = hostkit::loadPlugin (options.plugin, rate, options.blockSize * options.oversample, channels, error);

    if (plugin == nullptr)
        return false;

    ++loads;

    if (! applySettings (*plugin, options, rate, error))
    {
        plugin.reset();
        return false;
    }

    settings = describeSettings (*plugin);
    cornerHz = cornerFrequency (*plugin);
    preparedRate = rate;
    preparedChannels = channels;
    return true;
}
