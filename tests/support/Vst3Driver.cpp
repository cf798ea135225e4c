/*
 * Loads a VST3 module with dlopen and hosts one audio-effect instance from it, with every call
 * made on the calling thread. The small COM classes in the anonymous namespace are the host's own
 * objects: Owned gives each one a fixed reference count so the plug-in never frees them,
 * ParamChanges and ParamQueue carry parameter points into and out of process, Stream carries state
 * bytes, Handler receives the plug-in's edits, and Host creates messages. Impl::open fills in the
 * interface pointers that every public method dereferences, so callers check isValid first; close,
 * run by the destructor, releases whatever open managed to create. The host's copy of the values,
 * hostValues, is shared by Handler, readValuesFromController and the public methods, and each of
 * them reads or writes it under lock.
 */
#include "Vst3Driver.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/vst/hosting/hostclasses.h>

#include <dlfcn.h>

#include <deque>
#include <functional>
#include <mutex>

using namespace Steinberg;

namespace
{
    // Compares a raw TUID from the plug-in with an interface's FUID by turning the FUID into its
    // TUID form.
    bool sameIid (const TUID a, const FUID& b) { return FUnknownPrivate::iidEqual (a, b.toTUID()); }

    /** A COM object owned by the driver, not by reference counts. */
    template <class Interface>
    class Owned : public Interface
    {
    public:
        // Answers only for FUnknown and the one wrapped interface, handing back this without
        // adding a reference; any other iid gets a null pointer and kNoInterface.
        tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
        {
            if (sameIid (iid, FUnknown::iid) || sameIid (iid, Interface::iid))
            {
                *obj = this;
                return kResultOk;
            }

            *obj = nullptr;
            return kNoInterface;
        }

        // Both counts stay at 1, so a release from the plug-in never deletes these objects, which
        // live as members of Impl or on the stack.
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
    };

    class ParamQueue final : public Owned<Vst::IParamValueQueue>
    {
    public:
        explicit ParamQueue (Vst::ParamID idIn) : id (idIn) {}

        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }

        // Indices outside 0..count-1 leave offset and value untouched and return kResultFalse.
        tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
        {
            if (index < 0 || index >= getPointCount())
                return kResultFalse;

            std::tie (offset, value) = points[(size_t) index];
            return kResultTrue;
        }

        // Points are appended in call order with no sorting, and the new point's index is its
        // position, so the first two calls give indices 0 and 1.
        tresult PLUGIN_API addPoint (int32 offset, Vst::ParamValue value, int32& index) override
        {
            index = getPointCount();
            points.emplace_back (offset, value);
            return kResultTrue;
        }

