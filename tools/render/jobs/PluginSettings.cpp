#include "PluginSettings.h"

#include "model/FactoryPresets.h"
#include "PluginHost.h"

#include <algorithm>
#include <vector>

namespace
{
    /** Runs numSamples of silence through, in blocks the plug-in was prepared for. */
    void processSilence (juce::AudioPluginInstance& plugin, int numSamples)
    {
        const auto blockSize = juce::jlimit (1, 64, plugin.getBlockSize());
        juce::AudioBuffer<float> silence (plugin.getTotalNumOutputChannels(), blockSize);
        juce::MidiBuffer midi;

        for (int done = 0; done < numSamples; done += blockSize)
        {
            silence.clear();
            plugin.processBlock (silence, midi);
        }
    }

    /** Lets queued changes reach the plug-in's audio side. */
    void deliverToAudioSide (juce::AudioPluginInstance& plugin)
    {
        processSilence (plugin, 64);
    }

    /** The plug-in's programs as the tool numbers them: the factory presets
        in their own order, whatever order a format lists them in (an LV2
        host has an order of its own), then any others as the plug-in lists them.
    */
    std::vector<int> programsInOrder (juce::AudioPluginInstance& plugin)
    {
        std::vector<int> order, others;

        for (const auto& preset : Presets::factoryValues)
            for (int i = 0; i < plugin.getNumPrograms(); ++i)
                if (plugin.getProgramName (i) == preset.name)
                {
                    order.push_back (i);
                    break;
                }

        for (int i = 0; i < plugin.getNumPrograms(); ++i)
            if (std::find (order.begin(), order.end(), i) == order.end())
                others.push_back (i);

        order.insert (order.end(), others.begin(), others.end());
        return order;
    }

    /** A program by name, or by its number (from 1) in programsInOrder; -1 if none. */
    int findProgram (juce::AudioPluginInstance& plugin, const juce::String& wanted)
    {
        const auto name = wanted.trim();
        const auto order = programsInOrder (plugin);

        if (name.containsOnly ("0123456789") && name.isNotEmpty())
        {
            // getIntValue wraps: 4294967297 would become 1. No program number has ten digits.
            const auto number = name.length() < 10 ? name.getIntValue() : -1;
            return number >= 1 && (size_t) number <= order.size() ? order[(size_t) number - 1] : -1;
        }

        for (const auto program : order)
            if (plugin.getProgramName (program).equalsIgnoreCase (name))
                return program;

        return -1;
    }

    juce::AudioProcessorParameter* findOrSay (juce::AudioPluginInstance& plugin, const char* name, juce::String& error)
    {
        auto* parameter = hostkit::findParameter (plugin, name);

        if (parameter == nullptr)
            error = "the plug-in has no parameter \"" + juce::String (name) + "\"";

        return parameter;
    }

    bool setByText (juce::AudioPluginInstance& plugin, const char* name, const juce::String& text, juce::String& error)
    {
        auto* parameter = findOrSay (plugin, name, error);

        if (parameter != nullptr)
            parameter->setValueNotifyingHost (parameter->getValueForText (text));

        return parameter != nullptr;
    }

    /** A switch is on at the top of its range, whatever text each format shows for it. */
    bool switchOn (juce::AudioPluginInstance& plugin, const char* name, juce::String& error)
    {
        auto* parameter = findOrSay (plugin, name, error);

        if (parameter != nullptr)
            parameter->setValueNotifyingHost (1.0f);

        return parameter != nullptr;
    }
}

