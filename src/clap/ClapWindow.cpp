// The window: the VST3's GlimraEditor on a processor of its own that never
// plays. Its parameters mirror the plug-in's controls: a knob, the bypass
// button, the Oversampling box or the preset box moves a parameter, which the
// plug-in tells the host (with the gesture around a drag); values the host
// sets (automation, its presets, a restored state) and the meters reach the
// window on the host's timer, which also runs JUCE's messages.
//
// The layout is drawn at the host's scale (set_scale) or, when the host names
// none or 1, at the desktop's, as the VST3 does; the size is fixed.

#include "ClapWindow.h"

#include "ClapPlugin.h"
#include "HostX11.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "Presets.h"
#include "ProgramStatus.h"
#include "ui/DesktopScale.h"
#include "ui/HostDrivenMessages.h"
#include "ui/ScopedXErrorHandler.h"
#include "ui/Theme.h"

#include <clap/ext/timer-support.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    /** The editor at a scale, as the X11 window the host embeds. */
    class ScaledEditor final : public juce::Component
    {
    public:
        explicit ScaledEditor (GlimraEditor& editorIn) : editor (editorIn)
        {
            setOpaque (true);
            addAndMakeVisible (editor);
        }

        void setScale (float scale)
        {
            editor.applyScale (scale);
            editor.setTopLeftPosition (0, 0);
            setSize (juce::roundToInt ((float) editor.getWidth() * scale), juce::roundToInt ((float) editor.getHeight() * scale));
        }

        void paint (juce::Graphics& g) override { g.fillAll (qel::ui::mutableTheme().background); }

    private:
        GlimraEditor& editor;
    };
}