        Vst::ParamID id;
        // Each entry is a sample offset within the block paired with a normalised value.
        std::vector<std::pair<int32, Vst::ParamValue>> points;
    };

    class ParamChanges final : public Owned<Vst::IParameterChanges>
    {
    public:
        // A std::deque keeps the queues, so the pointers handed out by getParameterData and
        // addParameterData stay valid when later queues are appended.
        int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }

        Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
        {
            return index >= 0 && index < getParameterCount() ? &queues[(size_t) index] : nullptr;
        }

        // A parameter that already has a queue gets that same queue back with its index, so
        // sending id 5 twice before a block leaves one queue holding two points.
        Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
        {
            for (size_t i = 0; i < queues.size(); ++i)
                if (queues[i].id == id)
                    return &queues[(size_t) (index = (int32) i)];

            index = getParameterCount();
            return &queues.emplace_back (id);
        }

        std::deque<ParamQueue> queues;
    };

    /** The host's side of the plug-in's edits: performEdit lands in its copy. */
    class Handler final : public Owned<Vst::IComponentHandler>
    {
    public:
        // values and lock are references to Impl's map and mutex, so edits made here land in the
        // same host copy the driver reads.
        explicit Handler (std::map<int, double>& valuesIn, std::mutex& lockIn) : values (valuesIn), lock (lockIn) {}

        tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
        tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
        /** Hosts read every value again when told they changed (after a state). */
        tresult PLUGIN_API restartComponent (int32 flags) override
        {
            // Only the kParamValuesChanged flag is acted on; other restart flags are accepted and
            // ignored.
            if ((flags & Vst::kParamValuesChanged) != 0 && onValuesChanged != nullptr)
                onValuesChanged();

            return kResultOk;
        }

        std::function<void()> onValuesChanged;

        // Takes the lock because the plug-in may call this from a thread other than the driver's
        // caller.
        tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override
        {
            const std::lock_guard<std::mutex> guard (lock);
            values[(int) id] = value;
            return kResultOk;
        }

    private:
        std::map<int, double>& values;
        std::mutex& lock;
    };

    /** A host context with no run loop: the plug-in runs its own message thread. */
    class Host final : public Owned<Vst::IHostApplication>
    {
    public:
        tresult PLUGIN_API getName (Vst::String128 name) override
        {
            const char16_t text[] = u"GLIMRA test host";
            std::copy (std::begin (text), std::end (text), name);
            return kResultOk;
        }

        // Creates only IMessage and IAttributeList, and only when the class id and interface id
        // both name the same one of them; the new object goes to the caller and anything else
        // returns kResultFalse.
        tresult PLUGIN_API createInstance (TUID cid, TUID iid, void** obj) override
        {
            if (sameIid (cid, Vst::IMessage::iid) && sameIid (iid, Vst::IMessage::iid))
            {
                *obj = static_cast<Vst::IMessage*> (new Vst::HostMessage());
                return kResultTrue;
            }

            if (sameIid (cid, Vst::IAttributeList::iid) && sameIid (iid, Vst::IAttributeList::iid))
            {
                *obj = Vst::HostAttributeList::make().take();
                return kResultTrue;
            }

            *obj = nullptr;
            return kResultFalse;
        }
    };

    // Returns the interface the object answers for, or null for a null object or a refused query;
    // per VST3 convention the result carries a reference the caller releases, as open does for the
    // connection points and close does for the processor.
    template <class Interface>
    Interface* query (FUnknown* object)
    {
        void* result = nullptr;
        return object != nullptr && object->queryInterface (Interface::iid.toTUID(), &result) == kResultOk
                   ? static_cast<Interface*> (result)
                   : nullptr;
    }

    /** An IBStream over a copy of some bytes, or over growing bytes. */
    class Stream final : public Owned<IBStream>
    {
    public:
        Stream() = default;
        explicit Stream (const juce::MemoryBlock& block) : data (block) {}

        tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numRead) override
        {
            // Reads at most what remains after position, and a negative request counts as zero:
            // with 10 bytes and position 8, a request for 4 copies 2 and leaves position at 10.
            const auto n = (int32) juce::jmin ((size_t) juce::jmax (0, numBytes), data.getSize() - position);
            std::memcpy (buffer, static_cast<const char*> (data.getData()) + position, (size_t) n);
            position += (size_t) n;

            if (numRead != nullptr)
                *numRead = n;

            return kResultOk;
        }

        tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numWritten) override
        {
            // Everything after position is dropped before appending, so writing after a seek back
            // replaces the tail instead of overwriting it in place.
            data.removeSection (position, data.getSize() - position);
            data.append (buffer, (size_t) numBytes);
            position += (size_t) numBytes;

            if (numWritten != nullptr)
                *numWritten = numBytes;

            return kResultOk;
        }

        tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
        {
            const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? (int64) position
                                                                          : (int64) data.getSize();
            // The new position is clamped to 0..size: with 10 bytes, seek(-3, end) gives 7 and
            // seek(20, set) gives 10.
            position = (size_t) juce::jlimit ((int64) 0, (int64) data.getSize(), base + pos);

            if (result != nullptr)
                *result = (int64) position;

            return kResultOk;
        }

        tresult PLUGIN_API tell (int64* pos) override
        {
            *pos = (int64) position;
            return kResultOk;
        }

        juce::MemoryBlock data;
        size_t position = 0;
    };
}

//==============================================================================
struct Vst3Driver::Impl
{
    juce::String error;
    void* module = nullptr;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    // Host, handler and input are members rather than heap objects, and Owned keeps the plug-in's
    // releases from freeing them.
    Host host;
    std::mutex lock;
    std::map<int, double> hostValues;
    // Declared after hostValues and lock so that both exist when the handler binds references to
    // them.
    Handler handler { hostValues, lock };
    ParamChanges input;
    std::map<juce::String, int> idsByTitle;