bool applySettings (juce::AudioPluginInstance& plugin, const RenderOptions& options, double sampleRate, juce::String& error)
{
    if (! options.state.isEmpty())
    {
        plugin.setStateInformation (options.state.getData(), (int) options.state.getSize());
        deliverToAudioSide (plugin);
    }

    if (options.preset.isNotEmpty())
    {
        const auto program = findProgram (plugin, options.preset);

        if (program < 0)
        {
            juce::StringArray names;
            for (const auto i : programsInOrder (plugin))
                names.add (plugin.getProgramName (i));

            error = "unknown preset '" + options.preset + "' (the presets are " + names.joinIntoString (", ") + ", or 1 to "
                    + juce::String (plugin.getNumPrograms()) + ")";
            return false;
        }

        // JUCE's VST3 wrapper ignores a host's choice of the program that is
        // already current; on a fresh instance that is program 1 ("Air"), at
        // the default values. Choosing another program first makes the choice land.
        if (program == plugin.getCurrentProgram())
        {
            plugin.setCurrentProgram ((program + 1) % plugin.getNumPrograms());
            deliverToAudioSide (plugin);
        }

        plugin.setCurrentProgram (program);
        deliverToAudioSide (plugin);
    }

    const std::pair<const char*, std::optional<float>> values[] { { "Freq", options.freq }, { "Amount", options.amount }, { "Mix", options.mix } };

    for (const auto& [name, value] : values)
        if (value.has_value() && ! setByText (plugin, name, juce::String (*value), error))
            return false;

    if (options.bypass && ! switchOn (plugin, "Bypass", error))
        return false;

    deliverToAudioSide (plugin);

    restartFromRest (plugin, sampleRate);
    return true;
}

void restartFromRest (juce::AudioPluginInstance& plugin, double sampleRate)
{
    // JUCE's LV2 host makes a new instance of the plug-in in prepareToPlay
    // and restores the state into it, so that instance's smoothing starts
    // from its defaults: a moment of silence (0.05 s, beyond the plug-in's
    // 20 ms drive ramp) lets it arrive, as the VST3 instance already has.
    plugin.releaseResources();
    plugin.prepareToPlay (sampleRate, plugin.getBlockSize());

    if (plugin.getPluginDescription().pluginFormatName == "LV2")
        processSilence (plugin, (int) std::ceil (0.05 * sampleRate));
}

double cornerFrequency (juce::AudioPluginInstance& plugin)
{
    auto* freq = hostkit::findParameter (plugin, "Freq");

    if (freq == nullptr)
        return 0.0;

    // The plug-in shows "3.00 kHz".
    const auto text = freq->getCurrentValueAsText();
    const auto value = text.getDoubleValue();
    return text.containsIgnoreCase ("kHz") ? value * 1000.0 : value;
}

juce::String describeSettings (juce::AudioPluginInstance& plugin)
{
    juce::StringArray parts;

    for (const auto* name : { "Freq", "Amount", "Mix" })
        if (auto* parameter = hostkit::findParameter (plugin, name))
            parts.add (juce::String (name) + " " + parameter->getCurrentValueAsText());

    if (auto* bypass = hostkit::findParameter (plugin, "Bypass"); bypass != nullptr && bypass->getValue() >= 0.5f)
        parts.add ("bypassed");

    return parts.joinIntoString (", ");
}

juce::String listPlugin (juce::AudioPluginInstance& plugin, const juce::File& bundle)
{
    const auto description = plugin.getPluginDescription();
    juce::String text;

    // JUCE's LV2 hosting reads no version: leave it out rather than leave a gap.
    text << juce::StringArray { description.name, description.version }.joinIntoString (" ").trim() << " by "
         << description.manufacturerName
         << " (" << description.pluginFormatName << ", " << description.category << ")\n"
         << "bundle: " << bundle.getFullPathName() << "\n"
         << "channels: mono or stereo in and out\n\nparameters:\n";

    const auto& parameters = plugin.getParameters();

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        text << "  " << juce::String (i + 1).paddedLeft (' ', 2) << "  " << parameter->getName (64).paddedRight (' ', 14)
             << parameter->getCurrentValueAsText().paddedRight (' ', 12)
             << "default " << parameter->getText (parameter->getDefaultValue(), 64) << "\n";
    }

    text << "\nprograms:\n";

    const auto programs = programsInOrder (plugin);

    for (size_t i = 0; i < programs.size(); ++i)
        text << "  " << juce::String ((int) i + 1).paddedLeft (' ', 2) << "  " << plugin.getProgramName (programs[i]) << "\n";

    return text;
}
