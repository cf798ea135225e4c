/*
 * Loads a CLAP plug-in module with dlopen, creates the first plug-in its factory lists, and
 * presents it to JUCE as an AudioPluginInstance with hosted parameters, factory programs and saved
 * state. loadClap opens the entry through openEntry, then ClapInstance fills a clap_host_t,
 * creates and initialises the plug-in, fetches its extensions and wraps each CLAP parameter in a
 * ClapParameter. Parameter changes from JUCE go through a spin-locked pending list and become CLAP
 * param-value events. processBlock hands them over during a running block, and flushPending does
 * it otherwise. prepareToPlay must run before audio is processed: it activates the plug-in and
 * starts processing, and releaseResources undoes both in reverse order.
 */
#include "ClapPluginInstance.h"

#include "model/FactoryPresets.h"

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace hostkit
{

    namespace
    {
        // The one layout extension we use, declared as CLAP's own header does.
        constexpr char audioPortsConfigId[] = "clap.audio-ports-config";

        // Mirrors the CLAP audio-ports-config record field by field, so the plug-in's get callback
        // can fill one of these directly.
        struct AudioPortsConfig
        {
            clap_id id;
            char name[CLAP_NAME_SIZE];
            uint32_t inputPortCount, outputPortCount;
            bool hasMainInput;
            uint32_t mainInputChannelCount;
            const char* mainInputPortType;
            bool hasMainOutput;
            uint32_t mainOutputChannelCount;
            const char* mainOutputPortType;
        };

        // The function table the plug-in returns for the audio-ports-config id: how many layouts
        // it lists, one layout by index, and choosing a layout by its id.
        struct PluginAudioPortsConfig
        {
            uint32_t (*count) (const clap_plugin_t*);
            bool (*get) (const clap_plugin_t*, uint32_t, AudioPortsConfig*);
            bool (*select) (const clap_plugin_t*, clap_id);
        };

        /** The module, opened once and kept while the program runs: a host
            never unloads a module that may still run code (JUCE's timers).
        */
        const clap_plugin_entry_t* openEntry (const juce::File& file, juce::String& error)
        {
            // RTLD_NOW resolves every symbol at load, so a module with unresolved symbols fails
            // here rather than on a later call; RTLD_LOCAL keeps its symbols out of lookups made
            // for other modules.
            auto* module = dlopen (file.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

            if (module == nullptr)
            {
                // dlerror gives the loader's own reason, such as a missing file or an unresolved
                // symbol.
                error = "cannot load " + file.getFullPathName() + ": " + juce::String (dlerror());
                return nullptr;
            }

            auto* entry = static_cast<const clap_plugin_entry_t*> (dlsym (module, "clap_entry"));

            // A module with no clap_entry symbol, or one built for an incompatible CLAP version,
            // is refused before any of its code runs.
            if (entry == nullptr || ! clap_version_is_compatible (entry->clap_version))
            {
                error = file.getFullPathName() + " is not a CLAP plug-in";
                return nullptr;
            }

            // Paths whose entry init has already succeeded; loading the same path again reuses the
            // entry without calling init a second time.
            static juce::StringArray initialised;

            if (! initialised.contains (file.getFullPathName()))
            {
                if (! entry->init (file.getFullPathName().toRawUTF8()))
                {
                    error = file.getFullPathName() + " refused to start";
                    return nullptr;
                }

                // Recorded only after a successful init, so a module that refused to start is
                // tried again on the next load.
                initialised.add (file.getFullPathName());
            }

            return entry;
        }

        class ClapParameter;

        // Drives one CLAP plug-in through JUCE's processor calls. The main bus starts as stereo in
        // and stereo out; mono is offered only when the plug-in lists layouts.
        class ClapInstance final : public juce::AudioPluginInstance
        {
        public:
            ClapInstance (const juce::File& fileIn, const clap_plugin_factory_t& factory, const clap_plugin_descriptor_t& descriptorIn,
                          juce::String& error)
                : AudioPluginInstance (BusesProperties()
                                           .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                           .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
                  file (fileIn), descriptor (descriptorIn)
            {
                // The plug-in is given a pointer to this record, which lives inside the instance,
                // so the address stays valid for the plug-in's whole life.
                host.clap_version = CLAP_VERSION;
                host.host_data = this;
                host.name = "glimra-render";
                host.vendor = "QEL Audio";
                host.url = "";
                host.version = "1";
                // No host extension is offered, so the plug-in runs with none of them.
                host.get_extension = [] (const clap_host_t*, const char*) -> const void*
                { return nullptr; };
                // prepareToPlay activates again and reads the latency: a restart needs no more.
                host.request_restart = [] (const clap_host_t*) {};
                // Requests for a process call or a main-thread callback are ignored; the plug-in
                // processes only when JUCE calls processBlock.
                host.request_process = [] (const clap_host_t*) {};
                host.request_callback = [] (const clap_host_t*) {};

                plugin = factory.create_plugin (&factory, &host, descriptor.id);

                // If init fails the pointer is kept, so the destructor still destroys the plug-in,
                // and isValid reports false because params is never fetched.
                if (plugin == nullptr || ! plugin->init (plugin))
                {
                    error = "the CLAP plug-in could not be created";
                    return;
                }

                // Any extension may come back null; state, latency and layouts are checked before
                // use, and a null params makes the instance invalid.
                params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
                state = extension<clap_plugin_state_t> (CLAP_EXT_STATE);
                latency = extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY);
                layouts = extension<PluginAudioPortsConfig> (audioPortsConfigId);
                // Parameters are built only after params is known, since each ClapParameter reads
                // its starting value through it.
                addParameters();
            }

            ~ClapInstance() override
            {
                if (plugin != nullptr)
                {
                    // Stops and deactivates the plug-in before destroying it.
                    releaseResources();
                    plugin->destroy (plugin);
                }
            }

            // A plug-in without the parameters extension counts as unusable, and loadClap reports
            // it that way.
            bool isValid() const noexcept { return plugin != nullptr && params != nullptr; }

            //==============================================================================
            const juce::String getName() const override { return descriptor.name; }

            void fillInPluginDescription (juce::PluginDescription& d) const override
            {
                d.name = descriptor.name;
                d.descriptiveName = descriptor.description != nullptr ? descriptor.description : "";
                d.pluginFormatName = "CLAP";
                d.category = "Effect";
                d.manufacturerName = descriptor.vendor != nullptr ? descriptor.vendor : "";
                d.version = descriptor.version != nullptr ? descriptor.version : "";
                d.fileOrIdentifier = file.getFullPathName();
                // The same descriptor id always hashes to the same number, so a saved description
                // matches the plug-in again.
                d.uniqueId = d.deprecatedUid = juce::String (descriptor.id).hashCode();
                d.isInstrument = false;
                // Both counts come from the main output bus, because isBusesLayoutSupported
                // requires input and output to match.
                d.numInputChannels = d.numOutputChannels = getMainBusNumOutputChannels();
            }

            void prepareToPlay (double rate, int maximumBlockSize) override
            {
                // Undoes any earlier activation first, so a second prepareToPlay re-activates with
                // the new rate and block size.
                releaseResources();
                // The minimum frame count is 1 and the maximum is at least 1; for example, a block
                // size of 0 activates with 1 to 1 frames.
                active = plugin->activate (plugin, rate, 1, (std::uint32_t) juce::jmax (1, maximumBlockSize));

                if (active)
                {
                    processing = plugin->start_processing (plugin);
                    // Latency is read after each activation and handed to JUCE; without the
                    // latency extension it is 0.
                    setLatencySamples (latency != nullptr ? (int) latency->get (plugin) : 0);
                }
            }

            void releaseResources() override
            {
                // Stops before deactivating, the reverse of prepareToPlay; each flag guards its
                // own call, so a failed activation or start is not undone.
                if (processing)
                    plugin->stop_processing (plugin);

                if (active)
                    plugin->deactivate (plugin);

                // Both flags are cleared together, so a second call does nothing.
                processing = active = false;
            }

            using AudioPluginInstance::processBlock;

            void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
            {
                // The plug-in is told only the main bus channel count; any extra channels in the
                // buffer are left as they are.
                const auto numChannels = getMainBusNumOutputChannels();

                // A buffer with fewer channels than the bus would hand the plug-in more channel
                // pointers than exist, so the block is skipped.
                if (! active || buffer.getNumChannels() < numChannels)
                {
                    // Not running (a failed activation): the audio is not the plug-in's.
                    flushPending();
                    // Queued changes have already gone through flush, so parameter values still
                    // reach the plug-in while the audio passes through untouched.
                    return;
                }

                // Clearing before takePending means each block carries only the changes queued
                // since the last handover.
                events.clear();
                takePending();

                clap_audio_buffer_t audio {};
                // The same channel pointers serve as input and output, so the plug-in's result is
                // left in buffer.
                audio.data32 = const_cast<float**> (buffer.getArrayOfWritePointers());
                audio.channel_count = (std::uint32_t) numChannels;

                clap_process_t p {};
                // Counts samples since this instance was made and is not reset on re-activation;
                // for example, after three 512-sample blocks the fourth starts at 1536.
                p.steady_time = steadyTime;
                p.frames_count = (std::uint32_t) buffer.getNumSamples();
                p.audio_inputs = &audio; // in place: the same buffers in and out
                p.audio_outputs = &audio;
                p.audio_inputs_count = p.audio_outputs_count = 1;
                p.in_events = inputList();
                p.out_events = outputList();
                plugin->process (plugin, &p);
                steadyTime += buffer.getNumSamples();
            }

            bool isBusesLayoutSupported (const BusesLayout& layout) const override
            {
                const auto in = layout.getMainInputChannelSet(), out = layout.getMainOutputChannelSet();

                // Input and output must match because one buffer is processed in place.
                if (in != out)
                    return false;

                if (in == juce::AudioChannelSet::stereo())
                    return true;

                // Mono is accepted only when the plug-in lists layouts, so processorLayoutsChanged
                // can select a mono one.
                return in == juce::AudioChannelSet::mono() && layouts != nullptr;
            }

            void processorLayoutsChanged() override
            {
                // Our plug-in lists its layouts as stereo, then mono; the host
                // picks by channel count.
                if (layouts == nullptr)
                    return;

                // For example, a mono bus asks for 1 channel, and the first listed config whose
                // main output has 1 channel is selected.
                const auto wanted = (std::uint32_t) getMainBusNumOutputChannels();

                for (std::uint32_t i = 0, n = layouts->count (plugin); i < n; ++i)
                {
                    AudioPortsConfig config {};

                    // Configs that fail to read are skipped; if none matches, nothing is selected
                    // and the plug-in keeps its current layout.
                    if (layouts->get (plugin, i, &config) && config.mainOutputChannelCount == wanted)
                    {
                        layouts->select (plugin, config.id);
                        return;
                    }
                }
            }

            double getTailLengthSeconds() const override { return 0.0; }
            bool acceptsMidi() const override { return false; }
            bool producesMidi() const override { return false; }
            juce::AudioProcessorEditor* createEditor() override { return nullptr; }
            bool hasEditor() const override { return false; }

            // Whichever CLAP parameter is flagged as bypass, or null if none is.
            juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }

            //==============================================================================
            int getNumPrograms() override { return (int) Presets::factoryValues.size(); }
            // Changes only through setCurrentProgram; the plug-in's own state is never consulted.
            int getCurrentProgram() override { return currentProgram; }
            const juce::String getProgramName (int index) override
            {
                // An out-of-range index gives an empty name.
                return juce::isPositiveAndBelow (index, getNumPrograms()) ? Presets::factoryValues[(size_t) index].name : "";
            }
            void changeProgramName (int, const juce::String&) override {}
            void setCurrentProgram (int index) override;

            //==============================================================================
            void getStateInformation (juce::MemoryBlock& destination) override
            {
                // Pending changes are flushed first, so the saved state includes values set just
                // before saving.
                flushPending();

                clap_ostream_t stream {};
                stream.ctx = &destination;
                // Appends every byte and reports all of them written, so the plug-in never sees a
                // short write.
                stream.write = [] (const clap_ostream_t* s, const void* data, std::uint64_t size) -> std::int64_t
                {
                    static_cast<juce::MemoryBlock*> (s->ctx)->append (data, (size_t) size);
                    return (std::int64_t) size;
                };

                destination.reset();

                // On a refused save, or with no state extension, the block is emptied, so a
                // partial write is never returned.
                if (state == nullptr || ! state->save (plugin, &stream))
                    destination.reset();
            }

            void setStateInformation (const void* data, int size) override
            {
                // A read cursor over the caller's bytes; a negative size is treated as 0.
                struct Reader
                {
                    const char* data;
                    std::size_t size, position = 0;
                } reader { static_cast<const char*> (data), (std::size_t) juce::jmax (0, size) };

                clap_istream_t stream {};
                stream.ctx = &reader;
                stream.read = [] (const clap_istream_t* s, void* buffer, std::uint64_t wanted) -> std::int64_t
                {
                    auto& r = *static_cast<Reader*> (s->ctx);
                    // Reads no more than remains. For example, with 10 bytes, position 8 and 4
                    // wanted, it returns 2, and the next read returns 0 to mark the end.
                    const auto n = std::min<std::uint64_t> (wanted, r.size - r.position);
                    std::memcpy (buffer, r.data + r.position, (size_t) n);
                    r.position += (std::size_t) n;
                    return (std::int64_t) n;
                };

                // Changes queued before the load are delivered first, so the loaded state wins
                // over them.
                flushPending();
                stateRefused = state == nullptr || ! state->load (plugin, &stream);

                // After a successful load, each parameter shows the plug-in's value without
                // queuing it back.
                if (! stateRefused)
                    readValues();
            }

            /** Whether the last setStateInformation was refused by the plug-in. */
            bool stateRefused = false;

            //==============================================================================
            // For the parameters.
            const clap_plugin_t* plugin = nullptr;
            // Public so that ClapParameter can read values and text through the plug-in.
            const clap_plugin_params_t* params = nullptr;

            // Called from ClapParameter::setValue on whichever thread sets the value; the lock is
            // held only for the push.
            void queue (clap_id id, double value)
            {
                const juce::SpinLock::ScopedLockType lock (pendingLock);
                pending.push_back ({ id, value });
            }

        private:
            template <typename T>
            const T* extension (const char* id) const
            {
                // Returns whatever the plug-in gives for id, which callers treat as null when the
                // extension is absent.
                return static_cast<const T*> (plugin->get_extension (plugin, id));
            }

            void addParameters();
            void readValues();

            /** Moves the queued changes into this block's events. */
            void takePending()
            {
                // A try-lock, so the audio thread never waits; if another thread holds the lock,
                // the changes stay queued for the next handover.
                const juce::SpinLock::ScopedTryLockType lock (pendingLock);

                if (! lock.isLocked())
                    return;

                for (const auto& [id, value] : pending)
                {
                    // At most the reserved 256 events are taken per handover; later entries are
                    // dropped, because the list is cleared below.
                    if (events.size() == events.capacity())
                        break;

                    clap_event_param_value_t e {};
                    // The header holds the event size, time 0 (the block's start), the core event
                    // space, the param-value type and no flags.
                    e.header = { sizeof (e), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
                    e.param_id = id;
                    // Setting note, port, channel and key to -1 aims the change at the whole
                    // parameter, not at one note.
                    e.note_id = -1;
                    e.port_index = e.channel = e.key = -1;
                    e.value = value;
                    events.push_back (e);
                }

                pending.clear();
            }

            /** Hands queued changes to the plug-in with no block running. */
            void flushPending()
            {
                events.clear();
                takePending();

                // The flush happens only if something was taken and the plug-in has params.
                if (! events.empty() && params != nullptr)
                    params->flush (plugin, inputList(), outputList());
            }

            const clap_input_events_t* inputList()
            {
                // The callbacks read events through ctx, so the list always shows its current
                // contents.
                inputs.ctx = this;
                inputs.size = [] (const clap_input_events_t* l)
                { return (std::uint32_t) static_cast<ClapInstance*> (l->ctx)->events.size(); };
                inputs.get = [] (const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t*
                {
                    auto& e = static_cast<ClapInstance*> (l->ctx)->events;
                    // An out-of-range index gives null rather than reading past the vector.
                    return i < e.size() ? &e[i].header : nullptr;
                };
                return &inputs;
            }

            const clap_output_events_t* outputList()
            {
                outputs.ctx = this;
                // Events the plug-in emits are accepted and dropped.
                outputs.try_push = [] (const clap_output_events_t*, const clap_event_header_t*)
                { return true; };
                return &outputs;
            }

            juce::File file;
            // Held by reference to the descriptor the factory returned.
            const clap_plugin_descriptor_t& descriptor;
            clap_host_t host {};
            const clap_plugin_state_t* state = nullptr;
            const clap_plugin_latency_t* latency = nullptr;
            const PluginAudioPortsConfig* layouts = nullptr;
            juce::AudioProcessorParameter* bypassParameter = nullptr;
            // Non-owning pointers in the plug-in's listing order, which setCurrentProgram relies
            // on; the processor owns the parameters through addHostedParameter.
            std::vector<ClapParameter*> clapParameters;

            bool active = false, processing = false;
            std::int64_t steadyTime = 0;
            // An index into the factory presets; it starts at 0 without preset 0 being applied.
            int currentProgram = 0;

            juce::SpinLock pendingLock;
            std::vector<std::pair<clap_id, double>> pending;
            // Param-value events for the current handover, stored in room reserved in
            // addParameters.
            std::vector<clap_event_param_value_t> events;
            clap_input_events_t inputs {};
            clap_output_events_t outputs {};
        };

        /** A CLAP parameter as JUCE sees it: 0..1 over the plain range. */
        class ClapParameter final : public juce::HostedAudioProcessorParameter
        {
        public:
            // Starts from the plug-in's current value, or from the default when get_value fails.
            ClapParameter (ClapInstance& ownerIn, const clap_param_info_t& infoIn) : info (infoIn), owner (ownerIn)
            {
                double plain = info.default_value;
                owner.params->get_value (owner.plugin, info.id, &plain);
                normalised = toNormalised (plain);
            }

            juce::String getParameterID() const override { return juce::String (info.id); }
            float getValue() const override { return normalised; }

            void setValue (float newValue) override
            {
                // Out-of-range input is clamped before queuing; for example, 1.2 is stored as 1.
                normalised = juce::jlimit (0.0f, 1.0f, newValue);
                // The value is only queued here; the plug-in sees it at the next block or flush.
                owner.queue (info.id, toPlain (normalised));
            }

            /** The plug-in's value, read back without telling it anything. */
            void showPlain (double plain) { normalised = toNormalised (plain); }

            float getDefaultValue() const override { return toNormalised (info.default_value); }
            juce::String getName (int maximumLength) const override { return juce::String (info.name).substring (0, maximumLength); }
            juce::String getLabel() const override { return {}; }

            juce::String getText (float value, int maximumLength) const override
            {
                char text[256] {};

                // If the plug-in cannot format the value, the plain number itself is shown.
                if (! owner.params->value_to_text (owner.plugin, info.id, toPlain (value), text, sizeof (text)))
                    return juce::String (toPlain (value));

                return juce::String::fromUTF8 (text).substring (0, maximumLength);
            }

            float getValueForText (const juce::String& text) const override
            {
                double plain = info.default_value;

                // Text the plug-in cannot parse is read as a plain number; for example, "2.5"
                // gives 2.5, which is then normalised.
                if (! owner.params->text_to_value (owner.plugin, info.id, text.toRawUTF8(), &plain))
                    plain = text.getDoubleValue();

                return toNormalised (plain);
            }

            bool isAutomatable() const override { return (info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0; }
            bool isDiscrete() const override { return (info.flags & CLAP_PARAM_IS_STEPPED) != 0; }
            // Boolean means stepped with exactly two values, such as min 0 and max 1.
            bool isBoolean() const override { return isDiscrete() && std::abs (info.max_value - info.min_value - 1.0) < 1.0e-9; }

            int getNumSteps() const override
            {
                // Counts the values including both ends; for example, min 0 and max 4 give 5
                // steps.
                return isDiscrete() ? (int) (info.max_value - info.min_value) + 1 : AudioProcessorParameter::getNumSteps();
            }

            double toPlain (float value) const
            {
                // A linear map. For example, min 0, max 4 and 0.6 give 2.4, which becomes 2 when
                // the parameter is stepped.
                const auto plain = info.min_value + (info.max_value - info.min_value) * (double) value;
                return isDiscrete() ? std::round (plain) : plain;
            }

            float toNormalised (double plain) const
            {
                const auto span = info.max_value - info.min_value;
                // Clamped to 0..1; for example, 2 on 0..4 gives 0.5. A range with no span maps
                // every value to 0.
                return span > 0.0 ? (float) juce::jlimit (0.0, 1.0, (plain - info.min_value) / span) : 0.0f;
            }

            const clap_param_info_t info;

        private:
            // The instance this parameter belongs to; value changes and text queries go through
            // its plug-in.
            ClapInstance& owner;
            // The last value set or read back, on the 0..1 scale.
            float normalised = 0.0f;
        };

        void ClapInstance::addParameters()
        {
            // A block's events go into room made here, never grown on the audio thread.
            events.reserve (256);
            // The same room is reserved for pending, so ordinary queuing up to 256 changes does
            // not allocate.
            pending.reserve (256);

            // Without params the instance is invalid, but the reserved room is still made.
            if (params == nullptr)
                return;

            for (std::uint32_t i = 0, n = params->count (plugin); i < n; ++i)
            {
                clap_param_info_t info {};

                // Parameters whose info the plug-in will not give are skipped, so clapParameters
                // can be shorter than count.
                if (! params->get_info (plugin, i, &info))
                    continue;

                auto parameter = std::make_unique<ClapParameter> (*this, info);
                clapParameters.push_back (parameter.get());

                // If several parameters are flagged, the last one listed becomes the bypass.
                if ((info.flags & CLAP_PARAM_IS_BYPASS) != 0)
                    bypassParameter = parameter.get();

                // The processor takes ownership; the raw pointers kept above stay valid while it
                // lives.
                addHostedParameter (std::move (parameter));
            }
        }

        void ClapInstance::readValues()
        {
            for (auto* parameter : clapParameters)
            {
                double plain = parameter->info.default_value;

                // A parameter the plug-in will not report keeps its current value.
                if (params->get_value (plugin, parameter->info.id, &plain))
                    parameter->showPlain (plain);
            }
        }

        void ClapInstance::setCurrentProgram (int index)
        {
            // An out-of-range index is ignored, and the current program stays.
            if (! juce::isPositiveAndBelow (index, getNumPrograms()))
                return;

            currentProgram = index;
            const auto& preset = Presets::factoryValues[(size_t) index];

            // A preset sets the table's first entries, which the plug-in lists first.
            for (std::size_t i = 0; i < preset.values.size() && i < clapParameters.size(); ++i)
            {
                auto* parameter = clapParameters[i];
                // Each value goes out as a normal change through setValue, so it reaches the
                // plug-in through the pending queue. A stepped value arrives rounded, for example
                // 2.4 on 0..4 becomes 2.
                parameter->setValueNotifyingHost (parameter->toNormalised (preset.values[i]));
            }
        }
    }

    // Checks the file, opens its entry, takes the factory's first plug-in and builds the instance;
    // on any failure it returns null with error set.
    std::unique_ptr<juce::AudioPluginInstance> loadClap (const juce::File& file, juce::String& error)
    {
        if (! file.existsAsFile())
        {
            error = "no plug-in at " + file.getFullPathName();
            return nullptr;
        }

        const auto* entry = openEntry (file, error);

        if (entry == nullptr)
            return nullptr;

        const auto* factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
        // Only the first plug-in in the module is used; an empty factory counts as none found.
        const auto* descriptor = factory != nullptr && factory->get_plugin_count (factory) > 0 ? factory->get_plugin_descriptor (factory, 0) : nullptr;

        if (descriptor == nullptr)
        {
            error = "no CLAP plug-in found in " + file.getFullPathName();
            return nullptr;
        }

        // The constructor writes its own error if creation or init fails.
        auto instance = std::make_unique<ClapInstance> (file, *factory, *descriptor, error);

        if (! instance->isValid())
        {
            // If the constructor left no error, the cause was a missing params extension.
            if (error.isEmpty())
                error = "the CLAP plug-in has no parameters";

            return nullptr;
        }

        return instance;
    }
}