struct ClapWindow::Impl final : private juce::AudioProcessorParameter::Listener
{
    explicit Impl (ClapPlugin& pluginIn) : plugin (pluginIn)
    {
        shown.fill (std::numeric_limits<double>::quiet_NaN());

        for (auto* parameter : processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                if (const auto index = ClapParameters::indexOf (withId->paramID.toRawUTF8()))
                {
                    parameters[*index] = dynamic_cast<juce::RangedAudioParameter*> (parameter);
                    parameter->addListener (this);
                }

        showPluginValues();

        if (const auto program = plugin.chosenProgram.load(); program >= 0)
            processor.adoptProgram (program);

        editor.reset (static_cast<GlimraEditor*> (processor.createEditor()));
        window = std::make_unique<ScaledEditor> (*editor);
        window->setScale (qel::ui::desktopScale());

        const auto* host = plugin.getHost();
        timers = host->get_extension != nullptr
                     ? static_cast<const clap_host_timer_support_t*> (host->get_extension (host, CLAP_EXT_TIMER_SUPPORT))
                     : nullptr;

        if (timers == nullptr || timers->register_timer == nullptr || ! timers->register_timer (host, 16, &timerId))
            timerId = CLAP_INVALID_ID;
    }

    ~Impl() override
    {
        if (timerId != CLAP_INVALID_ID && timers->unregister_timer != nullptr)
            timers->unregister_timer (plugin.getHost(), timerId);

        window.reset();
        editor.reset();

        for (auto* parameter : parameters)
            if (parameter != nullptr)
                parameter->removeListener (this);
    }

    /** Takes the values the host set since the last look (its automation,
        presets or a restored state) into the window's parameters.
    */
    void showPluginValues()
    {
        bool changed = false;

        for (std::size_t i = 0; i < parameters.size(); ++i)
        {
            const auto value = plugin.value (i);

            if (value == shown[i] || parameters[i] == nullptr)
                continue;

            shown[i] = value;
            changed = true;
            const juce::ScopedValueSetter<bool> fromHost (applyingHostValue, true);
            parameters[i]->setValueNotifyingHost (parameters[i]->convertTo0to1 ((float) value));
        }

        if (! changed)
            return;

        // The box tells which preset the values are, unless the user chose one
        // here and has edited it since.
        const auto held = ProgramStatus::factoryPresetHeld (processor.apvts);

        if (held >= 0)
            userChosePreset = false;

        if (held >= 0 || ! userChosePreset)
            processor.adoptProgram (held);
    }

    void onTimer()
    {
        messages->dispatchPending();
        showPluginValues();

        // Until the plug-in has played a block since it started, the meters rest.
        const auto hasRun = plugin.hasRun.load (std::memory_order_relaxed);
        processor.levels.input.store (hasRun ? plugin.levels.input.load (std::memory_order_relaxed) : 0.0f, std::memory_order_relaxed);
        processor.levels.output.store (hasRun ? plugin.levels.output.load (std::memory_order_relaxed) : 0.0f, std::memory_order_relaxed);
        plugin.chosenProgram.store (processor.getChosenProgram(), std::memory_order_relaxed);
    }

    // The window's own edits, on the message thread.
    void parameterValueChanged (int index, float normalised) override
    {
        if (! applyingHostValue)
            edited (*processor.getParameters()[index], Edit::Kind::value, normalised);
    }

    void parameterGestureChanged (int index, bool starting) override
    {
        edited (*processor.getParameters()[index], starting ? Edit::Kind::begin : Edit::Kind::end, 0.0f);
    }

    void edited (const juce::AudioProcessorParameter& parameter, Edit::Kind kind, float normalised)
    {
        for (std::uint32_t i = 0; i < parameters.size(); ++i)
            if (parameters[i] == &parameter)
            {
                Edit edit { kind, i, 0.0 };

                if (kind == Edit::Kind::value)
                {
                    edit.value = ClapParameters::clamp (i, parameters[i]->convertFrom0to1 (normalised));
                    shown[i] = edit.value;
                }

                plugin.editFromWindow (edit);

                if (processor.getChosenProgram() >= 0)
                    userChosePreset = true;
            }
    }

    ClapPlugin& plugin;
    juce::SharedResourcePointer<qel::ui::HostDrivenMessages> messages;
    GlimraProcessor processor;
    std::array<juce::RangedAudioParameter*, ClapParameters::count> parameters {};
    std::array<double, ClapParameters::count> shown {};
    std::unique_ptr<GlimraEditor> editor;
    std::unique_ptr<ScaledEditor> window;
    const clap_host_timer_support_t* timers = nullptr;
    clap_id timerId = CLAP_INVALID_ID;
    bool applyingHostValue = false, userChosePreset = false;
};

//==============================================================================
ClapWindow::ClapWindow (ClapPlugin& plugin) : impl (std::make_unique<Impl> (plugin)) {}

ClapWindow::~ClapWindow()
{
    // Messages the window left behind run before JUCE may shut down.
    juce::SharedResourcePointer<qel::ui::HostDrivenMessages> messages;
    impl.reset();
    messages->dispatchPending();
}

bool ClapWindow::setScale (double scale)
{
    // As the VST3: 1 is what hosts pass when they name no scale, so it takes
    // the desktop's.
    if (! std::isfinite (scale) || scale < 0.5 || scale > 8.0)
        return false;

    impl->window->setScale (scale == 1.0 ? qel::ui::desktopScale() : (float) scale);
    return true;
}

void ClapWindow::getSize (std::uint32_t& width, std::uint32_t& height) const
{
    // CLAP gives X11 sizes in the server's pixels, but Qt hosts (Qtractor)
    // take them in Qt's units, as they take the LV2's: at QT_SCALE_FACTOR=2
    // they made a frame twice the window's size. Told in Qt's units there.
    const auto toolkit = HostX11::qtHostScale();
    width = (std::uint32_t) juce::roundToInt ((float) impl->window->getWidth() / toolkit);
    height = (std::uint32_t) juce::roundToInt ((float) impl->window->getHeight() / toolkit);
}

bool ClapWindow::setParent (clap_xwnd parent)
{
    if (parent == 0)
        return false;

    impl->window->addToDesktop (0, (void*) parent);
    impl->window->setVisible (true);
    return true;
}

bool ClapWindow::show()
{
    impl->window->setVisible (true);
    return true;
}

bool ClapWindow::hide()
{
    impl->window->setVisible (false);
    return true;
}

void ClapWindow::onTimer() { impl->onTimer(); }

//==============================================================================
namespace
{
    ClapPlugin& pluginOf (const clap_plugin_t* p) { return ClapPlugin::of (p); }