    bool open (const juce::File& bundle)
    {
        // The bundle's folder for this machine's architecture, as VST3 names them.
#if defined(__aarch64__)
        constexpr auto architecture = "Contents/aarch64-linux";
#else
        constexpr auto architecture = "Contents/x86_64-linux";
#endif
        // For a bundle named X.vst3, this is X.vst3/Contents/<architecture>/X.so.
        const auto binary = bundle.getChildFile (architecture).getChildFile (bundle.getFileNameWithoutExtension() + ".so");
        module = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

        if (module == nullptr)
            return fail ("cannot load " + binary.getFullPathName());

        using Entry = bool (*) (void*);
        using GetFactory = IPluginFactory*(PLUGIN_API*) ();
        const auto entry = reinterpret_cast<Entry> (dlsym (module, "ModuleEntry"));
        const auto getFactory = reinterpret_cast<GetFactory> (dlsym (module, "GetPluginFactory"));

        // Short-circuiting means ModuleEntry runs only when both symbols exist, and the factory is
        // fetched only after ModuleEntry returns true.
        if (entry == nullptr || getFactory == nullptr || ! entry (module) || (factory = getFactory()) == nullptr)
            return fail ("the module has no VST3 entry points");

        // Takes the first class in the audio-effect category whose creation gives a component, and
        // stops looking once one exists.
        for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
        {
            PClassInfo info;

            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Vst::IComponent::iid.toTUID(), reinterpret_cast<void**> (&component));
        }

        if (component == nullptr || component->initialize (&host) != kResultOk)
            return fail ("cannot create the component");

        TUID controllerId;

        // Any failed step ends the chain; a controller already created is still released by close.
        if (component->getControllerClassId (controllerId) != kResultOk
            || factory->createInstance (controllerId, Vst::IEditController::iid.toTUID(), reinterpret_cast<void**> (&controller)) != kResultOk
            || controller == nullptr || controller->initialize (&host) != kResultOk)
            return fail ("cannot create the controller");

        auto* componentPoint = query<Vst::IConnectionPoint> (component);
        auto* controllerPoint = query<Vst::IConnectionPoint> (controller);

        if (componentPoint == nullptr || controllerPoint == nullptr)
            return fail ("the component and controller cannot be connected");

        // Connected in both directions so either side can send messages to the other; the
        // references the queries added are dropped at once.
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        componentPoint->release();
        controllerPoint->release();

        handler.onValuesChanged = [this]
        { readValuesFromController(); };
        // The callback is set before the handler is installed, so a restart raised during
        // setComponentState below already refreshes the host copy.
        controller->setComponentHandler (&handler);

        Stream initial;
        component->getState (&initial);
        // Rewinds the same bytes so the controller reads the state from its start, matching its
        // parameters to the component's.
        initial.position = 0;
        controller->setComponentState (&initial);

        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info;

            if (controller->getParameterInfo (i, info) == kResultOk)
                idsByTitle[juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title)))] = (int) info.id;
        }

        // Gives hostValues a starting value for every titled parameter before any block runs.
        readValuesFromController();

        if ((processor = query<Vst::IAudioProcessor> (component)) == nullptr)
            return fail ("no audio processor");

        Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
        // One stereo input bus and one stereo output bus, both activated before setupProcessing.
        processor->setBusArrangements (&stereo, 1, &stereo, 1);
        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);

        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, 48000.0 };

        if (processor->setupProcessing (setup) != kResultOk || component->setActive (true) != kResultOk)
            return fail ("the plug-in refused to start");

        processor->setProcessing (true);
        return true;
    }

    // Only ids found in idsByTitle are refreshed; parameters without an entry keep whatever host
    // value they had. The mutex is not recursive, so this must not run while the lock is held.
    void readValuesFromController()
    {
        const std::lock_guard<std::mutex> guard (lock);

        for (const auto& [title, id] : idsByTitle)
            hostValues[id] = controller->getParamNormalized ((Vst::ParamID) id);
    }

    // Records the message for getError and returns false so that open can return its result in one
    // statement.
    bool fail (const juce::String& message)
    {
        error = message;
        return false;
    }

    // Tears down in reverse order of open, skipping whatever was never created, and calls
    // ModuleExit before the library is unloaded.
    void close()
    {
        if (processor != nullptr)
        {
            processor->setProcessing (false);
            component->setActive (false);
            processor->release();
        }

        if (controller != nullptr)
        {
            controller->setComponentHandler (nullptr);
            controller->terminate();
            controller->release();
        }

        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }

        if (factory != nullptr)
            factory->release();

        if (module != nullptr)
        {
            if (const auto exit = reinterpret_cast<bool (*)()> (dlsym (module, "ModuleExit")))
                exit();

            dlclose (module);
        }
    }
};

