#include "PluginHost.h"

#include "ClapPluginInstance.h"

namespace hostkit
{

    namespace
    {
        bool isLv2 (const juce::File& bundle)
        {
            return bundle.hasFileExtension (".lv2");
        }

        std::unique_ptr<juce::AudioPluginFormat> formatFor (const juce::File& bundle)
        {
            if (isLv2 (bundle))
                return std::make_unique<juce::LV2PluginFormat>();

            return std::make_unique<juce::VST3PluginFormat>();
        }

        /** Other bundles in the standard LV2 folders that declare the same plug-in.
            LV2 hosts (and JUCE's, through lilv) use the first copy they find there,
            so a render of another copy would silently use that one.
        */
        juce::Array<juce::File> otherCopiesOf (const juce::String& uri, const juce::File& bundle, juce::AudioPluginFormat& format)
        {
            juce::Array<juce::File> copies;
            const auto wanted = juce::File (bundle.getLinkedTarget());
            const auto locations = format.getDefaultLocationsToSearch();

            for (int i = 0; i < locations.getNumPaths(); ++i)
                for (const auto& candidate : locations[i].findChildFiles (juce::File::findDirectories, false, "*.lv2"))
                    if (juce::File (candidate.getLinkedTarget()) != wanted
                        && candidate.getChildFile ("manifest.ttl").loadFileAsString().contains ("<" + uri + ">"))
                        copies.add (candidate);

            return copies;
        }

        /** What JUCE finds in the bundle. An LV2 bundle is looked up by the URI its
            manifest declares (lilv takes a path given as the identifier for a
            malformed URI, and says so on standard error).
        */
        void findPlugins (juce::AudioPluginFormat& format, const juce::File& bundle, juce::OwnedArray<juce::PluginDescription>& found)
        {
            if (! isLv2 (bundle))
            {
                format.findAllTypesForFile (found, bundle.getFullPathName());
                return;
            }

            const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();

            // Already known from the standard folders: no need to load the bundle again.
            const auto beforePlugin = manifest.upToFirstOccurrenceOf ("a lv2:Plugin", false, false);
            const auto declared = beforePlugin.fromLastOccurrenceOf ("<", false, false).upToFirstOccurrenceOf (">", false, false);

            if (declared.isNotEmpty())
            {
                format.findAllTypesForFile (found, declared);

                if (! found.isEmpty())
                    return;
            }

            const auto uris = format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);

            for (const auto& uri : uris)
                if (manifest.contains ("<" + uri + ">"))
                    return format.findAllTypesForFile (found, uri);
        }
    }

    juce::File installedBundle()
    {
        const juce::String name ("QEL GLIMRA.vst3");
        const auto users = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                               .getChildFile (".vst3")
                               .getChildFile (name);

        if (users.exists())
            return users;

        // The program's real path: JUCE's currentExecutableFile is argv[0]
        // taken against the working folder, wrong for a program found on PATH.
        const auto self = juce::File ("/proc/self/exe").getLinkedTarget();
        const auto bin = self.getParentDirectory();

        // ~/.local/bin -> ~/.vst3 (another user's home when run by path).
        if (bin.getFileName() == "bin" && bin.getParentDirectory().getFileName() == ".local")
        {
            const auto beside = bin.getParentDirectory().getSiblingFile (".vst3").getChildFile (name);

            if (beside.exists())
                return beside;
        }

        // <prefix>/bin -> <prefix>/lib/vst3: the package's /usr, install.sh's /usr/local.
        const auto packaged = bin.getSiblingFile ("lib").getChildFile ("vst3").getChildFile (name);
        return packaged.exists() ? packaged : users;
    }

    juce::OwnedArray<juce::PluginDescription> describeBundle (const juce::File& bundle)
    {
        if (bundle.hasFileExtension (".clap"))
        {
            juce::OwnedArray<juce::PluginDescription> found;
            juce::String error;

            if (auto instance = loadClap (bundle, error))
                instance->fillInPluginDescription (*found.add (new juce::PluginDescription()));

            return found;
        }

        auto format = formatFor (bundle);
        juce::OwnedArray<juce::PluginDescription> found;
        findPlugins (*format, bundle, found);
        return found;
    }

    /** A VST3 or LV2 instance through JUCE's own hosting. */
    static std::unique_ptr<juce::AudioPluginInstance> loadThroughJuce (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
    {
        auto format = formatFor (bundle);
        juce::OwnedArray<juce::PluginDescription> descriptions;
        findPlugins (*format, bundle, descriptions);

        if (descriptions.isEmpty())
        {
            error = "no " + format->getName() + " plug-in found in " + bundle.getFullPathName();
            return nullptr;
        }

        if (isLv2 (bundle))
        {
            const auto uri = descriptions.getFirst()->fileOrIdentifier;

            if (const auto copies = otherCopiesOf (uri, bundle, *format); ! copies.isEmpty())
            {
                error = "another copy of <" + uri + "> is in " + copies.getFirst().getFullPathName()
                        + ", and LV2 hosts load that one first; remove it to load " + bundle.getFullPathName();
                return nullptr;
            }
        }

        auto instance = format->createInstanceFromDescription (*descriptions.getFirst(), sampleRate, blockSize, error);

        if (instance == nullptr)
        {
            if (error.isEmpty())
                error = "the plug-in could not be created";

            return nullptr;
        }

        return instance;
    }

    std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle,
                                                           double sampleRate,
                                                           int blockSize,
                                                           int channels,
                                                           juce::String& error)
    {
        if (! bundle.exists())
        {
            error = "no plug-in at " + bundle.getFullPathName();
            return nullptr;
        }

        // JUCE hosts VST3 and LV2; a CLAP goes through our own host.
        auto instance = bundle.hasFileExtension (".clap") ? loadClap (bundle, error) : loadThroughJuce (bundle, sampleRate, blockSize, error);

        if (instance == nullptr)
            return nullptr;

        const auto layoutOf = [] (int numChannels)
        {
            const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (set);
            layout.outputBuses.add (set);
            return layout;
        };

        // An LV2 plug-in has one fixed set of ports (ours are stereo): a mono
        // signal goes through it as LV2 hosts pass it, on both channels.
        if (! instance->setBusesLayout (layoutOf (channels))
            && ! (isLv2 (bundle) && channels == 1 && instance->setBusesLayout (layoutOf (2))))
        {
            error = "the plug-in refused " + layoutOf (channels).getMainInputChannelSet().getDescription() + " in and out";
            return nullptr;
        }

        instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
        instance->prepareToPlay (sampleRate, blockSize);
        return instance;
    }

    juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& name)
    {
        // Each format's "Bypass" is the host's bypass (the LV2's is its enabled
        // port, which JUCE's LV2 hosting names so). A parameter of that name
        // that is not the host's bypass would come first.
        juce::AudioProcessorParameter* hostBypass = nullptr;

        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (256) == name)
            {
                if (parameter != plugin.getBypassParameter())
                    return parameter;

                hostBypass = parameter;
            }

        return hostBypass;
    }

} // namespace hostkit
