/*
 * Decodes the panel's embedded images and copies frames or cut-outs of them into a widget's
 * graphics. One loader, shared by the whole library, counts its users and fills a single skin slot
 * by slot on a worker thread. A mutex guards the bookkeeping, and an atomic flag set after the
 * last slot publishes the images to readers. A painter uses what drawingSkin returns, which has no
 * images until that flag is set, so painting does not wait for decoding; skin() does.
 */
#include "gui/Skin.h"

#include "BinaryData.h"

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace twgui
{
namespace
{
// The control-area photographs start at this panel point.
constexpr int controlAreaX = 392;
constexpr int controlAreaY = 212;
constexpr float controlAreaWidth = 576.0f;
} // namespace

juce::Image Skin::decode (Slot slot)
{
    // The rows follow the order of Skin::Slot, because the slot is the index; a new slot needs its
    // row at the same position.
    const std::array<std::pair<const char*, int>, numSlots> assets { {
        { BinaryData::plate_jpg, BinaryData::plate_jpgSize },
        { BinaryData::controls_off_jpg, BinaryData::controls_off_jpgSize },
        { BinaryData::controls_on_jpg, BinaryData::controls_on_jpgSize },
        { BinaryData::knob_big_png, BinaryData::knob_big_pngSize },
        { BinaryData::knob_small_png, BinaryData::knob_small_pngSize },
        { BinaryData::knob_big_strip_png, BinaryData::knob_big_strip_pngSize },
        { BinaryData::knob_small_strip_png, BinaryData::knob_small_strip_pngSize },
        { BinaryData::reel_png, BinaryData::reel_pngSize },
        { BinaryData::reel_strip_png, BinaryData::reel_strip_pngSize },
    } };

    const auto& asset = assets[static_cast<size_t> (slot)];
    if (asset.second <= 0)
        return {};
    return juce::ImageFileFormat::loadFrom (asset.first, static_cast<size_t> (asset.second));
}

// Decodes on the calling thread and returns after the last slot. The shared loader starts from the
// Undecoded constructor instead and fills the slots itself.
Skin::Skin()
{
    for (int i = 0; i < numSlots; ++i)
        slots[static_cast<size_t> (i)] = decode (static_cast<Slot> (i));
}

Skin::Skin (Undecoded) {}

bool Skin::drawKnobFrame (juce::Graphics& g, bool big, juce::Point<float> centre, float radius, float value) const
{
    const auto& strip = slots[big ? knobBigStripSlot : knobSmallStripSlot];
    if (! strip.isValid())
        return false;

    const int f = strip.getWidth() / 16;
    // NaN would pass through the clamp and has no defined conversion to int, so it counts as 0. A
    // value of 0.5 gives p = 63.5: frame 63 is drawn, then frame 64 at opacity 0.5. At 1.0 both
    // indices are 127 and nothing is blended.
    const float p = (std::isnan (value) ? 0.0f : juce::jlimit (0.0f, 1.0f, value)) * 127.0f;
    const int i = static_cast<int> (p);
    const int i0 = std::min (i, 127);
    const int i1 = std::min (i, 126) + 1;

    const int x = static_cast<int> (centre.x - radius);
    const int y = static_cast<int> (centre.y - radius);
    const int s = static_cast<int> (2.0f * radius);

    // Sixteen frames stand in a row, so frame 63 is at column 15 of row 3.
    const auto drawFrame = [&] (int k) { g.drawImage (strip, x, y, s, s, f * (k % 16), f * (k / 16), f, f); };

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (1.0f);
    drawFrame (i0);

    // Between two frames the next one is blended in, so a slow turn does not step.
    if (i1 != i0 && p - static_cast<float> (i0) > 0.02f)
    {
        g.setOpacity (p - static_cast<float> (i0));
        drawFrame (i1);
    }

    g.setOpacity (1.0f);
    return true;
}

int Skin::reelFrameIndex (float angle)
{
    // 120 frames span the 240 degrees after which the three-spoke reel looks the same again.
    const float t = angle / 4.1887903f;
    if (! std::isfinite (t))
        return 0;
    // Taking floor off keeps the fraction positive for backward turns: -60 degrees is t = -0.25,
    // fraction 0.75, frame 90. The modulo catches rounding up at the end, where an angle of 4.18
    // gives 119.75, rounds to 120 and becomes frame 0.
    return static_cast<int> (std::lround (120.0f * (t - std::floor (t)))) % 120;
}

juce::Image Skin::reelFrameAt (int frame, int width, int height) const
{
    const auto& strip = slots[reelStripSlot];
    if (! strip.isValid() || width <= 0 || height <= 0)
        return {};

    const int fw = strip.getWidth() / 16;
    const int fh = strip.getHeight() / 8;
    const int k = juce::jlimit (0, 119, frame);
    const juce::Rectangle<int> source (fw * (k % 16), fh * (k / 16), fw, fh);
    // A clipped image refers to the strip's own pixels, so this size needs neither a copy nor the
    // cache.
    if (width == fw && height == fh)
        return strip.getClippedImage (source);

    // The cached frames belong to one strip and one size. When either differs they are dropped
    // together, and each is resampled again on its first request.
    if (reelFrames.strip != strip.getPixelData() || reelFrames.width != width || reelFrames.height != height)
    {
        reelFrames.strip = strip.getPixelData();
        reelFrames.width = width;
        reelFrames.height = height;
        reelFrames.frames.assign (120, {});
    }

    auto& scaled = reelFrames.frames[static_cast<size_t> (k)];
    if (! scaled.isValid())
    {
        scaled = juce::Image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (scaled);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (strip, 0, 0, width, height, source.getX(), source.getY(), fw, fh);
    }
    return scaled;
}

size_t Skin::reelFrameCacheSize() const
{
    // Counts 4 bytes per ARGB pixel: one cached frame of 200 x 100 adds 80,000. Frames served
    // straight from the strip are not in the cache and add nothing.
    size_t bytes = 0;
    for (const auto& frame : reelFrames.frames)
        if (frame.isValid())
            bytes += static_cast<size_t> (frame.getWidth()) * static_cast<size_t> (frame.getHeight()) * 4u;
    return bytes;
}

void Skin::drawControl (juce::Graphics& g, const juce::Component& component, bool on) const
{
    const auto& photo = slots[on ? controlsOnSlot : controlsOffSlot];
    const auto b = component.getBoundsInParent();
    // Pixels per panel unit: a photograph 1152 pixels wide gives 2, so a component at x = 400 is
    // cut from pixel (400 - 392) * 2 = 16. The component's position in its parent must therefore
    // be in panel units from the panel's origin.
    const float sc = static_cast<float> (photo.getWidth()) / controlAreaWidth;

    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (photo, 0, 0, component.getWidth(), component.getHeight(),
                 juce::roundToInt (static_cast<float> (b.getX() - controlAreaX) * sc),
                 juce::roundToInt (static_cast<float> (b.getY() - controlAreaY) * sc),
                 juce::roundToInt (static_cast<float> (b.getWidth()) * sc),
                 juce::roundToInt (static_cast<float> (b.getHeight()) * sc));
}

//==============================================================================
namespace
{
// Decodes the shared skin on a thread of its own. Decoding starts half a second after the first
// processor appears, on the message thread's timer, so that a host which only scans or renders never
// pays for it, and at once when an editor asks for the images. When the last processor goes, an unfinished decoding stops
// after the image in hand and the thread is joined there rather than when the library unloads.
class SkinLoader
{
public:
    ~SkinLoader()
    {
        // The timer goes first so that it cannot start another worker, and the worker is joined
        // because destroying a joinable std::thread ends the process.
        delay.stopTimer();
        stop();
    }

    // The first processor starts a timer on the message thread: a host that keeps it starts the
    // decoding, one that scans, renders or tests it without a message loop starts no thread at all.
    void addUser()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            // The count rises even when this returns early, so each addUser is matched by one
            // removeUser.
            if (users++ > 0 || ready.load (std::memory_order_relaxed) || running)
                return;
        }
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            delay.startTimer (startDelayMilliseconds);
    }

    void removeUser()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (--users > 0)
                return;
        }
        delay.stopTimer();
        stop();
    }

    Skin& get()
    {
        // The acquire pairs with the release in decodeAll: a caller that sees the flag set also
        // sees the finished slots, without taking the lock.
        if (! ready.load (std::memory_order_acquire))
        {
            std::unique_lock<std::mutex> guard (lock);
            startLocked (true);
            // Waiting gives up the lock, which the worker needs to store its images. The condition
            // also covers spurious wake-ups.
            finished.wait (guard, [this] { return ready.load (std::memory_order_relaxed); });
        }
        return skin;
    }

    void hurry()
    {
        const std::lock_guard<std::mutex> guard (lock);
        startLocked (true);
    }

    const Skin* getIfReady() { return ready.load (std::memory_order_acquire) ? &skin : nullptr; }

