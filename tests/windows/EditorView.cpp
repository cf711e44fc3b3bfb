// The plug-in's view as a Windows DAW meets it: the edit controller's "editor" view (IPlugView, platform type
// HWND) attached to a window of the host's own at the size the view asks for, audio running beside it so that the
// meters and reels move, a resize within the view's limits, the window captured into a bitmap by BitBlt from its
// device context, and the view removed, released, opened once more and closed. The captures are checked against
// the panel's layout (PanelImage.h) and, when given, against the Linux screenshot tool's pictures of the same
// state. It also reports how long the view takes from createView to its first whole frame, and the message
// thread's CPU share while the open view idles and while it animates.
#include "EditorView.h"

#include "HostSupport.h"
#include "PanelImage.h"

#include "pluginterfaces/gui/iplugview.h"

#include <windows.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace Steinberg
{
DEF_CLASS_IID (IPlugView)
DEF_CLASS_IID (IPlugFrame)
} // namespace Steinberg

namespace editor_view
{
namespace
{
using namespace vst3_host;
using panel_image::Image;
using Clock = std::chrono::steady_clock;

// The host window's own colour: any of it left in a capture is a part the view did not paint.
const panel_image::Rgb hostColour { 255, 0, 255 };

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// Delivers the thread's pending messages, then waits up to 5 ms for more.
void pumpOnce()
{
    MSG message;
    while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage (&message);
        DispatchMessageW (&message);
    }
    MsgWaitForMultipleObjects (0, nullptr, FALSE, 5, QS_ALLINPUT);
}

// Pumps messages until done() holds or the time runs out; a loaded machine gets a generous bound.
bool pumpUntil (const std::function<bool()>& done, double timeoutMilliseconds = 20000.0)
{
    const auto start = Clock::now();
    for (;;)
    {
        pumpOnce();
        if (done())
            return true;
        if (millisecondsSince (start) > timeoutMilliseconds)
            return false;
    }
}

void pumpFor (double milliseconds)
{
    const auto start = Clock::now();
    pumpUntil ([&] { return millisecondsSince (start) >= milliseconds; }, milliseconds + 1000.0);
}

// CPU time the calling thread has used, in milliseconds.
double threadCpuMilliseconds()
{
    FILETIME created, exited, kernel, user;
    if (! GetThreadTimes (GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0.0;
    const auto ticks = [] (const FILETIME& t) {
        return static_cast<double> ((static_cast<unsigned long long> (t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    return (ticks (kernel) + ticks (user)) / 10000.0;
}

//==============================================================================
// A top-level window of the host's own, without frame, at the screen's top left corner, filled with the host's
// colour until the view paints over it.
class HostWindow
{
public:
    HostWindow()
    {
        WNDCLASSW windowClass {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW (nullptr);
        windowClass.hbrBackground = CreateSolidBrush (RGB (hostColour.r, hostColour.g, hostColour.b));
        windowClass.lpszClassName = L"VarneloTestHostWindow";
        RegisterClassW (&windowClass);
        handle = CreateWindowExW (0, windowClass.lpszClassName, L"VARNELO test host",
                                  WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 200, 100, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
    }

    ~HostWindow()
    {
        if (handle != nullptr)
            DestroyWindow (handle);
    }

    void setSize (int width, int height)
    {
        SetWindowPos (handle, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    bool hasChildWindow() const { return GetWindow (handle, GW_CHILD) != nullptr; }

    // The window's client area as the screen shows it: a BitBlt from its device context into a 32-bit DIB.
    Image capture() const
    {
        RECT client {};
        GetClientRect (handle, &client);
        const int width = client.right, height = client.bottom;
        Image image;
        if (width <= 0 || height <= 0)
            return image;

        HDC window = GetDC (handle);
        HDC memory = CreateCompatibleDC (window);
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof (BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height; // rows top to bottom
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection (window, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap != nullptr && bits != nullptr)
        {
            HGDIOBJ previous = SelectObject (memory, bitmap);
            if (BitBlt (memory, 0, 0, width, height, window, 0, 0, SRCCOPY))
            {
                GdiFlush();
                image.width = width;
                image.height = height;
                image.rgb.resize (static_cast<size_t> (width) * static_cast<size_t> (height) * 3);
                const auto* source = static_cast<const unsigned char*> (bits);
                for (size_t i = 0, n = static_cast<size_t> (width) * static_cast<size_t> (height); i < n; ++i)
                {
                    image.rgb[3 * i] = source[4 * i + 2];
                    image.rgb[3 * i + 1] = source[4 * i + 1];
                    image.rgb[3 * i + 2] = source[4 * i];
                }
            }
            SelectObject (memory, previous);
        }
        if (bitmap != nullptr)
            DeleteObject (bitmap);
        DeleteDC (memory);
        ReleaseDC (handle, window);
        return image;
    }

    HWND handle = nullptr;
};

// What the view sees of the host's window: resize requests are followed at once, as a DAW does.
struct Frame : HostObject<IPlugFrame>
{
    VARNELO_QUERY (IPlugFrame)
    explicit Frame (HostWindow& w) : window (w) {}

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;
        ++resizeRequests;
        window.setSize (newSize->getWidth(), newSize->getHeight());
        return view->onSize (newSize);
    }

    HostWindow& window;
    int resizeRequests = 0;
};

//==============================================================================
// Audio at real-time pace on a thread of its own while the message thread pumps: a 220 Hz tone at -6 dBFS on
// the left and -9 dBFS on the right, in 512-sample blocks at 48 kHz.
class Audio
{
public:
    explicit Audio (IAudioProcessor& p) : processor (p) {}
    ~Audio() { stop(); }

    void start()
    {
        thread = std::thread ([this] {
            std::vector<float> inL (block), inR (block), outL (block), outR (block);
            auto due = Clock::now();
            long long frame = 0;
            while (! stopping)
            {
                for (int i = 0; i < block; ++i, ++frame)
                {
                    const auto s = static_cast<float> (
                        std::sin (6.283185307179586 * 220.0 * static_cast<double> (frame) / 48000.0));
                    inL[static_cast<size_t> (i)] = 0.5f * s;
                    inR[static_cast<size_t> (i)] = 0.35f * s;
                }
                if (processStereo (processor, kRealtime, inL.data(), inR.data(), outL.data(), outR.data(), block)
                    == kResultOk)
                    ++blocks;
                due += std::chrono::microseconds (block * 1000000LL / 48000);
                std::this_thread::sleep_until (due);
            }
        });
    }

    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

    static constexpr int block = 512;
    std::atomic<int> blocks { 0 };

private:
    IAudioProcessor& processor;
    std::atomic<bool> stopping { false };
    std::thread thread;
};

void prepare (Instance& in, bool on)
{
    if (on)
        startStereo (in, kRealtime, Audio::block, 48000.0);
    else
        stopProcessing (in);
}

std::string sizeText (const ViewRect& r)
{
    return std::to_string (r.getWidth()) + " x " + std::to_string (r.getHeight());
}

std::string ms (double milliseconds)
{
    return panel_image::format ("%.0f ms", milliseconds);
}

// Are the still parts of two captures the same picture? (The reels, meters and signal lamps may move.)
bool stillPartsAgree (const Image& a, const Image& b, double scale)
{
    if (! a.isValid() || a.width != b.width || a.height != b.height)
        return false;
    for (const auto& area : panel_image::geometry::stillRegions)
        if (panel_image::meanDifference (a, b, area, scale) > 0.0)
            return false;
    for (const auto& area : panel_image::geometry::readouts)
        if (panel_image::meanDifference (a, b, area, scale) > 0.0)
            return false;
    return true;
}

// Waits for a whole frame at the window's size that two captures in a row agree on; returns it, or an invalid
// picture after the time bound. When asked, notes the moment the first whole frame was seen.
Image waitForSteadyFrame (const HostWindow& window, double scale, Clock::time_point* firstWhole = nullptr)
{
    Image previous, steady;
    pumpUntil ([&] {
        auto image = window.capture();
        if (! panel_image::looksPainted (image, scale, hostColour))
        {
            previous = {};
            return false;
        }
        if (firstWhole != nullptr && ! previous.isValid())
            *firstWhole = Clock::now();
        if (stillPartsAgree (image, previous, scale))
        {
            steady = std::move (image);
            return true;
        }
        previous = std::move (image);
        return false;
    });
    return steady;
}

struct Opening
{
    IPlugView* view = nullptr;
    double firstPaintMilliseconds = -1.0;
    Image firstFrame;
};

// createView, the platform type, the size it asks for, attached to the host window, the first whole frame.
Opening open (Instance& in, HostWindow& window, Frame& frame, const std::string& what)
{
    Opening opening;
    const auto start = Clock::now();
    opening.view = in.controller->createView (ViewType::kEditor);
    const double created = millisecondsSince (start);
    check (opening.view != nullptr, what + ": createView (\"editor\") returns a view");
    if (opening.view == nullptr)
        return opening;
    auto& view = *opening.view;

    check (view.isPlatformTypeSupported (kPlatformTypeHWND) == kResultTrue, what + ": HWND is a supported platform type");
    check (view.isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue
               && view.isPlatformTypeSupported (kPlatformTypeNSView) != kResultTrue,
           what + ": the X11 and NSView platform types are refused");
    check (view.setFrame (&frame) == kResultTrue, what + ": setFrame accepted");
    check (view.canResize() == kResultTrue, what + ": the view can be resized");

    ViewRect size;
    const bool sized = view.getSize (&size) == kResultTrue;
    check (sized && size.getWidth() == 1020 && size.getHeight() == 440,
           what + ": getSize asks for " + sizeText (size) + " (1020 x 440)");
    window.setSize (size.getWidth(), size.getHeight());
    check (view.attached (window.handle, kPlatformTypeHWND) == kResultTrue, what + ": attached to the host window");
    const double attached = millisecondsSince (start);
    check (view.onSize (&size) == kResultTrue, what + ": onSize to the size it asked for");
    check (window.hasChildWindow(), what + ": the view made its window inside the host's");

    Clock::time_point firstWhole = Clock::now();
    opening.firstFrame = waitForSteadyFrame (window, 1.0, &firstWhole);
    opening.firstPaintMilliseconds = std::chrono::duration<double, std::milli> (firstWhole - start).count();
    check (opening.firstFrame.isValid(),
           what + ": first whole frame painted " + ms (opening.firstPaintMilliseconds) + " after createView");
    std::printf ("     %s: createView returned after %s, attached after %s, first whole frame after %s\n", what.c_str(),
                 ms (created).c_str(), ms (attached).c_str(), ms (opening.firstPaintMilliseconds).c_str());
    return opening;
}

void close (Opening& opening, HostWindow& window, const std::string& what)
{
    if (opening.view == nullptr)
        return;
    check (opening.view->removed() == kResultTrue, what + ": removed");
    opening.view->setFrame (nullptr);
    const auto left = opening.view->release();
    opening.view = nullptr;
    check (left == 0, what + ": released, " + std::to_string (left) + " references left");
    const bool gone = pumpUntil ([&] { return ! window.hasChildWindow(); }, 10000.0);
    check (gone, what + ": the view's window is gone from the host's");
}

std::string join (const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "\\" + name;
}
} // namespace

void checkEditor (IPluginFactory* factory, const TUID componentId, const std::string& folder,
                  const std::string& referenceFolder)
{
    // The pointer stays off the window, so that no control shows a hover or a tooltip.
    SetCursorPos (GetSystemMetrics (SM_CXSCREEN) - 1, GetSystemMetrics (SM_CYSCREEN) - 1);
    CreateDirectoryA (folder.c_str(), nullptr);

    Image reference1x, reference15x;
    if (! referenceFolder.empty())
    {
        reference1x = panel_image::readPng (join (referenceFolder, "editor-photographic-1x.png"));
        reference15x = panel_image::readPng (join (referenceFolder, "editor-photographic-1.5x.png"));
        check (reference1x.isValid() && reference15x.isValid(),
               "the Linux screenshots at 1x and 1.5x read from " + referenceFolder);
    }
    else
    {
        std::printf ("note: no Linux screenshots given; the captures are not compared with them\n");
    }

    Host host;
    ComponentHandler handler;
    Instance in;
    const bool created = create (*factory, componentId, host, &handler, in);
    check (created, "component and controller created, initialised and connected");
    if (! created)
    {
        destroy (in);
        return;
    }
    prepare (in, true);

    HostWindow window;
    check (window.handle != nullptr, "host window created");
    Frame frame (window);
    Audio audio (*in.processor);

    // First opening: timing, idle, audio, resize.
    auto first = open (in, window, frame, "first opening");
    if (first.view != nullptr && first.firstFrame.isValid())
    {
        auto& view = *first.view;

        // Opened this soon after the plug-in was created, the view may come up before the plug-in has decoded
        // its panel images and repaint once it has: the comparisons below take the panel as it settles.
        for (int second = 0; second < 30; ++second)
        {
            pumpFor (1000.0);
            const auto settled = window.capture();
            const bool same = stillPartsAgree (settled, first.firstFrame, 1.0);
            first.firstFrame = settled;
            if (same)
                break;
        }

        // Only the "editor" view exists, and one at a time.
        const std::pair<const char*, const char*> refused[] { { ViewType::kEditor,
                                                                "a second \"editor\" while one is open" },
                                                              { "parameters", "\"parameters\"" },
                                                              { nullptr, "no name" } };
        for (const auto& [name, text] : refused)
        {
            IPlugView* other = in.controller->createView (name);
            check (other == nullptr, std::string ("createView refuses ") + text);
            if (other != nullptr)
                other->release();
        }

        // Idle: the view open, no audio, its 60 Hz timer running.
        double cpu = threadCpuMilliseconds();
        auto start = Clock::now();
        pumpFor (1000.0);
        const double idleShare = (threadCpuMilliseconds() - cpu) / millisecondsSince (start);
        std::printf ("     message thread CPU while the open view idles: %.1f %%\n", 100.0 * idleShare);
        const auto rest = window.capture();
        check (stillPartsAgree (rest, first.firstFrame, 1.0), "idle: the still parts of the panel are as first painted");

        // Audio beside the open view: a second of it with the message thread only pumping (its CPU share is the
        // animation's cost), then until the meters and both reels are seen to have moved.
        audio.start();
        cpu = threadCpuMilliseconds();
        start = Clock::now();
        pumpFor (1000.0);
        const double animatingShare = (threadCpuMilliseconds() - cpu) / millisecondsSince (start);
        bool reelsMoved = false, needleMoved = false;
        Image running;
        const bool moved = pumpUntil ([&] {
            running = window.capture();
            if (! running.isValid() || running.width != rest.width || running.height != rest.height)
                return false;
            reelsMoved = reelsMoved
                         || (panel_image::meanDifference (running, rest, panel_image::geometry::leftReel, 1.0) > 2.0
                             && panel_image::meanDifference (running, rest, panel_image::geometry::rightReel, 1.0) > 2.0);
            needleMoved = needleMoved
                          || panel_image::meanDifference (running, rest, panel_image::geometry::recMeterFace, 1.0) > 0.5;
            return reelsMoved && needleMoved;
        });
        std::printf ("     message thread CPU while the open view animates: %.1f %% (%d audio blocks)\n",
                     100.0 * animatingShare, audio.blocks.load());
        check (moved && audio.blocks.load() > 0,
               "audio runs beside the open view: " + std::to_string (audio.blocks.load()) + " blocks processed");
        check (reelsMoved, "the reels turn while audio runs");
        check (needleMoved, "the REC needle leaves its rest while audio runs");
        panel_image::checkPanel (running, 1.0, hostColour, "1x capture");
        check (panel_image::writePng (join (folder, "editor-windows-1x.png"), running), "1x capture written");
        if (reference1x.isValid())
            panel_image::compareRegions (running, reference1x, 1.0, "1x against Linux", 2.0, 2.0);
        audio.stop();

        // The host asks for sizes; the view keeps its limits and its aspect ratio.
        struct SizeCase
        {
            int askWidth, askHeight, width, height;
        };
        const SizeCase sizes[] {
            { 1530, 700, 1530, 660 }, { 5000, 3000, 2040, 880 }, { 300, 100, 714, 308 }, { 1020, 440, 1020, 440 }
        };
        for (const auto& c : sizes)
        {
            ViewRect asked (0, 0, c.askWidth, c.askHeight);
            const bool answered = view.checkSizeConstraint (&asked) == kResultTrue;
            check (answered && std::abs (asked.getWidth() - c.width) <= 1 && std::abs (asked.getHeight() - c.height) <= 1,
                   "checkSizeConstraint " + std::to_string (c.askWidth) + " x " + std::to_string (c.askHeight) + " gives "
                       + sizeText (asked) + " (" + std::to_string (c.width) + " x " + std::to_string (c.height) + ")");
        }

        // Resized by the host to 1.5 times the panel.
        ViewRect larger (0, 0, 1530, 700);
        view.checkSizeConstraint (&larger);
        window.setSize (larger.getWidth(), larger.getHeight());
        check (view.onSize (&larger) == kResultTrue, "onSize to " + sizeText (larger));
        const auto resized = waitForSteadyFrame (window, 1.5);
        ViewRect now;
        const bool answered = view.getSize (&now) == kResultTrue;
        check (answered && now.getWidth() == larger.getWidth() && now.getHeight() == larger.getHeight(),
               "getSize after the resize: " + sizeText (now));
        check (resized.isValid(), "a whole frame painted at " + sizeText (larger));
        panel_image::checkPanel (resized, 1.5, hostColour, "1.5x capture");
        check (panel_image::writePng (join (folder, "editor-windows-1.5x.png"), resized), "1.5x capture written");
        if (reference15x.isValid())
            panel_image::compareRegions (resized, reference15x, 1.5, "1.5x against Linux", 2.0, 2.0);
        std::printf ("     resize requests from the view: %d\n", frame.resizeRequests);
    }
    close (first, window, "first opening");

    // Second opening: a fresh view at the panel's size that paints the same still panel, and closes again.
    auto second = open (in, window, frame, "second opening");
    if (second.firstFrame.isValid() && first.firstFrame.isValid())
        panel_image::compareRegions (second.firstFrame, first.firstFrame, 1.0, "second opening against the first", 0.0,
                                     1.0);
    close (second, window, "second opening");

    prepare (in, false);
    destroy (in);
}
} // namespace editor_view
