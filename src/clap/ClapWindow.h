#pragma once

#include <clap/ext/gui.h>

#include <cstdint>
#include <memory>

class ClapPlugin;

/** The plug-in's window in a CLAP host: the VST3's editor on a processor of
    its own that never plays, mirroring the plug-in's controls both ways
    (see ClapWindow.cpp). Every call is on the host's main thread.
*/
class ClapWindow
{
public:
    explicit ClapWindow (ClapPlugin&);
    ~ClapWindow();

    bool setScale (double scale);
    void getSize (std::uint32_t& width, std::uint32_t& height) const;
    bool setParent (clap_xwnd parent);
    bool show();
    bool hide();

    /** The host's timer: JUCE's messages, and the plug-in's values and meters. */
    void onTimer();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