//==============================================================================
Vst3Driver::Vst3Driver (const juce::File& bundle) : impl (std::make_unique<Impl>())
{
    // The result is not kept here; a failure leaves its message in error, which isValid tests.
    impl->open (bundle);
}

Vst3Driver::~Vst3Driver()
{
    impl->close();
}

bool Vst3Driver::isValid() const noexcept { return impl->error.isEmpty(); }
juce::String Vst3Driver::getError() const { return impl->error; }

int Vst3Driver::findParameter (const juce::String& title) const
{
    const auto found = impl->idsByTitle.find (title);
    // Returns -1 for any title the controller did not list.
    return found != impl->idsByTitle.end() ? found->second : -1;
}

void Vst3Driver::setOnController (int paramId, double value, bool alsoToProcessor)
{
    // The controller gets the value first, then the host copy, and only then the optional queued
    // point for the next block.
    impl->controller->setParamNormalized ((Vst::ParamID) paramId, value);

    {
        const std::lock_guard<std::mutex> guard (impl->lock);
        impl->hostValues[paramId] = value;
    }

    if (alsoToProcessor)
        sendToProcessor (paramId, value);
}

void Vst3Driver::sendToProcessor (int paramId, double value)
{
    int32 index = 0;
    // index serves as the output of both calls; each point goes at sample offset 0 of the next
    // block.
    impl->input.addParameterData ((Vst::ParamID) paramId, index)->addPoint (0, value, index);
}

void Vst3Driver::restore (const juce::MemoryBlock& state)
{
    // The stream is a copy of state; it is read by the component, then rewound so the controller
    // reads the same bytes from the start.
    Stream stream (state);
    impl->component->setState (&stream);
    stream.position = 0;
    impl->controller->setComponentState (&stream);
}

juce::MemoryBlock Vst3Driver::save()
{
    Stream stream;
    impl->component->getState (&stream);
    // The bytes the component wrote, from offset 0 to the end.
    return stream.data;
}

void Vst3Driver::process()
{
    constexpr int numSamples = 512;
    // Two channels of 512 zero samples each, laid out one after the other, with inputs and outputs
    // pointing at the start of each half.
    std::vector<float> in (numSamples * 2, 0.0f), out (numSamples * 2, 0.0f);
    float* inputs[] { in.data(), in.data() + numSamples };
    float* outputs[] { out.data(), out.data() + numSamples };

    Vst::AudioBusBuffers inputBus, outputBus;
    inputBus.numChannels = outputBus.numChannels = 2;
    inputBus.channelBuffers32 = inputs;
    outputBus.channelBuffers32 = outputs;

    ParamChanges output;
    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    data.inputParameterChanges = &impl->input;
    data.outputParameterChanges = &output;
    impl->processor->process (data);
    // The queued input changes are dropped after the block, so each value sent reaches exactly one
    // process call.
    impl->input.queues.clear();

    const std::lock_guard<std::mutex> guard (impl->lock);

    // For each output queue only its last point counts: points (0, 0.2) and (100, 0.7) leave 0.7
    // in the host copy.
    for (const auto& queue : output.queues)
        if (! queue.points.empty())
            impl->hostValues[(int) queue.id] = queue.points.back().second;
}

double Vst3Driver::hostValue (int paramId) const
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    const auto found = impl->hostValues.find (paramId);
    // Returns -1.0 for a parameter with no host value yet.
    return found != impl->hostValues.end() ? found->second : -1.0;
}

void Vst3Driver::writeBackHostValues()
{
    std::map<int, double> values;

    {
        const std::lock_guard<std::mutex> guard (impl->lock);
        // Copied out under the lock and iterated after it is released, because setOnController
        // takes the same non-recursive lock.
        values = impl->hostValues;
    }

    // Each value except the one for the parameter titled Program goes back to the controller and
    // into the queue; the block that follows delivers the queued values to the processor.
    for (const auto& [id, value] : values)
        if (id != findParameter ("Program"))
            setOnController (id, value, true);

    process();
}
