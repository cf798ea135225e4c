// The LV2 UI: the plug-in's own window, reaching the plug-in only through its
// ports, so it works where the host runs UIs in another process.
//
// The window is the VST3's GlimraEditor on a processor of its own that never
// plays: its parameters mirror the ports, its BYPASS button the host's own
// switch (the enabled port, inverted). A knob, the bypass button or the
// preset box moves a parameter, which writes the port; values the host sends
// (automation, its presets, the meters) move the parameters and the meters.
// JUCE's messages run when the host calls the idle interface, on its UI thread.
//
// The editor sits in a window of its own that draws it at the host's scale
// (ui:scaleFactor, from the options the host passes or sets later) or, with
// none, the desktop's; a host that resizes the window anyway gets the whole
// layout scaled to fit, never cut.

#include "model/FactoryPresets.h"
#include "HostX11.h"
#include "PluginEditor.h"
#include "Identity.h"
#include "model/ParameterTable.h"
#include "PluginProcessor.h"
#include "ProgramStatus.h"
#include "Ports.h"
#include "ui/DesktopScale.h"
#include "ui/HostDrivenMessages.h"
#include "ui/ScopedXErrorHandler.h"
#include "ui/Theme.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace
{
    using qel::ui::HostDrivenMessages;

    /** The X11 window the host embeds: the editor, drawn at a scale. Its
        size is the editor's at that scale; any other size the host gives it
        scales the editor uniformly to fit, centred on the background. A host
        window larger than it (a GTK host at 2x shrinks it to the size it was
        told, in GTK's units, inside a window of twice that) it fills.
    */
    class ScaledWindow final : public juce::Component
    {
    public:
        ScaledWindow (GlimraEditor& editorIn, void* parentIn) : editor (editorIn), parent ((unsigned long) (std::uintptr_t) parentIn)
        {
            setOpaque (true);
            addAndMakeVisible (editor);
        }

        /** The window's size at the scale. */
        juce::Rectangle<int> sizeAt (float newScale) const
        {
            return { juce::roundToInt ((float) editor.getWidth() * newScale), juce::roundToInt ((float) editor.getHeight() * newScale) };
        }

        void setScale (float newScale)
        {
            setSize (sizeAt (newScale).getWidth(), sizeAt (newScale).getHeight());
            resized();
        }

        /** Sets the size the window's hints tell the host, in the host's units;
            kept there, as JUCE rewrites the hints whenever the window moves.
        */
        void setHintedSize (int width, int height)
        {
            hintedSize = { width, height };
            HostX11::setMinimumSize ((unsigned long) getWindowHandle(), width, height);
        }

        /** Grows the window to its host window when that is larger; true if it did. */
        bool followParent()
        {
            if (! isOnDesktop() || fillingParent || ! growsIntoParent)
                return false;

            const auto [width, height] = HostX11::windowSize (parent);

            if (width <= getWidth() || height <= getHeight())
                return false;

            const juce::ScopedValueSetter<bool> filling (fillingParent, true);
            setSize (width, height);
            return true;
        }

        void paint (juce::Graphics& g) override { g.fillAll (qel::ui::mutableTheme().background); }

        void resized() override
        {
            if (getWidth() <= 0 || getHeight() <= 0)
                return;

            if (isOnDesktop() && hintedSize.x > 0)
                HostX11::setMinimumSize ((unsigned long) getWindowHandle(), hintedSize.x, hintedSize.y);

            if (followParent())
                return;

            const auto fit = juce::jmin ((float) getWidth() / (float) editor.getWidth(),
                                         (float) getHeight() / (float) editor.getHeight());
            editor.applyScale (fit);
            // The position is in the editor's own, scaled, units.
            editor.setTopLeftPosition (juce::roundToInt (((float) getWidth() - (float) editor.getWidth() * fit) / (2.0f * fit)),
                                       juce::roundToInt (((float) getHeight() - (float) editor.getHeight() * fit) / (2.0f * fit)));
        }

    private:
        GlimraEditor& editor;
        const unsigned long parent;
        juce::Point<int> hintedSize;
        bool fillingParent = false;

    public:
        /** Set where the host's toolkit draws larger than the server's pixels. */
        bool growsIntoParent = false;
    };

    /** What the host passes in its options feature. */
    struct HostOptions
    {
        const LV2_URID_Map* map = nullptr;
        const LV2_Options_Option* options = nullptr;

        /** ui:scaleFactor among options, when it is a sane float. */
        static std::optional<float> scaleFactor (const LV2_URID_Map* map, const LV2_Options_Option* options)
        {
            if (map == nullptr || options == nullptr)
                return std::nullopt;

            const auto key = map->map (map->handle, LV2_UI__scaleFactor);
            const auto floatType = map->map (map->handle, LV2_ATOM__Float);

            for (auto* o = options; o->key != 0; ++o)
                if (o->key == key && o->type == floatType && o->size == sizeof (float) && o->value != nullptr)
                {
                    const auto value = *static_cast<const float*> (o->value);

                    if (std::isfinite (value) && value >= 0.5f && value <= 8.0f)
                        return value;
                }

            return std::nullopt;
        }
    };

    class Lv2Ui final : private juce::AudioProcessorValueTreeState::Listener
    {
    public:
        Lv2Ui (LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn, void* parent, const LV2UI_Resize* resizeIn,
               const LV2_URID_Map* mapIn, const LV2_Options_Option* options)
            : write (writeIn), controller (controllerIn), resize (resizeIn), map (mapIn)
        {
            for (const auto& entry : Params::table)
                processor.apvts.addParameterListener (entry.id, this);

            processor.apvts.addParameterListener (Params::oversampling.id, this);

            editor.reset (static_cast<GlimraEditor*> (processor.createEditor()));
            window = std::make_unique<ScaledWindow> (*editor, parent);

            hostScale = HostOptions::scaleFactor (map, options);
            const auto scale = hostScale.value_or (qel::ui::desktopScale());
            window->setScale (scale);
            window->addToDesktop (0, parent);
            window->setVisible (true);

            // JUCE puts back the window's own bounds when it first paints it,
            // which would undo a size the host gives the window before then:
            // paint once now (and then tell the host the size, as this rewrites
            // the window's size hints).
            if (auto* peer = window->getPeer())
            {
                window->repaint();
                peer->performAnyPendingRepaintsNow();
            }

            tellHostTheSize (scale);

            // A GTK or Qt host drawing at 2x makes its window twice the size it
            // is told, and suil and Qtractor take the window's size when they
            // embed it as the size it wants: start at the told size and grow
            // into the host's window once it has its size. Not before this
            // returns: the window the host hands over may already have a size
            // of its own (Qtractor's is Qt's default), and the window would
            // then tell the host that size instead.
            if (const auto told = toldSize (scale); told != window->getLocalBounds())
            {
                window->setSize (told.getWidth(), told.getHeight());
                window->growsIntoParent = true;
            }
        }

        ~Lv2Ui() override
        {
            window.reset();
            editor.reset();

            for (const auto& entry : Params::table)
                processor.apvts.removeParameterListener (entry.id, this);

            processor.apvts.removeParameterListener (Params::oversampling.id, this);
        }

        LV2UI_Widget widget() const { return (LV2UI_Widget) window->getWindowHandle(); }

        /** Options the host sets after instantiation: a new scale redraws the
            window at it.
        */
        std::uint32_t setOptions (const LV2_Options_Option* options)
        {
            if (const auto scale = HostOptions::scaleFactor (map, options))
            {
                hostScale = scale;
                window->setScale (*scale);
                tellHostTheSize (*scale);
            }

            return LV2_OPTIONS_SUCCESS;
        }

        std::uint32_t getOptions (LV2_Options_Option* options)
        {
            if (map == nullptr)
                return LV2_OPTIONS_ERR_UNKNOWN;

            const auto key = map->map (map->handle, LV2_UI__scaleFactor);
            auto status = (std::uint32_t) LV2_OPTIONS_SUCCESS;

            for (auto* o = options; o->key != 0; ++o)
                if (o->key == key && hostScale.has_value())
                {
                    o->type = map->map (map->handle, LV2_ATOM__Float);
                    o->size = sizeof (float);
                    o->value = &*hostScale;
                }
                else
                {
                    status |= LV2_OPTIONS_ERR_BAD_KEY;
                }

            return status;
        }

        /** A port's value from the host. */
        void portEvent (std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer)
        {
            if (format != 0 || size != sizeof (float) || buffer == nullptr)
                return;

            const auto value = *static_cast<const float*> (buffer);

            if (port == Lv2Ports::inputLevel)
            {
                if (const auto peak = inputMeter.peakFor (value))
                    processor.levels.input.store (*peak, std::memory_order_relaxed);
            }
            else if (port == Lv2Ports::outputLevel)
            {
                if (const auto peak = outputMeter.peakFor (value))
                    processor.levels.output.store (*peak, std::memory_order_relaxed);
            }
            else if (port == Lv2Ports::oversampling)
                showHostChoice (value);
            else
                for (std::size_t i = 0; i < Params::table.size(); ++i)
                    if (port == Lv2Ports::parameterPorts[i])
                        showHostValue (Params::table[i], Lv2Ports::parameterValue (i, value));
        }

        void idle()
        {
            messages->dispatchPending();
            window->followParent();
        }

    private:
        void showHostValue (const Params::Parameter& entry, float value)
        {
            const juce::ScopedValueSetter<bool> fromHost (applyingHostValue, true);

            if (auto* parameter = processor.apvts.getParameter (entry.id))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (Params::clamp (entry, value)));

            // The box tells which preset the host's values are: one it applied,
            // or none, unless the user chose one here and has edited it since.
            const auto held = ProgramStatus::factoryPresetHeld (processor.apvts);

            if (held >= 0)
                userChosePreset = false;

            if (held >= 0 || ! userChosePreset)
                processor.adoptProgram (held);
        }

        void showHostChoice (float value)
        {
            const juce::ScopedValueSetter<bool> fromHost (applyingHostValue, true);

            if (auto* parameter = processor.apvts.getParameter (Params::oversampling.id))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) Params::oversampling.indexFor (value)));
        }

        // From the window's controls, on the message thread.
        void parameterChanged (const juce::String& id, float plainValue) override
        {
            if (applyingHostValue)
                return;

            if (id == Params::oversampling.id)
            {
                const auto portValue = (float) Params::oversampling.indexFor (plainValue);
                write (controller, Lv2Ports::oversampling, sizeof (float), 0, &portValue);

                if (traceWrites)
                    std::fprintf (stderr, "glimra-ui: %s = %.6f\n", Params::oversampling.id, (double) portValue);

                return;
            }

            for (std::size_t i = 0; i < Params::table.size(); ++i)
                if (id == Params::table[i].id)
                {
                    // The BYPASS button is the host's switch, the other way round.
                    const auto portValue = Lv2Ports::portValue (i, plainValue);
                    write (controller, Lv2Ports::parameterPorts[i], sizeof (float), 0, &portValue);

                    // What the window asked the host for, for tests that drive it
                    // in hosts that print no input port (jalv).
                    if (traceWrites)
                        std::fprintf (stderr, "glimra-ui: %s = %.6f\n", Params::table[i].isSwitch() ? "enabled" : Params::table[i].id,
                                      (double) portValue);
                }

            if (processor.getChosenProgram() >= 0)
                userChosePreset = true;
        }

        /** The window's size at the scale in the units of the host's toolkit. */
        juce::Rectangle<int> toldSize (float scale) const
        {
            const auto toolkitScale = HostX11::hostToolkitScale();
            const auto size = window->sizeAt (scale);
            return { juce::roundToInt ((float) size.getWidth() / toolkitScale), juce::roundToInt ((float) size.getHeight() / toolkitScale) };
        }

        /** Tells the host the window's size, through the resize feature and the
            window's size hints.
        */
        void tellHostTheSize (float scale)
        {
            const auto told = toldSize (scale);
            window->setHintedSize (told.getWidth(), told.getHeight());

            if (resize != nullptr && resize->ui_resize != nullptr)
                resize->ui_resize (resize->handle, told.getWidth(), told.getHeight());
        }

        juce::SharedResourcePointer<HostDrivenMessages> messages;
        LV2UI_Write_Function write;
        LV2UI_Controller controller;
        const LV2UI_Resize* resize;
        const LV2_URID_Map* map;
        std::optional<float> hostScale;
        Lv2Ports::MeterReading inputMeter, outputMeter;
        GlimraProcessor processor;
        std::unique_ptr<GlimraEditor> editor;
        std::unique_ptr<ScaledWindow> window;
        bool applyingHostValue = false, userChosePreset = false;
        const bool traceWrites = std::getenv ("GLIMRA_LV2_UI_TRACE") != nullptr;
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

        const qel::ui::ScopedXErrorHandler errors;
        HostX11::internWindowManagerAtoms();
        juce::SharedResourcePointer<HostDrivenMessages> messages;
        auto* ui = new Lv2Ui (write, controller, parent, featureData<const LV2UI_Resize*> (features, LV2_UI__resize),
                              featureData<const LV2_URID_Map*> (features, LV2_URID__map),
                              featureData<const LV2_Options_Option*> (features, LV2_OPTIONS__options));
        *widget = ui->widget();
        return ui;
    }

    int idle (LV2UI_Handle ui)
    {
        const qel::ui::ScopedXErrorHandler errors;
        static_cast<Lv2Ui*> (ui)->idle();
        return 0;
    }

    const void* extensionData (const char* uri)
    {
        static const LV2UI_Idle_Interface idleInterface { idle };
        static const LV2_Options_Interface optionsInterface {
            [] (LV2_Handle ui, LV2_Options_Option* options)
            {
                const qel::ui::ScopedXErrorHandler errors;
                return static_cast<Lv2Ui*> (ui)->getOptions (options);
            },
            [] (LV2_Handle ui, const LV2_Options_Option* options)
            {
                const qel::ui::ScopedXErrorHandler errors;
                return static_cast<Lv2Ui*> (ui)->setOptions (options);
            }
        };

        if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
            return &idleInterface;

        if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
            return &optionsInterface;

        return nullptr;
    }

    const LV2UI_Descriptor descriptor {
        Lv2Identity::uiUri,
        instantiate,
        [] (LV2UI_Handle ui)
        {
            // Messages the window left behind run before JUCE may shut down.
            const qel::ui::ScopedXErrorHandler errors;
            juce::SharedResourcePointer<HostDrivenMessages> messages;
            delete static_cast<Lv2Ui*> (ui);
            messages->dispatchPending();
        },
        [] (LV2UI_Handle ui, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
        {
            const qel::ui::ScopedXErrorHandler errors;
            static_cast<Lv2Ui*> (ui)->portEvent (port, size, format, buffer);
        },
        extensionData
    };
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