private:
    struct Delay : public juce::Timer
    {
        explicit Delay (SkinLoader& owner) : loader (owner) {}

        void timerCallback() override
        {
            // Makes the timer fire once per start.
            stopTimer();
            loader.startForUsers();
        }

        SkinLoader& loader;
    };

    void startForUsers()
    {
        const std::lock_guard<std::mutex> guard (lock);
        // The last user may have gone since the timer was started.
        if (users > 0)
            startLocked (false);
    }

    // A decoder that ran to the end or was stopped is joined before another starts.
    void startLocked (bool now)
    {
        // Once set, urgent stays set, and decodeAll then ignores a cancellation: someone may be
        // waiting in get() for the last image.
        urgent = urgent || now;
        if (ready.load (std::memory_order_relaxed) || running)
            return;
        // Joining under the lock cannot deadlock here: running is false, so the old worker has
        // already made its last use of the lock.
        if (worker.joinable())
            worker.join();
        running = true;
        cancelled = false;
        worker = std::thread ([this] { decodeAll(); });
    }

    void stop()
    {
        // The thread is moved out under the lock but joined outside it, since the worker must take
        // the lock to notice the cancellation or to store an image.
        std::thread finishing;
        {
            const std::lock_guard<std::mutex> guard (lock);
            cancelled = true;
            finishing = std::move (worker);
        }
        if (finishing.joinable())
            finishing.join();
    }

    void decodeAll()
    {
        for (int i = 0; i < Skin::numSlots; ++i)
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                if (cancelled && ! urgent)
                {
                    running = false;
                    return;
                }
                // Lets a restarted decoder resume: if the last one was stopped after three images,
                // this one skips slots 0 to 2. A slot that failed to decode is marked too and not
                // tried again.
                if (decoded[static_cast<size_t> (i)])
                    continue;
            }
            // Decoding, the slow part, runs without the lock, so users can come and go meanwhile.
            auto image = Skin::decode (static_cast<Skin::Slot> (i));
            const std::lock_guard<std::mutex> guard (lock);
            skin.slots[static_cast<size_t> (i)] = std::move (image);
            decoded[static_cast<size_t> (i)] = true;
        }

        const std::lock_guard<std::mutex> guard (lock);
        running = false;
        ready.store (true, std::memory_order_release);
        finished.notify_all();
    }

    static constexpr int startDelayMilliseconds = 500;

    Skin skin { Skin::Undecoded {} };
    std::array<bool, Skin::numSlots> decoded {};
    std::atomic<bool> ready { false };

    std::mutex lock;
    std::condition_variable finished;
    std::thread worker;
    Delay delay { *this };
    int users = 0;
    bool running = false;
    bool urgent = false;
    bool cancelled = false;
};

SkinLoader& loader()
{
    static SkinLoader shared;
    return shared;
}
} // namespace

SkinUser::SkinUser()
{
    loader().addUser();
}

SkinUser::~SkinUser()
{
    loader().removeUser();
}

Skin& skin()
{
    return loader().get();
}

void hurrySkin()
{
    loader().hurry();
}

const Skin* decodedSkin()
{
    return loader().getIfReady();
}

const Skin& drawingSkin()
{
    // The answer can change from one call to the next, so a painter takes the reference once and
    // uses it throughout its paint.
    if (const auto* decoded = decodedSkin())
        return *decoded;
    static const Skin undecoded { Skin::Undecoded {} };
    return undecoded;
}
} // namespace twgui
