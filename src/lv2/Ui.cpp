// The LV2 UI: the plug-in's own window, reaching the plug-in only through its
// ports, so it works where the host runs UIs in another process.
//
// The window is the VST3's GlimraEditor on a processor of its own that never
// plays: its parameters mirror the ports, its BYPASS button the host's own
// switch (the enabled port, inverted). A knob, the bypass button or the
// preset box moves a parameter, which writes the port; values the host sends
// (automation, its presets, the meters) move the parameters and the meters.
// JUCE's messages run when the host calls the idle interface, on its UI thread.

#include "model/FactoryPresets.h"
#include "HostX11.h"
#include "Identity.h"
#include "model/ParameterTable.h"
#include "PluginProcessor.h"
#include "ProgramStatus.h"
#include "Ports.h"

#include <lv2/ui/ui.h>

#include <cstring>

namespace juce::detail
{
    // JUCE's own message dispatch on Linux, as its plug-in clients drive it.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    /** JUCE's message loop, driven by the host: the UI thread becomes the
        message thread while the UI lives.
    */
    struct HostDrivenMessages
    {
        HostDrivenMessages() { juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread(); }

        void dispatchPending()
        {
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

            while (juce::detail::dispatchNextMessageOnSystemQueue (true))
            {
            }
        }

        juce::ScopedJuceInitialiser_GUI juce;
    };

    class Lv2Ui final : private juce::AudioProcessorValueTreeState::Listener
    {
    public:
        Lv2Ui (LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn, void* parent, const LV2UI_Resize* resizeIn)
            : write (writeIn), controller (controllerIn)
        {
            for (const auto& entry : Params::table)
                processor.apvts.addParameterListener (entry.id, this);

            editor.reset (processor.createEditor());
            editor->setOpaque (true);
            editor->addToDesktop (0, parent);
            editor->setVisible (true);

            if (resizeIn != nullptr && resizeIn->ui_resize != nullptr)
                resizeIn->ui_resize (resizeIn->handle, editor->getWidth(), editor->getHeight());
        }

        ~Lv2Ui() override
        {
            editor.reset();

            for (const auto& entry : Params::table)
                processor.apvts.removeParameterListener (entry.id, this);
        }

        LV2UI_Widget widget() const { return (LV2UI_Widget) editor->getWindowHandle(); }

        /** A port's value from the host. */
        void portEvent (std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer)
        {
            if (format != 0 || size != sizeof (float) || buffer == nullptr)
                return;

            const auto value = *static_cast<const float*> (buffer);

            if (port == Lv2Ports::inputLevel)
                processor.levels.input.store (Lv2Ports::peakOfMeterPort (value), std::memory_order_relaxed);
            else if (port == Lv2Ports::outputLevel)
                processor.levels.output.store (Lv2Ports::peakOfMeterPort (value), std::memory_order_relaxed);
            else
                for (std::size_t i = 0; i < Params::table.size(); ++i)
                    if (port == Lv2Ports::parameterPorts[i])
                        showHostValue (Params::table[i], Lv2Ports::parameterValue (i, value));
        }

        void idle() { messages->dispatchPending(); }

    private:
        void showHostValue (const Params::Parameter& entry, float value)
        {
            const juce::ScopedValueSetter<bool> fromHost (applyingHostValue, true);

            if (auto* parameter = processor.apvts.getParameter (entry.id))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (Params::clamp (entry, value)));

            // The box tells which preset the host's values are: one it applied,
            // or none, unless the user chose one here and has edited it since.
            const auto held = presetHeld();

            if (held >= 0)
                userChosePreset = false;

            if (held >= 0 || ! userChosePreset)
                processor.adoptProgram (held);
        }

        int presetHeld() const
        {
            const auto& presets = Presets::getFactoryPresets();

            for (size_t i = 0; i < presets.size(); ++i)
                if (ProgramStatus::holdsPresetValues (processor.apvts, presets[i]))
                    return (int) i;

            return -1;
        }

        // From the window's controls, on the message thread.
        void parameterChanged (const juce::String& id, float plainValue) override
        {
            if (applyingHostValue)
                return;

            for (std::size_t i = 0; i < Params::table.size(); ++i)
                if (id == Params::table[i].id)
                {
                    // The BYPASS button is the host's switch, the other way round.
                    const auto portValue = Lv2Ports::portValue (i, plainValue);
                    write (controller, Lv2Ports::parameterPorts[i], sizeof (float), 0, &portValue);
                }

            if (processor.getChosenProgram() >= 0)
                userChosePreset = true;
        }

        juce::SharedResourcePointer<HostDrivenMessages> messages;
        LV2UI_Write_Function write;
        LV2UI_Controller controller;
        GlimraProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        bool applyingHostValue = false, userChosePreset = false;
    };

    template <typename Data>
    Data featureData (const LV2_Feature* const* features, const char* uri)
    {
        for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
            if (std::strcmp ((*f)->URI, uri) == 0)
                return static_cast<Data> ((*f)->data);

        return nullptr;
    }

    LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                              LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
    {
        auto* parent = featureData<void*> (features, LV2_UI__parent);

        if (std::strcmp (pluginUri, Lv2Identity::pluginUri) != 0 || parent == nullptr || write == nullptr)
            return nullptr;

        const HostX11::ScopedErrorHandler errors;
        HostX11::internWindowManagerAtoms();
        juce::SharedResourcePointer<HostDrivenMessages> messages;
        auto* ui = new Lv2Ui (write, controller, parent, featureData<const LV2UI_Resize*> (features, LV2_UI__resize));
        *widget = ui->widget();
        return ui;
    }

    int idle (LV2UI_Handle ui)
    {
        const HostX11::ScopedErrorHandler errors;
        static_cast<Lv2Ui*> (ui)->idle();
        return 0;
    }

    const void* extensionData (const char* uri)
    {
        static const LV2UI_Idle_Interface idleInterface { idle };
        return std::strcmp (uri, LV2_UI__idleInterface) == 0 ? &idleInterface : nullptr;
    }

    const LV2UI_Descriptor descriptor {
        Lv2Identity::uiUri,
        instantiate,
        [] (LV2UI_Handle ui)
        {
            // Messages the window left behind run before JUCE may shut down.
            const HostX11::ScopedErrorHandler errors;
            juce::SharedResourcePointer<HostDrivenMessages> messages;
            delete static_cast<Lv2Ui*> (ui);
            messages->dispatchPending();
        },
        [] (LV2UI_Handle ui, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
        {
            const HostX11::ScopedErrorHandler errors;
            static_cast<Lv2Ui*> (ui)->portEvent (port, size, format, buffer);
        },
        extensionData
    };
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