    /** get_size, and adjust_size too: whatever the host proposes, the size is fixed. */
    bool windowSize (const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height)
    {
        auto& plugin = pluginOf (p);

        if (plugin.window == nullptr || width == nullptr || height == nullptr)
            return false;

        plugin.window->getSize (*width, *height);
        return true;
    }

    bool isX11Embedded (const char* api, bool isFloating)
    {
        return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0 && ! isFloating;
    }
}

const clap_plugin_gui_t glimraClapGui {
    [] (const clap_plugin_t*, const char* api, bool isFloating)
    { return isX11Embedded (api, isFloating); },
    [] (const clap_plugin_t*, const char** api, bool* isFloating)
    {
        if (api == nullptr || isFloating == nullptr)
            return false;

        *api = CLAP_WINDOW_API_X11;
        *isFloating = false;
        return true;
    },
    [] (const clap_plugin_t* p, const char* api, bool isFloating)
    {
        auto& plugin = pluginOf (p);

        if (! isX11Embedded (api, isFloating) || plugin.window != nullptr)
            return false;

        const qel::ui::ScopedXErrorHandler errors;
        plugin.window = std::make_unique<ClapWindow> (plugin);
        return true;
    },
    [] (const clap_plugin_t* p)
    {
        const qel::ui::ScopedXErrorHandler errors;
        pluginOf (p).window.reset();
    },
    [] (const clap_plugin_t* p, double scale)
    {
        auto& plugin = pluginOf (p);
        return plugin.window != nullptr && plugin.window->setScale (scale);
    },
    [] (const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height)
    {
        auto& plugin = pluginOf (p);

        if (plugin.window == nullptr || width == nullptr || height == nullptr)
            return false;

        plugin.window->getSize (*width, *height);
        return true;
    },
    [] (const clap_plugin_t*)
    { return false; },
    [] (const clap_plugin_t*, clap_gui_resize_hints_t*)
    { return false; },
    [] (const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height)
    {
        // A fixed size: whatever the host proposes, this is the size.
        auto& plugin = pluginOf (p);

        if (plugin.window == nullptr || width == nullptr || height == nullptr)
            return false;

        plugin.window->getSize (*width, *height);
        return true;
    },
    [] (const clap_plugin_t* p, std::uint32_t width, std::uint32_t height)
    {
        auto& plugin = pluginOf (p);
        std::uint32_t w = 0, h = 0;

        if (plugin.window == nullptr)
            return false;

        plugin.window->getSize (w, h);
        return w == width && h == height;
    },
    [] (const clap_plugin_t* p, const clap_window_t* window)
    {
        auto& plugin = pluginOf (p);

        if (plugin.window == nullptr || window == nullptr || window->api == nullptr || std::strcmp (window->api, CLAP_WINDOW_API_X11) != 0)
            return false;

        const qel::ui::ScopedXErrorHandler errors;
        return plugin.window->setParent (window->x11);
    },
    [] (const clap_plugin_t*, const clap_window_t*)
    { return false; },
    [] (const clap_plugin_t*, const char*) {},
    [] (const clap_plugin_t* p)
    {
        auto& plugin = pluginOf (p);
        return plugin.window != nullptr && plugin.window->show();
    },
    [] (const clap_plugin_t* p)
    {
        auto& plugin = pluginOf (p);
        return plugin.window != nullptr && plugin.window->hide();
    },
};

const clap_plugin_timer_support_t glimraClapTimer {
    [] (const clap_plugin_t* p, clap_id)
    {
        auto& plugin = pluginOf (p);

        if (plugin.window != nullptr)
        {
            const qel::ui::ScopedXErrorHandler errors;
            plugin.window->onTimer();
        }
    },
};
