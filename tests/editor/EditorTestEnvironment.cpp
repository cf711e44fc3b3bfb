// Every editor test binary starts the framework's GUI system once: components, fonts, images and
// the message loop need it.
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

#if VARNELO_VIRTUAL_DISPLAY
 #include <X11/Xlib.h>
#endif

namespace
{
#if VARNELO_VIRTUAL_DISPLAY
// A bare virtual display has no window manager, so the atoms a window manager would create do not
// exist. JUCE 7 sets and reads window-manager properties of its windows without checking that
// those atoms exist, and the X server's BadAtom reply aborts the process. Creating the atoms
// first, as any window manager would, lets windows open on the bare display. The connection stays
// open: a server whose last client leaves resets and forgets its atoms.
::Display* createWindowManagerAtoms()
{
    auto* display = XOpenDisplay (nullptr);
    if (display != nullptr)
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            XInternAtom (display, name, False);
    return display;
}
#endif

class JuceGuiEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
#if VARNELO_VIRTUAL_DISPLAY
        atomKeeper = createWindowManagerAtoms();
#endif
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        juce.reset();
#if VARNELO_VIRTUAL_DISPLAY
        if (atomKeeper != nullptr)
            XCloseDisplay (atomKeeper);
#endif
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
#if VARNELO_VIRTUAL_DISPLAY
    ::Display* atomKeeper = nullptr;
#endif
};

[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment (new JuceGuiEnvironment);
} // namespace
