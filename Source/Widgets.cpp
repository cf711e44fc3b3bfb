/*
 * Draws the front panel of a tape machine with JUCE: knobs, level meters, lamps, switches, turning
 * reels and the printed faceplate. The widgets ask drawingSkin() at paint time and get an empty
 * skin until a shared background thread has decoded the photographs, so they choose between
 * pictures and vector drawing by isPhotographic(). A live SkinUser starts that decoding after a
 * delay, while skin() and hurrySkin() start it at once. Costly artwork is kept in layers and
 * per-reel images: TapeDeck::advance() records what a turn changed and paint() later refreshes
 * just those parts. The photographs are laid out in panel coordinates, so a widget finds its piece
 * of the picture from its own position.
 */
#include "Widgets.h"

#include "BinaryData.h"
#include "JuceCompat.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <optional>
#include <mutex>
#include <thread>

namespace twgui
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// A point at distance d along angle a (radians clockwise from 12 o'clock), y growing downwards.
juce::Point<float> polar (float cx, float cy, float d, float a)
{
    // An angle of 0 gives (cx, cy - d) and pi / 2 gives (cx + d, cy). JUCE measures rotary sliders
    // and centred arcs the same way, so their angles go in here unconverted.
    return { cx + d * std::sin (a), cy - d * std::cos (a) };
}

juce::ColourGradient linear (juce::Colour c1, float x1, float y1, juce::Colour c2, float x2, float y2)
{
    return juce::ColourGradient (c1, x1, y1, c2, x2, y2, false);
}

juce::ColourGradient radial (juce::Colour c1, float x1, float y1, juce::Colour c2, float x2, float y2)
{
    return juce::ColourGradient (c1, x1, y1, c2, x2, y2, true);
}

void fillCircle (juce::Graphics& g, float cx, float cy, float r)
{
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
}

void strokeCircle (juce::Graphics& g, float cx, float cy, float r, float thickness)
{
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, thickness);
}

void drawLine (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, float thickness)
{
    g.drawLine ({ a, b }, thickness);
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification j)
{
    // The last argument turns off JUCE's ellipsis for text wider than the area; text that may not
    // fit goes through drawFittedText instead.
    g.drawText (text, area, j, false);
}

// Sets one line of text in the area with the current font; a text too wide for the area less the
// margins is set smaller until it fits, as the panel's printing is.
void drawFittedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification j,
                     float margin)
{
    const auto font = g.getCurrentFont();
    // For example, an area 104 wide with a margin of 5 leaves a room of 94, and a text measured at
    // 188 is then set at half the font's height. The test for a positive room keeps a margin that
    // eats the whole area from producing a zero or negative font height.
    const float room = area.getWidth() - 2.0f * margin;
    const float width = juce_compat::stringWidth (font, text);
    if (room > 0.0f && width > room)
        g.setFont (font.withHeight (font.getHeight() * room / width));
    drawText (g, text, area, j);
    // The font found on entry is put back, so a shrunken line does not change the size of text
    // drawn after it.
    g.setFont (font);
}

// Every knob sweeps 270 degrees, from 7:30 to 4:30.
constexpr float knobStartAngle = 3.926991f;  // 5pi/4
constexpr float knobEndAngle = 8.63938f;     // 11pi/4

// The big knobs' scale: ticks out to this fraction of the knob's size, labels of this height
// centred at least this far out, and always this much clear of the ticks.
constexpr float knobTickOuter = 0.385f;
constexpr float knobLabelRadius = 0.455f;
constexpr float knobLabelHeight = 10.5f;
constexpr float knobLabelGap = 2.0f;
constexpr float knobLabelInk = 0.33f;  // half the height of digits and signs, per unit of font height

// How far a big knob's value box is raised into the space below its knob.
constexpr int bigKnobValueRaise = 4;

// The control-area photographs start at this panel point.
constexpr int controlAreaX = 392;
constexpr int controlAreaY = 212;
constexpr float controlAreaWidth = 576.0f;
} // namespace

//==============================================================================
juce::Font font (float height, bool bold)
{
    return juce_compat::makeFontOrStandIn ("Avenir Next Condensed", height, bold ? juce::Font::bold : juce::Font::plain);
}

//==============================================================================
juce::Image Skin::decode (Slot slot)
{
    // The table is indexed by slot number, so its rows have to stand in the order of the Slot
    // enumerators, and a new slot needs its row at the same position. Built on each call, it holds
    // just pointers and sizes; the image data itself is not copied.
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
    // An asset without data gives a null image. Callers test isValid() and fall back to another
    // way of drawing, so a missing filmstrip is not an error.
    if (asset.second <= 0)
        return {};
    return juce::ImageFileFormat::loadFrom (asset.first, static_cast<size_t> (asset.second));
}

// Decodes the whole set on the calling thread before returning. The shared skin does not use this
// constructor: SkinLoader starts from the undecoded one and fills the slots from its worker.
Skin::Skin()
{
    for (int i = 0; i < numSlots; ++i)
        slots[static_cast<size_t> (i)] = decode (static_cast<Slot> (i));
}

// Leaves the slots at their default, which lets SkinLoader fill them one at a time and gives
// drawingSkin() something to return before the photographs are ready.
Skin::Skin (Undecoded) {}

// Draws the knob from a filmstrip of 128 frames laid out 16 to a row, with value 0 on frame 0 and
// value 1 on frame 127. Returns false, with nothing drawn, when the strip is missing, and the
// caller then turns a single picture instead.
bool Skin::drawKnobFrame (juce::Graphics& g, bool big, juce::Point<float> centre, float radius, float value) const
{
    const auto& strip = slots[big ? knobBigStripSlot : knobSmallStripSlot];
    if (! strip.isValid())
        return false;

    const int f = strip.getWidth() / 16;
    // NaN is caught before the limit because it would pass through the comparisons and make the
    // conversion to int undefined. A value of 0.5 gives p = 63.5, so frame 63 (column 15, row 3)
    // is drawn and frame 64 is laid over it at half opacity.
    const float p = (std::isnan (value) ? 0.0f : juce::jlimit (0.0f, 1.0f, value)) * 127.0f;
    const int i = static_cast<int> (p);
    const int i0 = std::min (i, 127);
    // At the top of the range i is 127 and both indices become 127, so no frame beyond the strip
    // is read and the blend below is skipped.
    const int i1 = std::min (i, 126) + 1;

    const int x = static_cast<int> (centre.x - radius);
    const int y = static_cast<int> (centre.y - radius);
    const int s = static_cast<int> (2.0f * radius);

    const auto drawFrame = [&] (int k) { g.drawImage (strip, x, y, s, s, f * (k % 16), f * (k / 16), f, f); };

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (1.0f);
    drawFrame (i0);

    // Between two frames the next one is blended in, so a slow turn does not step.
    if (i1 != i0 && p - static_cast<float> (i0) > 0.02f)
    {
        // The fraction of p is the opacity of the next frame. Fractions up to 0.02 skip this
        // second draw, since so faint a layer would cost a full image draw for next to no change.
        g.setOpacity (p - static_cast<float> (i0));
        drawFrame (i1);
    }

    // The opacity is put back to full so that what the caller draws next is not faded.
    g.setOpacity (1.0f);
    return true;
}

int Skin::reelFrameIndex (float angle)
{
    // 120 frames span the 240 degrees after which the three-spoke reel looks the same again.
    const float t = angle / 4.1887903f;
    // An infinite or NaN angle has no fraction to take, and converting it to an integer would give
    // no usable frame, so the reel rests on frame 0.
    if (! std::isfinite (t))
        return 0;
    // Taking away the floor maps negative angles into the same range as positive ones: a turn of
    // -60 degrees gives t = -0.25, a fraction of 0.75 and frame 90. Rounding can reach 120 just
    // before a full period, and the remainder turns that into frame 0.
    return static_cast<int> (std::lround (120.0f * (t - std::floor (t)))) % 120;
}

// Draws one frame straight from the strip, scaled to 280 by 88 units. The strip has 16 columns and
// 8 rows, of which 120 frames fill seven and a half; frame 30, for instance, lies in column 14 of
// row 1. The picture covers just the band from 52 to 140 units below the hub.
bool Skin::drawReelFrame (juce::Graphics& g, juce::Point<float> hub, float angle) const
{
    const auto& strip = slots[reelStripSlot];
    if (! strip.isValid())
        return false;

    const int fw = strip.getWidth() / 16;
    const int fh = strip.getHeight() / 8;
    const int k = reelFrameIndex (angle);

    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (strip, static_cast<int> (hub.x - 140.0f), static_cast<int> (hub.y + 52.0f), 280, 88,
                 fw * (k % 16), fh * (k / 16), fw, fh);
    return true;
}

// Returns one frame at the requested pixel size, or a null image when there is no strip or a side
// is not positive. Frame numbers outside 0 to 119 are limited rather than wrapped. The returned
// image shares its pixels with the strip or with the cache, so callers must treat it as read-only.
juce::Image Skin::reelFrameAt (int frame, int width, int height) const
{
    const auto& strip = slots[reelStripSlot];
    if (! strip.isValid() || width <= 0 || height <= 0)
        return {};

    const int fw = strip.getWidth() / 16;
    const int fh = strip.getHeight() / 8;
    const int k = juce::jlimit (0, 119, frame);
    const juce::Rectangle<int> source (fw * (k % 16), fh * (k / 16), fw, fh);
    // At the strip's own frame size a view into the strip does, with no pixels copied and nothing
    // added to the cache.
    if (width == fw && height == fh)
        return strip.getClippedImage (source);

    // The cache holds frames of one strip at one size. A change of any of the three drops the
    // whole set, so callers that alternate between two sizes would rescale on each call.
    if (reelFrames.strip != strip.getPixelData() || reelFrames.width != width || reelFrames.height != height)
    {
        reelFrames.strip = strip.getPixelData();
        reelFrames.width = width;
        reelFrames.height = height;
        reelFrames.frames.assign (120, {});
    }

    // Frames are scaled when first asked for, so a still reel costs one image and a reel that has
    // gone through its period costs up to 120.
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

// Counts four bytes a pixel because the cached frames are created as ARGB. Frames returned as
// views into the strip never enter the cache and add nothing here.
size_t Skin::reelFrameCacheSize() const
{
    size_t bytes = 0;
    for (const auto& frame : reelFrames.frames)
        if (frame.isValid())
            bytes += static_cast<size_t> (frame.getWidth()) * static_cast<size_t> (frame.getHeight()) * 4u;
    return bytes;
}

// Copies the component's own rectangle out of the lit or unlit photograph of the control area. The
// position comes from getBoundsInParent(), so the parent has to use panel coordinates; inside a
// nested container the wrong piece of the picture would be cut out.
void Skin::drawControl (juce::Graphics& g, const juce::Component& component, bool on) const
{
    const auto& photo = slots[on ? controlsOnSlot : controlsOffSlot];
    const auto b = component.getBoundsInParent();
    // Photograph pixels per panel unit. With a photograph 1152 pixels wide the factor is 2, and a
    // control at (400, 220) sized 10 by 10 is taken from pixel (16, 16) at 20 by 20, since the
    // area starts at (392, 212).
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
// Decodes the shared skin on a thread of its own. Decoding starts a moment after the first
// processor appears, so that a host which only scans or renders never pays for it, and at once
// when an editor asks for the images. When the last processor goes, an unfinished decoding stops
// after the image in hand and the thread is joined there rather than when the library unloads.
class SkinLoader
{
public:
    // The shared loader is a static object, so this runs at exit or when the library unloads.
    // After the last removeUser() the worker has been joined already and stop() finds nothing to
    // wait for.
    ~SkinLoader() { stop(); }

    void addUser()
    {
        const std::lock_guard<std::mutex> guard (lock);
        ++users;
        // Passing false starts the worker without urgency, so it sits out startDelay first.
        // Further users find it running, or the skin ready, and change nothing but the count.
        startLocked (false);
    }

    void removeUser()
    {
        {
            // The inner block releases the lock before stop() is called. The mutex is not
            // recursive and stop() takes it again, so calling it from inside the block would
            // deadlock.
            const std::lock_guard<std::mutex> guard (lock);
            if (--users > 0)
                return;
        }
        stop();
    }

    // Hands out the finished skin and blocks the calling thread until it is complete. It works
    // without a SkinUser too, since it starts the worker itself.
    Skin& get()
    {
        // This load pairs with the release store at the end of decodeAll(): a thread that sees
        // true also sees the filled slots, so later calls need no lock.
        if (! ready.load (std::memory_order_acquire))
        {
            std::unique_lock<std::mutex> guard (lock);
            // Urgency is set under the same lock that decodeAll() takes before it tests for
            // cancellation. From then on a stop no longer ends the decoding early, so the wait
            // below cannot be left without its notification.
            startLocked (true);
            wake.notify_all();
            // The wait releases the lock while it sleeps, which the worker needs for storing
            // images. A relaxed load is enough in the condition because the lock is held whenever
            // it is tested.
            finished.wait (guard, [this] { return ready.load (std::memory_order_relaxed); });
        }
        return skin;
    }

    // Starts the decoding at once like get(), or cuts short the delay of a waiting worker, but
    // returns without waiting for the result.
    void hurry()
    {
        const std::lock_guard<std::mutex> guard (lock);
        startLocked (true);
        wake.notify_all();
    }

    // Answers without blocking, and gives nullptr until the last slot is filled. A half-filled
    // skin is therefore not visible to painters.
    const Skin* getIfReady()
    {
        return ready.load (std::memory_order_acquire) ? &skin : nullptr;
    }

private:
    // A decoder that ran to the end or was stopped is joined before another starts.
    void startLocked (bool now)
    {
        // Once set, urgent stays set, so a later call with false cannot slow down a decoding that
        // someone asked for at once.
        urgent = urgent || now;
        if (ready.load (std::memory_order_relaxed) || running)
            return;
        // Joining while holding the lock cannot deadlock here: the worker sets running to false
        // during its last locked section and takes the lock no more after it. Assigning to a
        // std::thread that is still joinable would end the program, so this has to come before the
        // new thread is stored.
        if (worker.joinable())
            worker.join();
        running = true;
        cancelled = false;
        worker = std::thread ([this] { decodeAll(); });
    }

    void stop()
    {
        // The handle is moved out under the lock and joined after its release, because the worker
        // has to take that same lock to see the cancellation. The move also leaves the member
        // empty, so a second call has nothing to join.
        std::thread finishing;
        {
            const std::lock_guard<std::mutex> guard (lock);
            cancelled = true;
            finishing = std::move (worker);
        }
        // Ends the start delay early. Without it, closing the last processor within half a second
        // of opening it would wait for the rest of the delay.
        wake.notify_all();
        // The wait lasts for at most the image in hand, unless the decoding was made urgent; then
        // the worker finishes the whole set first.
        if (finishing.joinable())
            finishing.join();
    }

    // Runs on the worker thread and fills the slots in order. The flags in decoded outlive a
    // cancelled run, so the next worker picks up where this one stopped instead of decoding the
    // same pictures again.
    void decodeAll()
    {
        {
            std::unique_lock<std::mutex> guard (lock);
            // The condition is tested before sleeping as well, so urgency or a cancellation set
            // before the thread got this far is not missed.
            wake.wait_for (guard, startDelay, [this] { return urgent || cancelled; });
        }

        for (int i = 0; i < Skin::numSlots; ++i)
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                // Urgency outranks cancellation, because a thread may be blocked in get() until
                // the whole set is done. Setting running to false under the lock tells
                // startLocked() that a new worker may be started.
                if (cancelled && ! urgent)
                {
                    running = false;
                    return;
                }
                if (decoded[static_cast<size_t> (i)])
                    continue;
            }
            // The slow decoding runs without the lock, so addUser(), hurry() and stop() do not
            // have to wait for an image. The lock is taken again just to store the result and its
            // flag together.
            auto image = Skin::decode (static_cast<Skin::Slot> (i));
            const std::lock_guard<std::mutex> guard (lock);
            skin.slots[static_cast<size_t> (i)] = std::move (image);
            decoded[static_cast<size_t> (i)] = true;
        }

        // The flag is set while the lock is held, so a thread in get() cannot test its condition,
        // miss this notification and then sleep for good.
        const std::lock_guard<std::mutex> guard (lock);
        running = false;
        ready.store (true, std::memory_order_release);
        finished.notify_all();
    }

    static constexpr std::chrono::milliseconds startDelay { 500 };

    Skin skin { Skin::Undecoded {} };
    // Marks the slots already tried. It is kept apart from the images because an empty asset gives
    // a null image, which must still count as done.
    std::array<bool, Skin::numSlots> decoded {};
    std::atomic<bool> ready { false };

    std::mutex lock;
    std::condition_variable wake, finished;
    std::thread worker;
    // Live SkinUser objects; the worker is stopped when this falls back to zero.
    int users = 0;
    bool running = false;
    bool urgent = false;
    bool cancelled = false;
};

SkinLoader& loader()
{
    // Built on first use, with an initialisation that C++ makes thread-safe, and shared by the
    // whole library. Creating it starts no thread; that waits for the first user or request.
    static SkinLoader shared;
    return shared;
}
} // namespace

// The object's lifetime is the registration: the constructor counts one user in and the destructor
// counts it out. Destroying the last one can block for a moment while the worker is joined.
SkinUser::SkinUser()
{
    loader().addUser();
}

SkinUser::~SkinUser()
{
    loader().removeUser();
}

// Blocks until the photographs are decoded. Painters use drawingSkin() instead, which returns at
// once.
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

// Gives painters a skin to draw from without waiting. The answer changes from the empty skin to
// the shared one when decoding ends, so a caller should ask again at each paint and not keep the
// reference.
const Skin& drawingSkin()
{
    if (const auto* decoded = decodedSkin())
        return *decoded;
    static const Skin undecoded { Skin::Undecoded {} };
    return undecoded;
}

//==============================================================================
void styleKnob (juce::Slider& slider, KnobStyle style, const juce::StringArray& scale)
{
    const bool big = style == KnobStyle::big;

    // The properties go first: setting the text box style builds the value box at once, and the
    // look-and-feel picks its font from the "knob" property.
    slider.getProperties().set ("knob", big ? "big" : "small");
    // The labels travel as one comma-separated string, which drawBigKnobVector() splits again, so
    // a label must not contain a comma itself.
    slider.getProperties().set ("scale", scale.joinIntoString (","));

    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The last argument stops a drag at the ends of the 270 degree sweep instead of letting it
    // jump from maximum to minimum.
    slider.setRotaryParameters (knobStartAngle, knobEndAngle, true);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, big ? 70 : 50, big ? 14 : 16);
    // The number is the drag distance in pixels for the full range, so the big knobs move more
    // finely than the small ones.
    slider.setMouseDragSensitivity (big ? 260 : 200);
}

namespace
{
bool isBigKnob (const juce::Slider& slider)
{
    // A slider that never went through styleKnob() lacks the property, which reads as an empty
    // string, and so counts as a small knob.
    return slider.getProperties()["knob"].toString() == "big";
}

} // namespace

// Finds how far from the knob's centre a label has to sit to stay clear of the ticks. With size
// 100, a label 16 wide at 3 o'clock reaches 8 inwards and is put at 38.5 + 2 + 8 = 48.5. At 12
// o'clock a label of height 10.5 reaches about 3.5, and the minimum of 45.5 applies.
float knobLabelDistance (float size, float angle, float textWidth, float textHeight)
{
    // How far the label's box reaches towards the knob's centre along the label's direction: half
    // its width across, and half its ink (about a third of the font height) along it.
    const float reach = 0.5f * textWidth * std::abs (std::sin (angle)) + knobLabelInk * textHeight * std::abs (std::cos (angle));
    return std::max (knobLabelRadius * size, knobTickOuter * size + knobLabelGap + reach);
}

namespace
{
void drawBigKnobVector (juce::Graphics& g, const juce::Slider& slider, float cx, float cy, float size,
                        float angle, float startAngle, float endAngle)
{
    // Scale ticks, every fifth one major.
    for (int i = 0; i <= 20; ++i)
    {
        const bool major = i % 5 == 0;
        const float a = startAngle + static_cast<float> (i) * (endAngle - startAngle) / 20.0f;
        g.setColour (colours::label.withAlpha (major ? 0.95f : 0.6f));
        drawLine (g, polar (cx, cy, 0.32f * size, a), polar (cx, cy, (major ? knobTickOuter : 0.36f) * size, a),
                  major ? 1.4f : 1.0f);
    }

    const auto scaleText = slider.getProperties()["scale"].toString();
    if (scaleText.isNotEmpty())
    {
        const auto labels = juce::StringArray::fromTokens (scaleText, ",", "");
        const int n = labels.size();
        g.setColour (colours::label);
        const auto labelFont = font (knobLabelHeight, false);
        g.setFont (labelFont);
        const auto angleOf = [&] (int j) {
            // The labels are spread evenly from end to end, so 11 of them lie 27 degrees apart on
            // the usual sweep. The lower limit of 1 avoids a division by zero when there is a
            // single label, which then sits at the start angle.
            return startAngle + static_cast<float> (j) * (endAngle - startAngle) / static_cast<float> (std::max (n - 1, 1));
        };
        for (int j = 0; j < n; ++j)
        {
            // A label and its mirror image across the vertical sit at the same distance.
            const int mirror = n - 1 - j;
            // Taking the larger distance of the pair keeps the scale symmetrical when the two
            // labels differ in width, as a signed number and its unsigned partner do.
            const float distance = std::max (
                knobLabelDistance (size, angleOf (j), juce_compat::stringWidth (labelFont, labels[j]), knobLabelHeight),
                knobLabelDistance (size, angleOf (mirror), juce_compat::stringWidth (labelFont, labels[mirror]),
                                   knobLabelHeight));
            const auto p = polar (cx, cy, distance, angleOf (j));
            drawText (g, labels[j], { p.x - 14.0f, p.y - 5.5f, 28.0f, 11.0f }, juce::Justification::centred);
        }
    }

    // The vector knob's radius, a quarter of its size, is the same as drawRotarySlider() uses for
    // the photograph, so the knob does not change size when the skin arrives.
    const float k = 0.25f * size;

    g.setColour (juce::Colours::black.withAlpha (0.55f));
    fillCircle (g, cx + 1.5f, cy + 3.0f, 1.08f * k);

    g.setGradientFill (radial (juce::Colour (0xff3e3e3e), cx - 0.5f * k, cy - 0.8f * k,
                               juce::Colour (0xff050505), cx + 0.6f * k, cy + k));
    fillCircle (g, cx, cy, k);

    g.setColour (juce::Colours::white.withAlpha (0.07f));
    for (int j = 0; j < 32; ++j)
    {
        const float a = static_cast<float> (j) * twoPi / 32.0f;
        drawLine (g, polar (cx, cy, 0.82f * k, a), polar (cx, cy, 0.98f * k, a), 1.0f);
    }

    const float r = 0.74f * k;
    g.setGradientFill (linear (juce::Colour (0xff313131), cx, cy - r, juce::Colour (0xff101010), cx, cy + r));
    fillCircle (g, cx, cy, r);
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    strokeCircle (g, cx, cy, r, 1.0f);

    g.setColour (juce::Colours::white.withAlpha (0.92f));
    drawLine (g, polar (cx, cy, 0.15f * k, angle), polar (cx, cy, 0.97f * k, angle), 2.2f);
    const float side = 0.24f * k;
    const auto marker = polar (cx, cy, 0.62f * k, angle);
    juce::Path square;
    // The square is built around the origin, turned there and then moved to its place on the
    // pointer, so it faces along the pointer. Moving it first would swing it around the
    // component's corner.
    square.addRectangle (-0.5f * side, -0.5f * side, side, side);
    g.fillPath (square, juce::AffineTransform::rotation (angle).translated (marker.x, marker.y));
}

void drawSmallKnobVector (juce::Graphics& g, float cx, float cy, float size, float angle)
{
    // The skirt radius is the same 0.36 of the size that drawRotarySlider() gives the small
    // photographic knob; the cap p is 78 percent of it.
    const float j = 0.36f * size;
    const float p = 0.78f * j;

    g.setColour (juce::Colours::black.withAlpha (0.5f));
    fillCircle (g, cx + 1.0f, cy + 2.5f, j);

    g.setGradientFill (linear (juce::Colour (0xffececec), cx - j, cy - j, juce::Colour (0xff6b6e72), cx + j, cy + j));
    fillCircle (g, cx, cy, j);

    for (int i = 0; i < 40; ++i)
    {
        const float a = static_cast<float> (i) * twoPi / 40.0f;
        g.setColour (i % 2 == 1 ? juce::Colours::white.withAlpha (0.3f) : juce::Colours::black.withAlpha (0.25f));
        drawLine (g, polar (cx, cy, 0.84f * j, a), polar (cx, cy, j, a), 1.0f);
    }

    g.setGradientFill (radial (juce::Colours::white, cx - 0.4f * p, cy - 0.5f * p,
                               juce::Colour (0xff989ba0), cx + 0.6f * p, cy + 0.9f * p));
    fillCircle (g, cx, cy, p);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    strokeCircle (g, cx, cy, p, 0.8f);

    g.setColour (juce::Colours::white.withAlpha (0.18f));
    // Starts at 0.3 p and adds 0.22 p at a time, which gives four fine rings at 0.3, 0.52, 0.74
    // and 0.96 of the cap's radius. With a size of zero the condition fails at once, so the
    // growing radius cannot loop for ever.
    for (float r = 0.3f * p; r < p; r += 0.22f * p)
        strokeCircle (g, cx, cy, r, 0.5f);

    g.setColour (juce::Colour (0xff1d1d1d));
    drawLine (g, polar (cx, cy, 0.1f * p, angle), polar (cx, cy, 0.95f * j, angle), 2.0f);
}
} // namespace

TapeLookAndFeel::TapeLookAndFeel()
{
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffc9c6bf));
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxHighlightColourId, colours::speedLow);
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff151515));
    setColour (juce::TextEditor::textColourId, colours::label);
    setColour (juce::TextEditor::focusedOutlineColourId, colours::speedLow);
    setColour (juce::TooltipWindow::backgroundColourId, juce::Colour (0xf0161617));
    setColour (juce::TooltipWindow::textColourId, colours::label);
    setColour (juce::TooltipWindow::outlineColourId, juce::Colour (0xff4a4a4a));
}

TapeLookAndFeel::~TapeLookAndFeel() = default;

juce::Label* TapeLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base class builds the label and the slider takes ownership of it; here it is merely
    // restyled. The knob's kind is read from its property, which styleKnob() therefore sets before
    // the text box.
    auto* box = juce::LookAndFeel_V4::createSliderTextBox (slider);
    box->setFont (font (isBigKnob (slider) ? 12.5f : 12.0f, false));
    box->setJustificationType (juce::Justification::centred);
    // A minimum scale of 1 keeps JUCE from squeezing long values sideways.
    box->setMinimumHorizontalScale (1.0f);
    return box;
}

juce::Slider::SliderLayout TapeLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    auto layout = juce::LookAndFeel_V4::getSliderLayout (slider);

    // A big knob's value sits a little into the empty space under the knob, clear of the panel's
    // lower edge below the OUTPUT knob; the knob keeps the square it had.
    if (isBigKnob (slider))
        layout.textBoxBounds.translate (0, -bigKnobValueRaise);
    return layout;
}

void TapeLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    // Three grooves cut into the corner of the cheek, in the wood's own dark and light.
    const float fw = static_cast<float> (w), fh = static_cast<float> (h);
    const float lit = isMouseOver || isMouseDragging ? 0.5f : 0.3f;
    // Each groove runs from the bottom edge to the right edge. In a corner 16 units square, 0.5
    // gives a line from (8, 16) to (16, 8), with its light twin one unit further to the lower
    // right.
    for (const float t : { 0.25f, 0.5f, 0.75f })
    {
        g.setColour (juce::Colour (0xff1e0e06).withAlpha (0.7f));
        g.drawLine (fw * t, fh, fw, fh * t, 1.0f);
        g.setColour (juce::Colour (0xffc07a45).withAlpha (lit));
        g.drawLine (fw * t + 1.0f, fh, fw, fh * t + 1.0f, 1.0f);
    }
}

void TapeLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                        float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // The slider position runs from 0 to 1 over the sweep. For the usual angles a position of 0.5
    // gives 3.927 + 0.5 * 4.712 = 6.283, a full turn, which points straight up.
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const float cx = static_cast<float> (x) + static_cast<float> (width) / 2.0f;
    const float cy = static_cast<float> (y) + static_cast<float> (height) / 2.0f;
    const float size = static_cast<float> (std::min (width, height));
    const auto& images = drawingSkin();
    const bool big = isBigKnob (slider);

    if (images.isPhotographic())
    {
        const float r = (big ? 0.25f : 0.36f) * size;
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        fillCircle (g, cx + 1.5f, cy + 3.0f, r);

        // The filmstrip is preferred because its frames can carry lighting that stays put while
        // the knob turns. Without a strip the single picture is turned below, and without that the
        // shadow alone remains.
        if (images.drawKnobFrame (g, big, { cx, cy }, r, sliderPos))
            return;

        const auto& picture = images.slots[big ? Skin::knobBigSlot : Skin::knobSmallSlot];
        if (! picture.isValid())
            return;

        // Half the width serves for both axes, so the picture has to be square with the knob at
        // its centre. It is moved to the origin, scaled, turned and then placed: a picture 200
        // pixels wide with r = 25 is scaled by 0.25.
        const float half = static_cast<float> (picture.getWidth()) / 2.0f;
        g.setOpacity (1.0f);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (picture, juce::AffineTransform::translation (-half, -half)
                                             .scaled (r / half)
                                             .rotated (angle)
                                             .translated (cx, cy));
        return;
    }

    if (big)
        drawBigKnobVector (g, slider, cx, cy, size, angle, rotaryStartAngle, rotaryEndAngle);
    else
        drawSmallKnobVector (g, cx, cy, size, angle);
}

//==============================================================================
ChoiceButtonsAttachment::ChoiceButtonsAttachment (juce::RangedAudioParameter& parameter,
                                                  std::vector<juce::Button*> buttonsToUse)
    : buttons (std::move (buttonsToUse)),
      attachment (parameter, [this] (float value) { update (static_cast<int> (std::nearbyint (value))); }, nullptr)
{
    // The pointers are not tested and must not be null. The callbacks stored in the buttons
    // capture this object, so it has to live for as long as they can be clicked.
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        // A click does not change the button's own state. It sets the parameter, and the
        // parameter's update lights the matching button, so automation and clicks take the same
        // path.
        buttons[i]->setClickingTogglesState (false);
        // The button's place in the vector is the parameter value in its own range, not a
        // normalised one: the third button sets 2. Begin and end of the gesture are sent along
        // with the value, so the host records one complete change.
        buttons[i]->onClick = [this, i] { attachment.setValueAsCompleteGesture (static_cast<float> (i)); };
    }

    // Comes last, when the buttons are in place, and lights the one that matches the parameter's
    // present value.
    attachment.sendInitialUpdate();
}

ChoiceButtonsAttachment::~ChoiceButtonsAttachment() = default;

void ChoiceButtonsAttachment::update (int index)
{
    // Switches on the button at the index and the others off; an index beyond the list leaves them
    // all off. No notification is sent, since this follows a change of the parameter and must not
    // cause another.
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setToggleState (static_cast<int> (i) == index, juce::dontSendNotification);
}

//==============================================================================
namespace
{
// Face, pivot and radius of a meter of the given local bounds; the pivot lies below the face.
struct MeterGeometry
{
    // For bounds of 200 by 114 the face is 184 by 100 at (8, 7), the pivot lies at (100, 169), 62
    // below the face, and the radius is 118. The limits keep the face from getting a negative size
    // in a very small meter.
    explicit MeterGeometry (juce::Rectangle<float> bounds)
        : face (bounds.getX() + 8.0f, bounds.getY() + 7.0f, std::max (bounds.getWidth() - 16.0f, 0.0f),
                std::max (bounds.getHeight() - 14.0f, 0.0f)),
          cx (face.getX() + face.getWidth() / 2.0f),
          cy (face.getY() + 1.62f * face.getHeight()),
          radius (1.18f * face.getHeight())
    {
    }

    juce::Point<float> tip (float needle) const
    {
        // The needle reaches 9 units beyond the scale's arc, so its tip crosses the marks, which
        // are 5 or 7 long.
        return polar (cx, cy, radius + 9.0f, VUMeter::angleForPosition (needle));
    }

    juce::Rectangle<float> face;
    float cx, cy, radius;
};

struct ScaleMark
{
    float db;
    const char* label;
};

// The rows have to rise in level and contain exactly one 0, because scaleLabelAngles() works
// outwards from that row through its neighbours. Labels carry no signs; paintFace() prints a minus
// and a plus at the face's corners instead.
constexpr ScaleMark scaleMarks[] { { -20.0f, "20" }, { -10.0f, "10" }, { -7.0f, "7" }, { -5.0f, "5" },
                                   { -3.0f, "3" },   { -2.0f, "2" },   { -1.0f, "1" },  { 0.0f, "0" },
                                   { 1.0f, "1" },    { 2.0f, "2" },    { 3.0f, "3" } };
// Ties the table to the array size that the class declares, so adding a mark in one place alone
// does not compile.
static_assert (std::size (scaleMarks) == VUMeter::numScaleMarks);

// Labels stand this far beyond the scale's arc, their centres at least this far apart along it: the
// marks from -3 to +1 crowd closer than that, so their labels move apart, away from the 0 mark.
constexpr float scaleLabelOffset = 11.5f;
constexpr float scaleLabelSpacing = 9.0f;

const juce::Colour scaleInk { 0xff2a2118 };
const juce::Colour scaleRed { 0xffc8261b };
const juce::Colour needleInk { 0xff151515 };
} // namespace

VUMeter::VUMeter (const juce::String& captionText) : caption (captionText)
{
    setInterceptsMouseClicks (false, false);
}

VUMeter::~VUMeter() = default;

float VUMeter::positionForDb (float db)
{
    // 1.4125 is the amplitude of +3 dB, the top of the printed scale; 1.06 is the end stop.
    const float p = std::pow (10.0f, db / 20.0f) / 1.4125f;
    return juce::jlimit (0.0f, 1.06f, p);
}

// Returns an angle for the number beside each mark. The angles begin at the marks themselves and
// are then pushed outwards from the 0, which keeps its place; marks that lie far enough apart keep
// theirs too.
std::array<float, VUMeter::numScaleMarks> VUMeter::scaleLabelAngles (float labelRadius)
{
    std::array<float, numScaleMarks> angles {};
    int zero = 0;
    for (int i = 0; i < numScaleMarks; ++i)
    {
        angles[static_cast<size_t> (i)] = angleForPosition (positionForDb (scaleMarks[i].db));
        if (scaleMarks[i].db == 0.0f)
            zero = i;
    }

    // Turns the wanted distance along the arc into an angle. At a label radius of 129.5 the step
    // is 9 / 129.5, about 0.07 radians. A radius of zero or less, as in a meter without a face,
    // gives no step and avoids the division.
    const float step = labelRadius > 0.0f ? scaleLabelSpacing / labelRadius : 0.0f;
    // Going outwards from the zero mark matters: a label is placed against its inner neighbour
    // after that one has been moved, so one push carries on through a crowded group.
    for (int i = zero - 1; i >= 0; --i)
        angles[static_cast<size_t> (i)] = std::min (angles[static_cast<size_t> (i)], angles[static_cast<size_t> (i + 1)] - step);
    for (int i = zero + 1; i < numScaleMarks; ++i)
        angles[static_cast<size_t> (i)] = std::max (angles[static_cast<size_t> (i)], angles[static_cast<size_t> (i - 1)] + step);
    return angles;
}

void VUMeter::setNeedle (float position)
{
    // The position is compared with the one last taken over, not with the last one offered, so a
    // slow drift adds up until it passes the threshold. A NaN fails the comparison and leaves the
    // needle where it is.
    if (std::abs (position - needle) > 0.0005f)
    {
        // The area has to be worked out before the needle moves. Old and new areas are repainted
        // together, the one to erase the needle and the other to draw it.
        const auto before = needleArea (needle);
        needle = position;
        repaint (before.getUnion (needleArea (needle)));
    }
}

juce::Rectangle<int> VUMeter::needleArea (float position) const
{
    // Uses the same geometry as paint(), so the repainted area and the drawn needle cannot drift
    // apart. A change to the needle's shadow or width in paint() has to be followed here.
    const MeterGeometry m (getLocalBounds().toFloat());
    const juce::Point<float> pivot { m.cx, m.cy };
    const auto tip = m.tip (position);
    // The needle, its shadow 2 right and 1.5 down, their widths and anti-aliasing; only the face shows them.
    return juce::Rectangle<float> (pivot, tip)
        .getUnion (juce::Rectangle<float> (pivot, tip).translated (2.0f, 1.5f))
        .expanded (2.0f)
        .getIntersection (m.face)
        .getSmallestIntegerContainer();
}

void VUMeter::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const MeterGeometry m (bounds);
    const auto& face = m.face;
    const float W = face.getWidth();
    const float H = face.getHeight();

    if (drawingSkin().isPhotographic())
    {
        juce::Graphics::ScopedSaveState state (g);
        // In photographic mode the face comes from the picture behind the meter, and just the
        // needle and its shadow are drawn. Clipping at 83 percent of the face's height lets the
        // needle vanish behind the housing seen in the picture.
        g.reduceClipRegion (juce::Rectangle<float> (face.getX(), face.getY(), W, 0.83f * H).toNearestInt());
        const auto tip = m.tip (needle);
        g.setColour (juce::Colours::black.withAlpha (0.18f));
        drawLine (g, { m.cx + 2.0f, m.cy + 1.5f }, tip.translated (2.0f, 1.5f), 1.6f);
        g.setColour (needleInk);
        drawLine (g, { m.cx, m.cy }, tip, 1.3f);
        return;
    }

    // The needle moves between the printed face and the glass; both are painted once per scale.
    faceLayer.draw (g, getLocalBounds(), 0, false, [&] (juce::Graphics& layer) { paintFace (layer); });
    if (face.isEmpty())
        return;

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (face.toNearestInt());
        g.setColour (needleInk);
        drawLine (g, { m.cx, m.cy }, m.tip (needle), 1.3f);
    }

    // This layer comes after the needle so that the dark housing over the lowest 17 percent hides
    // its lower end and the reflection lies over it. The vector face therefore looks cut off at
    // the same height as the photographed one.
    glassLayer.draw (g, face.getSmallestIntegerContainer(), 0, false, [&] (juce::Graphics& layer) {
        layer.reduceClipRegion (face.toNearestInt());
        const float housingTop = face.getY() + 0.83f * H;
        layer.setGradientFill (linear (juce::Colour (0xff3a3a3a), 0.0f, housingTop, juce::Colour (0xff141414), 0.0f,
                                       face.getBottom()));
        layer.fillRect (face.getX(), housingTop, W, 0.17f * H);

        layer.setGradientFill (linear (juce::Colours::white.withAlpha (0.22f), face.getX(), face.getY(),
                                       juce::Colours::white.withAlpha (0.0f), m.cx, face.getY() + 0.5f * H));
        layer.fillRect (face);
    });
}

void VUMeter::paintFace (juce::Graphics& g) const
{
    const auto bounds = getLocalBounds().toFloat();
    const MeterGeometry m (bounds);
    const auto& face = m.face;
    const float W = face.getWidth();
    const float H = face.getHeight();

    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    g.setColour (juce::Colour (0xff111111));
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setGradientFill (linear (juce::Colour (0xff4c4c4c), 0.0f, y, juce::Colour (0xff1b1b1b), 0.0f, y + h));
    g.drawRoundedRectangle (x + 1.5f, y + 1.5f, std::max (w - 3.0f, 0.0f), std::max (h - 3.0f, 0.0f), 3.5f, 2.0f);

    // A meter too small for a face shows its bezel only.
    if (face.isEmpty())
        return;

    g.setGradientFill (radial (juce::Colour (0xfffff2d4), m.cx, face.getY() + 0.9f * H, juce::Colour (0xffdf9e4f),
                               face.getX(), face.getY()));
    g.fillRect (face);

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (face.toNearestInt());

    const auto angleForDb = [] (float db) { return angleForPosition (positionForDb (db)); };

    juce::Path arc;
    // The arc starts at the -20 mark and runs to a fixed 0.66 radians, the same end as the red
    // zone, so the two finish together.
    arc.addCentredArc (m.cx, m.cy, m.radius, m.radius, 0.0f, angleForDb (-20.0f), 0.66f, true);
    g.setColour (scaleInk);
    g.strokePath (arc, juce::PathStrokeType (1.0f));

    juce::Path redZone;
    // At 2.5 beyond the arc and 3.5 wide, the red band covers 0.75 to 4.25 outside the radius and
    // so clears the thin black arc.
    redZone.addCentredArc (m.cx, m.cy, m.radius + 2.5f, m.radius + 2.5f, 0.0f, angleForDb (0.0f), 0.66f, true);
    g.setColour (scaleRed);
    g.strokePath (redZone, juce::PathStrokeType (3.5f));

    g.setFont (font (10.0f, true));
    // The ticks are drawn at the true angles and the numbers at these spread ones, so crowded
    // numbers stay legible without falsifying the scale. Both arrays follow the order of
    // scaleMarks and share the index.
    const auto labelAngles = scaleLabelAngles (m.radius + scaleLabelOffset);
    for (size_t i = 0; i < labelAngles.size(); ++i)
    {
        const auto& mark = scaleMarks[i];
        const float theta = angleForDb (mark.db);
        g.setColour (mark.db > 0.0f ? scaleRed : scaleInk);
        const float length = mark.db == 0.0f ? 7.0f : 5.0f;
        drawLine (g, polar (m.cx, m.cy, m.radius, theta), polar (m.cx, m.cy, m.radius + length, theta), 1.0f);
        const auto at = polar (m.cx, m.cy, m.radius + scaleLabelOffset, labelAngles[i]);
        drawText (g, mark.label, { at.x - 8.0f, at.y - 5.0f, 16.0f, 10.0f }, juce::Justification::centred);
    }

    g.setFont (font (11.0f, true));
    g.setColour (scaleInk);
    drawText (g, "-", { face.getX() + 2.0f, face.getY() + 1.0f, 10.0f, 10.0f }, juce::Justification::centred);
    g.setColour (scaleRed);
    drawText (g, "+", { face.getX() + W - 12.0f, face.getY() + 1.0f, 10.0f, 10.0f }, juce::Justification::centred);

    g.setColour (scaleInk);
    g.setFont (font (17.0f, true));
    drawText (g, "VU", { m.cx - 30.0f, face.getY() + 0.5f * H, 60.0f, 18.0f }, juce::Justification::centred);

    g.setColour (juce::Colour (0xff6b5536));
    g.setFont (font (9.0f, true));
    drawText (g, caption, { m.cx - 20.0f, face.getY() + 1.0f, 40.0f, 10.0f }, juce::Justification::centred);
}

//==============================================================================
Led::Led() = default;
Led::~Led() = default;

void Led::setLit (bool on)
{
    // The test for a change saves a repaint when the state is sent again and again, as a metering
    // timer would do.
    if (on != lit)
    {
        lit = on;
        repaint();
    }
}

void Led::paint (juce::Graphics& g)
{
    const auto& images = drawingSkin();
    if (images.isPhotographic())
    {
        juce::Path lens;
        // The photograph is a rectangle that includes the panel around the lamp. Clipping to the
        // ellipse replaces the lens alone and leaves the faceplate around it as it was drawn.
        lens.addEllipse (getLocalBounds().toFloat());
        g.reduceClipRegion (lens);
        images.drawControl (g, *this, lit);
        return;
    }

    const auto centre = getLocalBounds().toFloat().getCentre();
    const float cx = centre.x, cy = centre.y;

    if (lit)
    {
        // The glow fades out at a radius of 11, so the component has to be at least 22 units each
        // way to show all of it; the lamp itself is 14 across.
        g.setGradientFill (radial (colours::lampRed.withAlpha (0.45f), cx, cy, colours::lampRed.withAlpha (0.0f),
                                   cx + 11.0f, cy));
        fillCircle (g, cx, cy, 11.0f);
    }

    g.setGradientFill (linear (juce::Colour (0xff6a6a6a), cx, cy - 7.0f, juce::Colour (0xff1a1a1a), cx, cy + 7.0f));
    fillCircle (g, cx, cy, 7.0f);

    g.setGradientFill (radial (juce::Colour (lit ? 0xffffd5cc : 0xff6e1a12), cx - 1.5f, cy - 2.0f,
                               juce::Colour (lit ? 0xffb3160c : 0xff240604), cx + 5.0f, cy + 5.0f));
    fillCircle (g, cx, cy, 5.0f);
}

//==============================================================================
LampButton::LampButton (const juce::String& text, juce::Colour lampColourToUse)
    : juce::Button (text), lampColour (lampColourToUse)
{
}

LampButton::~LampButton() = default;

void LampButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    const auto& images = drawingSkin();
    const float w = static_cast<float> (getWidth());
    const float h = static_cast<float> (getHeight());

    if (images.isPhotographic())
    {
        // The toggle state picks between the lit and the unlit photograph, which already contain
        // lamp and lettering. Pressing and hovering exist in neither, so they are added as a dark
        // or a light veil.
        images.drawControl (g, *this, getToggleState());
        if (isMouseOver || isButtonDown)
        {
            g.setColour (isButtonDown ? juce::Colours::black.withAlpha (0.2f) : juce::Colours::white.withAlpha (0.05f));
            g.fillRoundedRectangle (1.0f, 1.0f, std::max (w - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f), 3.0f);
        }
        return;
    }

    const float rx = 1.0f, ry = 1.0f;
    const float rw = std::max (w - 2.0f, 0.0f), rh = std::max (h - 2.0f, 0.0f);
    const juce::Rectangle<float> r (rx, ry, rw, rh);

    auto base = lampColour;
    // Pressing is tested first, because the pointer is normally over the button during a click as
    // well.
    if (isButtonDown)
        base = base.darker (0.25f);
    else if (isMouseOver)
        base = base.brighter (0.08f);

    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillRoundedRectangle (r.translated (0.0f, 1.5f), 3.0f);

    g.setGradientFill (linear (base.brighter (0.25f), 0.0f, ry, base.darker (0.35f), 0.0f, ry + rh));
    g.fillRoundedRectangle (r, 3.0f);

    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.drawRoundedRectangle (rx + 0.5f, ry + 0.5f, std::max (rw - 1.0f, 0.0f), std::max (rh - 1.0f, 0.0f), 3.0f, 1.0f);

    // The lamp takes the middle 44 percent of the width, with 28 percent left on each side.
    const float lx = rx + 0.28f * rw, ly = ry + 4.0f, lw = 0.44f * rw;
    if (getToggleState())
    {
        g.setColour (colours::lampRed.withAlpha (0.35f));
        g.fillRoundedRectangle (lx - 2.5f, ly - 2.0f, std::max (lw + 5.0f, 0.0f), 8.5f, 3.0f);
        g.setColour (colours::lampRed);
        g.fillRoundedRectangle (lx, ly, lw, 4.5f, 1.5f);
        g.setColour (juce::Colours::white.withAlpha (0.45f));
        drawLine (g, { lx + 2.0f, ly + 1.2f }, { lx + lw - 2.0f, ly + 1.2f }, 0.8f);
    }
    else
    {
        g.setColour (juce::Colour (0xff161616));
        g.fillRoundedRectangle (lx, ly, lw, 4.5f, 1.5f);
    }

    g.setColour (juce::Colours::white.withAlpha (0.94f));
    g.setFont (font (14.0f, true));
    // The caption's box starts 9 units down, below the lamp, so the text is centred in what
    // remains rather than in the whole button.
    drawText (g, getButtonText(), { rx, ry + 9.0f, rw, std::max (rh - 9.0f, 0.0f) }, juce::Justification::centred);
}

//==============================================================================
RockerSwitch::RockerSwitch (bool isHorizontal) : horizontal (isHorizontal) {}

RockerSwitch::~RockerSwitch() = default;

void RockerSwitch::paintButton (juce::Graphics& g, bool, bool)
{
    const auto& images = drawingSkin();
    const bool on = getToggleState();
    if (images.isPhotographic())
    {
        images.drawControl (g, *this, on);
        return;
    }

    const float x = 0.0f, y = 0.0f;
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const float ix = x + 2.0f, iy = y + 2.0f;
    const float iw = std::max (w - 4.0f, 0.0f), ih = std::max (h - 4.0f, 0.0f);

    g.setColour (juce::Colour (0xff0e0e0e));
    g.fillRoundedRectangle (x, y, w, h, 3.0f);
    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 3.0f, 1.0f);

    const juce::Colour light (0xffeeeeee), dark (0xff85878b);

    if (horizontal)
    {
        // On is to the right.
        const float pw = 0.55f * iw;
        // The handle fills 55 percent of the inner length. In a switch 44 wide the inner part is
        // 40 and the handle 22, so it starts at 2 when off and at 44 - 2 - 22 = 20 when on.
        const float px = on ? x + w - 2.0f - pw : ix;
        g.setGradientFill (linear (light, 0.0f, iy, dark, 0.0f, iy + ih));
        g.fillRoundedRectangle (px, iy, pw, ih, 2.0f);
        g.setColour (juce::Colours::black.withAlpha (0.38f));
        for (float gx = px + 2.5f; gx < px + pw - 1.5f; gx += 2.5f)
            drawLine (g, { gx, iy + 1.5f }, { gx, iy + ih - 1.5f }, 0.8f);
    }
    else
    {
        // On is up.
        const float ph = 0.55f * ih;
        // Follows the same rule as the horizontal case, but with y growing downwards: on puts the
        // handle at the top edge, off puts it against the bottom.
        const float py = on ? iy : y + h - 2.0f - ph;
        g.setGradientFill (linear (light, ix, 0.0f, dark, ix + iw, 0.0f));
        g.fillRoundedRectangle (ix, py, iw, ph, 2.0f);
        g.setColour (juce::Colours::black.withAlpha (0.38f));
        for (float gy = py + 2.5f; gy < py + ph - 1.5f; gy += 2.5f)
            drawLine (g, { ix + 1.5f, gy }, { ix + iw - 1.5f, gy }, 0.8f);
    }
}

//==============================================================================
namespace
{
void drawChrome (juce::Graphics& g, juce::Point<float> centre, float r)
{
    const float cx = centre.x, cy = centre.y;
    g.setColour (juce::Colours::black.withAlpha (0.3f));
    fillCircle (g, cx + 1.5f, cy + 3.0f, r);
    // The bright centre of the gradient lies up and to the left and the shadow falls to the lower
    // right, as on the knobs, so the metal parts appear lit from one side.
    g.setGradientFill (radial (juce::Colour (0xfff7f7f7), cx - 0.35f * r, cy - 0.45f * r, juce::Colour (0xff767a80),
                               cx + 0.8f * r, cy + 0.9f * r));
    fillCircle (g, cx, cy, r);
    g.setColour (juce::Colour (0xff4f5257));
    strokeCircle (g, cx, cy, r, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.45f));
    strokeCircle (g, cx, cy, 0.55f * r, 0.8f);
    g.setColour (juce::Colour (0xff3a3c40));
    fillCircle (g, cx, cy, 0.13f * r);
}

void drawScrew (juce::Graphics& g, juce::Point<float> centre, float r)
{
    const float cx = centre.x, cy = centre.y;
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillEllipse (cx - r - 1.0f, cy - r - 0.5f, 2.0f * r + 2.0f, 2.0f * r + 2.0f);
    g.setGradientFill (radial (juce::Colour (0xffdedede), cx - 0.5f * r, cy - 0.6f * r, juce::Colour (0xff5d6064),
                               cx + r, cy + r));
    fillCircle (g, cx, cy, r);

    // The slots are tilted, as a screw driven home rarely ends square.
    const float s = 0.62f * r;
    g.setColour (juce::Colour (0xff2c2d30));
    drawLine (g, { cx - s, cy - 0.35f * s }, { cx + s, cy + 0.35f * s }, 1.6f);
    drawLine (g, { cx - 0.35f * s, cy + s }, { cx + 0.35f * s, cy - s }, 1.6f);
}
} // namespace

TapeDeck::TapeDeck()
{
    setInterceptsMouseClicks (false, false);
    // The vector drawing covers the whole deck, while the photographic one leaves gaps for the
    // faceplate. advance() compares this flag with the skin to notice a change, so both places
    // have to follow the same rule.
    setOpaque (! drawingSkin().isPhotographic());
}

TapeDeck::~TapeDeck() = default;

// Turns both reels by one step of tape travel and asks for repaints of what changed. Nothing is
// drawn here; in vector mode the changed areas also go into each reel's stale list, which paint()
// works through.
void TapeDeck::advance (float delta)
{
    // The flag should be the opposite of photographic, so equality means the skin has changed
    // since it was set. If decoding ends between two calls, the flag is still true and
    // photographic becomes true, and the deck switches over here.
    if (isOpaque() == drawingSkin().isPhotographic())
        skinChanged();

    const float leftBefore = leftAngle, rightBefore = rightAngle;
    // Dividing by the pack's size turns the emptier reel faster, as tape passing both at one speed
    // does: a delta of 0.1 turns a pack of 0.5 by 0.2 radians and a full one by 0.1. The remainder
    // keeps the angle small, so float precision does not fade over a long run.
    leftAngle = std::fmod (leftAngle + delta / leftReel.packFraction, anglePeriod);
    rightAngle = std::fmod (delta / rightReel.packFraction + rightAngle, anglePeriod);

    const auto& images = drawingSkin();
    const std::array<std::tuple<const Reel*, float, float>, 2> reels { { { &leftReel, leftBefore, leftAngle },
                                                                          { &rightReel, rightBefore, rightAngle } } };
    for (const auto& [reel, before, after] : reels)
    {
        if (images.isPhotographic())
        {
            // A filmstrip shows a new picture only when the turn reaches another frame, and only
            // in its band below the hub.
            if (images.slots[Skin::reelStripSlot].isValid())
            {
                if (Skin::reelFrameIndex (before) != Skin::reelFrameIndex (after))
                    repaint (reelBand (*reel).getSmallestIntegerContainer());
                continue;
            }
            // Without a filmstrip the whole picture is turned, so the reel's full width is
            // repainted from the deck's top down, with room for its edges and its shadow.
            repaint (juce::Rectangle<float> (reel->hub.x - reel->radius - 3.0f, 0.0f, 2.0f * reel->radius + 6.0f,
                                             reel->hub.y + reel->radius + 9.0f)
                         .getSmallestIntegerContainer());
            continue;
        }

        // The angles wrap at a multiple of the windows' symmetry, so the turn is the unwrapped delta.
        const float turned = delta / reel->packFraction;
        // A stopped or invalid step leaves the picture alone; a non-finite angle would give
        // rectangles without meaning.
        if (turned == 0.0f || ! std::isfinite (turned))
            continue;
        auto& picture = vectorReels[reel == &leftReel ? 0 : 1];
        for (const auto& area : windowEdgesSwept (*reel, before, before + turned))
            if (const auto visible = area.getIntersection (getLocalBounds()); ! visible.isEmpty())
            {
                // The area is noted for the reel's own picture as well as for the window. JUCE may
                // merge the window's repaints into larger ones, and the separate list keeps the
                // work inside the picture down to what the turn changed.
                picture.stale.add (visible);
                repaint (visible);
            }
    }
}

void TapeDeck::resized()
{
    // Built at twice the size, so the streaks stay fine when the panel is shown enlarged.
    const int iw = std::max (2 * getWidth(), 1);
    const int ih = std::max (2 * getHeight(), 1);
    brushedMetal = juce::Image (juce::Image::RGB, iw, ih, true);
    pack.reset();
    hardware.reset();
    // Dropping the images makes the next paint() build them afresh and mark their whole area
    // stale, since the old ones no longer match the new bounds.
    for (auto& picture : vectorReels)
        picture.image = {};

    // The light ring near each flange's rim does not turn with it.
    for (const auto* reel : { &leftReel, &rightReel })
    {
        juce::Path ring;
        // The figure is a diameter, so the ring lies at 95 percent of the reel's radius. Its
        // stroke is turned into an outline here once, and paint() merely fills it.
        ring.addEllipse (juce::Rectangle<float> (1.9f * reel->radius, 1.9f * reel->radius).withCentre (reel->hub));
        auto& rim = rims[reel == &leftReel ? 0 : 1];
        rim.clear();
        juce::PathStrokeType (0.8f).createStrokedPath (rim, ring);
    }

    // The hardware over the reels is kept in tiles, so that a repaint between its parts copies
    // none of the transparent pixels around them.
    hardwareTiles.clear();
    constexpr int columns = 12, rows = 2;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
        {
            // Multiplying before dividing makes neighbouring tiles share their edge without gap or
            // overlap. A width of 100 in 12 columns gives edges at 0, 8, 16 and 25, and the last
            // one falls exactly on 100.
            const int x0 = getWidth() * column / columns, x1 = getWidth() * (column + 1) / columns;
            const int y0 = getHeight() * row / rows, y1 = getHeight() * (row + 1) / rows;
            hardwareTiles.push_back ({ { x0, y0, x1 - x0, y1 - y0 }, {} });
        }
    juce::Graphics g (brushedMetal);

    juce::ColourGradient base (juce::Colour (0xffd6d8db), 0.0f, 0.0f, juce::Colour (0xffaeb1b5), 0.0f,
                               static_cast<float> (ih), false);
    base.addColour (0.35, juce::Colour (0xffe4e5e7));
    base.addColour (0.7, juce::Colour (0xffc0c3c7));
    g.setGradientFill (base);
    g.fillAll();

    const float fw = static_cast<float> (iw), fh = static_cast<float> (ih);
    // The fixed seed gives the same streaks after each resize, so the metal does not flicker while
    // the window is dragged.
    juce::Random random (42);
    for (int i = 0; i < 3200; ++i)
    {
        // The random numbers are drawn in separate statements because C++ does not fix the order
        // in which a call's arguments are evaluated; inside one call the pattern could differ
        // between compilers.
        const float row = random.nextFloat();
        const float col = random.nextFloat();
        const float len = random.nextFloat();
        const bool light = random.nextBool();
        const float alpha = random.nextFloat() * 0.05f + 0.02f;
        g.setColour ((light ? juce::Colours::white : juce::Colours::black).withAlpha (alpha));
        g.drawLine (col * fw, row * fh, col * fw + len * fw * 0.4f + 30.0f, row * fh, 1.0f);
    }
}

void TapeDeck::drawReel (juce::Graphics& g, juce::Point<float> hub, float radius, float packFraction, float angle) const
{
    // The pack goes first, as the windows cut through the flange have to show it. paint() draws
    // the two parts apart, because the pack is kept in a layer and the flange turns.
    drawReelPack (g, hub, radius, packFraction);
    drawReelFlange (g, hub, radius, angle);
}

void TapeDeck::drawReelPack (juce::Graphics& g, juce::Point<float> hub, float radius, float packFraction) const
{
    const float hx = hub.x, hy = hub.y, r = radius;

    g.setColour (juce::Colours::black.withAlpha (0.16f));
    g.fillEllipse (hx - r - 2.0f, hy - r + 4.0f, 2.0f * r + 4.0f, 2.0f * r + 4.0f);

    // The pack is a disc of the given fraction of the reel's radius, with rings 4 units apart that
    // start at 0.3 of it. For a radius of 140 and a fraction of 0.8 they run from 42 up to 110,
    // below the pack's edge at 112.
    const float pack = packFraction * r;
    g.setGradientFill (radial (juce::Colour (0xff4b382a), hx, hy, juce::Colour (0xff2c2019), hx, hy + pack));
    fillCircle (g, hx, hy, pack);

    g.setColour (juce::Colours::white.withAlpha (0.06f));
    for (float ring = 0.3f * r; ring < pack; ring += 4.0f)
        strokeCircle (g, hx, hy, ring, 0.6f);
}

void TapeDeck::drawReelFlange (juce::Graphics& g, juce::Point<float> hub, float radius, float angle) const
{
    // Builds the three paths anew for a single drawing and hands them to the other overload.
    // paint() keeps its own instead, so that several stale parts can share them.
    const auto flange = flangePath (hub, radius, angle);
    juce::Path outline;
    juce::PathStrokeType (1.0f).createStrokedPath (outline, flange);
    juce::Path ring;
    ring.addEllipse (juce::Rectangle<float> (1.9f * radius, 1.9f * radius).withCentre (hub));
    juce::Path rim;
    juce::PathStrokeType (0.8f).createStrokedPath (rim, ring);
    drawReelFlange (g, hub, radius, flange, outline, rim);
}

void TapeDeck::drawReelFlange (juce::Graphics& g, juce::Point<float> hub, float radius, const juce::Path& flange,
                               const juce::Path& outline, const juce::Path& rim)
{
    const float hx = hub.x, hy = hub.y, r = radius;
    g.setGradientFill (linear (juce::Colour (0xf2d3d6da), hx - 0.6f * r, hy, juce::Colour (0xf28a8e94), hx + 0.8f * r,
                               hy + r));
    // The outline and the rim arrive as strokes already turned into areas, which is why they are
    // filled rather than stroked.
    g.fillPath (flange);
    g.setColour (juce::Colour (0xff55595e));
    g.fillPath (outline);
    g.setColour (juce::Colours::white.withAlpha (0.35f));
    g.fillPath (rim);
}

juce::Path TapeDeck::flangePath (juce::Point<float> hub, float radius, float angle)
{
    const float hx = hub.x, hy = hub.y, r = radius;

    // Three windows through the flange show the tape pack. Their arcs run through points at fixed
    // angles (a multiple of windowArcStep) whatever the reel's angle, so turning changes pixels only
    // near the windows' straight edges.
    juce::Path flange;
    flange.addEllipse (hx - r, hy - r, 2.0f * r, 2.0f * r);
    for (int k = 0; k < 3; ++k)
    {
        const float from = angle + windowStart + static_cast<float> (k) * twoPi / 3.0f;
        const float to = from + windowSpan;
        // These are the first grid point after the window's start and the last one before its end.
        // With a step of 0.1, a window from 0.25 to 0.48 gets the points 0.3 and 0.4. An edge that
        // falls on the grid is left out, so no point comes twice.
        const auto first = static_cast<int> (std::floor (from / windowArcStep)) + 1;
        const auto last = static_cast<int> (std::ceil (to / windowArcStep)) - 1;
        const auto at = [&] (float d, float a) { return polar (hx, hy, d, a); };

        // The outline runs up one straight edge, forwards along the outer arc, down the other edge
        // and backwards along the inner arc, which closes it without crossing itself.
        flange.startNewSubPath (at (windowInner * r, from));
        flange.lineTo (at (windowOuter * r, from));
        for (int i = first; i <= last; ++i)
            flange.lineTo (at (windowOuter * r, static_cast<float> (i) * windowArcStep));
        flange.lineTo (at (windowOuter * r, to));
        flange.lineTo (at (windowInner * r, to));
        for (int i = last; i >= first; --i)
            flange.lineTo (at (windowInner * r, static_cast<float> (i) * windowArcStep));
        flange.closeSubPath();
    }
    // With the even-odd rule a point inside both the disc and a window counts as outside, which
    // makes the windows holes whichever way their outlines run.
    flange.setUsingNonZeroWinding (false);
    return flange;
}

// Returns one rectangle for each of the six edges, three windows with two edges apiece. The angles
// may come in either order, but they must not be wrapped: a wrapped end would describe a sweep the
// other way round.
juce::RectangleList<int> TapeDeck::windowEdgesSwept (const Reel& reel, float from, float to)
{
    // Turning moves only the windows' straight edges: the pixels that change lie in the sectors
    // each edge sweeps, widened by the outline's width and its anti-aliasing.
    juce::RectangleList<int> swept;
    const float r = reel.radius;
    const float lo = std::min (from, to), hi = std::max (from, to);
    for (int k = 0; k < 3; ++k)
        for (const float edge : { windowStart, windowStart + windowSpan })
        {
            // The arc's points next to an edge move with it, and so do their outline's joins.
            const float a0 = lo + edge + static_cast<float> (k) * twoPi / 3.0f - 2.0f * windowArcStep;
            const float a1 = hi + edge + static_cast<float> (k) * twoPi / 3.0f + 2.0f * windowArcStep;
            // Starting from the extremes of float lets the first sampled point replace all four
            // limits without a special case.
            float left = std::numeric_limits<float>::max(), top = left;
            float right = std::numeric_limits<float>::lowest(), bottom = right;
            for (int step = 0; step <= 4; ++step)
            {
                const float a = a0 + (a1 - a0) * static_cast<float> (step) / 4.0f;
                for (const float d : { windowInner * r, windowOuter * r })
                {
                    const auto p = polar (reel.hub.x, reel.hub.y, d, a);
                    left = std::min (left, p.x);
                    right = std::max (right, p.x);
                    top = std::min (top, p.y);
                    bottom = std::max (bottom, p.y);
                }
            }
            // Between two of the sampled angles the outer arc bulges by at most r (1 - cos (a / 2)).
            const float bulge = windowOuter * r * (1.0f - std::cos (std::min ((a1 - a0) / 4.0f, pi) / 2.0f));
            swept.add (juce::Rectangle<float>::leftTopRightBottom (left, top, right, bottom)
                           .expanded (2.0f + bulge)
                           .getSmallestIntegerContainer());
        }
    return swept;
}

void TapeDeck::drawNameplate (juce::Graphics& g, juce::Rectangle<float> area) const
{
    const float rx = area.getX(), ry = area.getY(), rw = area.getWidth(), rh = area.getHeight();

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRoundedRectangle (rx, ry + 3.0f, rw, rh, 10.0f);

    g.setGradientFill (linear (juce::Colour (0xfff4f4f4), 0.0f, ry, juce::Colour (0xff8c8f93), 0.0f, ry + rh));
    g.fillRoundedRectangle (area, 10.0f);

    const float ih = std::max (rh - 10.0f, 0.0f);
    g.setGradientFill (linear (juce::Colour (0xff222222), 0.0f, ry + 5.0f, juce::Colour (0xff0e0e0e), 0.0f, ry + 5.0f + ih));
    g.fillRoundedRectangle (rx + 5.0f, ry + 5.0f, std::max (rw - 10.0f, 0.0f), ih, 7.0f);

    // Reel badge: a ring with three dots 120 degrees apart.
    const float mx = rx + rw / 2.0f, my = ry + 21.0f;
    g.setColour (juce::Colour (0xffd8d8d8));
    strokeCircle (g, mx, my, 9.0f, 1.6f);
    fillCircle (g, mx, my - 4.5f, 2.2f);
    // The dots lie 4.5 from the badge's centre. At 120 degrees that is 4.5 * sin 120 = 3.897 to
    // the side and 2.25 down.
    fillCircle (g, mx + 3.8971143f, my + 2.25f, 2.2f);
    fillCircle (g, mx - 3.8971145f, my + 2.25f, 2.2f);

    const float nx = rx + 12.0f, ny = ry + 37.0f;
    g.setColour (juce::Colour (0xffededeb));
    g.fillRect (nx, ny, 104.0f, 31.0f);
    g.setColour (juce::Colour (0xff141414));
    g.setFont (font (22.0f, true));
    drawFittedText (g, "VARNELO", { nx, ny, 104.0f, 31.0f }, juce::Justification::centred, 5.0f);

    // The second plate starts 4 units after the first one ends. Both together span 212 units,
    // which leaves 12 on either side of the 236 wide area that paintVectorHardware() passes in.
    const float bx = nx + 108.0f;
    g.setColour (juce::Colour (0xff0b0b0b));
    g.fillRect (bx, ny, 104.0f, 31.0f);
    g.setColour (juce::Colour (0xffa3a3a3));
    g.drawRect (juce::Rectangle<float> (bx + 2.0f, ny + 2.0f, 100.0f, 27.0f), 1.0f);
    g.setColour (juce::Colour (0xffeeeeee));
    g.setFont (font (16.0f, true));
    drawFittedText (g, "TAPE MACHINE", { bx, ny, 104.0f, 31.0f }, juce::Justification::centred, 6.0f);

    // Track icon: four staggered tracks on a quarter-inch tape.
    // The block stands clear of the badge's lower edge, which the photograph's bevel brings up to
    // 106 units below the plate's top.
    const float qx = rx + 72.0f, qy = ry + 73.0f;
    g.setColour (juce::Colour (0xffcfcfcf));
    g.drawRect (juce::Rectangle<float> (qx, qy, 22.0f, 22.0f), 1.2f);
    const float trackEnds[] { 18.0f, 15.0f, 12.0f, 9.0f };
    for (int t = 0; t < 4; ++t)
    {
        const float ty = qy + 5.0f + 4.0f * static_cast<float> (t);
        drawLine (g, { qx + 4.0f, ty }, { qx + trackEnds[t], ty }, 1.2f);
    }

    g.setColour (juce::Colour (0xffd0d0d0));
    g.setFont (font (10.0f, false));
    drawText (g, "4 track", { qx + 27.0f, qy - 3.0f, 100.0f, 10.0f }, juce::Justification::centredLeft);
    g.setColour (juce::Colour (0xffe8e8e8));
    g.setFont (font (15.0f, true));
    drawText (g, "QUARTER-INCH", { qx + 27.0f, qy + 6.0f, 110.0f, 14.0f }, juce::Justification::centredLeft);
    g.setColour (juce::Colour (0xffd0d0d0));
    g.setFont (font (10.0f, false));
    drawText (g, "stereo", { qx + 27.0f, qy + 19.0f, 100.0f, 10.0f }, juce::Justification::centredLeft);
}

void TapeDeck::paint (juce::Graphics& g)
{
    const auto& images = drawingSkin();
    const std::array<std::pair<const Reel*, float>, 2> reels { { { &leftReel, leftAngle }, { &rightReel, rightAngle } } };

    if (images.isPhotographic())
    {
        for (const auto& [reel, angle] : reels)
        {
            // With the filmstrip, shadow, frame and the parts in front come from
            // drawPhotographReel(). The lines below turn a single picture instead, and the overlay
            // is then laid over it.
            if (images.slots[Skin::reelStripSlot].isValid())
            {
                drawPhotographReel (g, images, reel == &leftReel ? 0 : 1, angle);
                continue;
            }

            g.setColour (juce::Colours::black.withAlpha (0.22f));
            // This shadow is a circle of radius 141 centred at y = -47, so most of it lies above
            // the deck and just its lower part is seen.
            g.fillEllipse (reel->hub.x - 141.0f, -188.0f, 282.0f, 282.0f);

            const auto& picture = images.slots[Skin::reelSlot];
            if (! picture.isValid())
                continue;

            const float p = static_cast<float> (picture.getWidth()) / 2.0f;
            g.setOpacity (1.0f);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImageTransformed (picture, juce::AffineTransform::translation (-p, -p)
                                                 .scaled (140.0f / p)
                                                 .rotated (angle)
                                                 .translated (reel->hub.x, reel->hub.y),
                                    false);
        }

        // The posts, the tension arm and the head bar stand in front of the reels: those parts of
        // the photograph are painted again over them, from a layer cut out once.
        const auto overlay = photographOverlay();
        const auto& plate = images.slots[Skin::plateSlot];
        const juce::Graphics::ScopedSaveState state (g);
        if (images.slots[Skin::reelStripSlot].isValid())
            for (const auto* reel : { &leftReel, &rightReel })
                g.excludeClipRegion (reelBand (*reel).getSmallestIntegerContainer());  // laid over the reels' frames already
        // The extra unit around the overlay keeps its anti-aliased edge from being cut off at the
        // layer's border.
        hardware.draw (g, overlay.getBounds().getSmallestIntegerContainer().expanded (1),
                       reinterpret_cast<std::uintptr_t> (plate.getPixelData()), false, [&] (juce::Graphics& layer) {
                           layer.reduceClipRegion (overlay);
                           layer.setOpacity (1.0f);
                           // The photograph shows the whole panel, so it is moved back by the
                           // deck's own position to make its parts land where the faceplate shows
                           // them. A deck at y = 40 draws it at y = -40.
                           layer.drawImage (plate, juce::Rectangle<float> (static_cast<float> (-getX()),
                                                                           static_cast<float> (-getY()),
                                                                           static_cast<float> (layout::panelWidth),
                                                                           static_cast<float> (layout::panelHeight)));
                       });
        return;
    }

    // Everything under the reels' flanges, and everything over them, is painted once per scale.
    // Around each reel the deck keeps a picture of its own, in which a turn repaints only what it
    // changed; the window then gets one copy per reel.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // One stack of layers serves two purposes: with the flange in between it refreshes a reel's
    // picture, and with nothing in between it paints the deck around the reels. The two join
    // without a seam because they share the layers below and above.
    const auto paintLayers = [&] (juce::Graphics& to, const std::function<void (juce::Graphics&)>& between) {
        pack.draw (to, getLocalBounds(), 0, true, [&] (juce::Graphics& layer) { paintVectorBackground (layer); });
        between (to);
        for (auto& tile : hardwareTiles)
            tile.layer.draw (to, tile.area, 0, false, [&] (juce::Graphics& layer) { paintVectorHardware (layer); });
    };

    for (size_t i = 0; i < reels.size(); ++i)
    {
        const auto& [reel, angle] = reels[i];
        auto& picture = vectorReels[i];
        const auto area = vectorReelArea (*reel);
        // Written as a negated comparison so that a NaN scale is turned away along with zero and
        // negative ones.
        if (area.isEmpty() || ! (scale > 0.0f))
            continue;
        // A null image, after a resize or a change of skin, or a new scale calls for a new
        // picture. Its whole area then becomes stale, in place of whatever list had built up.
        if (! picture.image.isValid() || picture.scale != scale)
        {
            picture.image = juce::Image (juce::Image::RGB, juce::roundToInt (static_cast<float> (area.getWidth()) * scale),
                                         juce::roundToInt (static_cast<float> (area.getHeight()) * scale), true);
            picture.scale = scale;
            picture.stale = area;
        }
        struct Flange
        {
            juce::Path path, outline;
        };
        // Filled in at the first stale part, so a paint that finds this reel unchanged does not
        // build the path at all.
        std::optional<Flange> flange;
        for (const auto& stale : picture.stale)
        {
            // Each part gets a context of its own because a clip can only be narrowed; in a shared
            // one the second part would be cut down by the first.
            juce::Graphics layer (picture.image);
            // Moves the reel's area to the origin and then scales to pixels, so what follows, the
            // clip included, can stay in the deck's coordinates.
            layer.addTransform (juce::AffineTransform::translation (static_cast<float> (-area.getX()),
                                                                    static_cast<float> (-area.getY()))
                                    .scaled (scale));
            layer.reduceClipRegion (stale);
            if (! flange.has_value())
            {
                // The flange's outlines are made once for all the parts to repaint.
                flange.emplace();
                flange->path = flangePath (reel->hub, reel->radius, angle);
                juce::PathStrokeType (1.0f).createStrokedPath (flange->outline, flange->path);
            }
            // The capture copies reel by name because C++17 does not let a lambda capture a
            // structured binding directly.
            paintLayers (layer, [&, reel = reel] (juce::Graphics& to) {
                drawReelFlange (to, reel->hub, reel->radius, flange->path, flange->outline, rims[i]);
            });
        }
        picture.stale.clear();
    }

    {
        const juce::Graphics::ScopedSaveState state (g);
        for (const auto* reel : { &leftReel, &rightReel })
            g.excludeClipRegion (vectorReelArea (*reel));
        // While the reels turn, the window mostly asks for parts inside their areas. Nothing is
        // then left of the clip and the layers need not be drawn.
        if (! g.isClipEmpty())
            paintLayers (g, [] (juce::Graphics&) {});
    }

    for (size_t i = 0; i < reels.size(); ++i)
    {
        const auto& picture = vectorReels[i];
        const auto area = vectorReelArea (*reels[i].first);
        if (! picture.image.isValid())
            continue;
        const juce::Graphics::ScopedSaveState state (g);
        g.setOpacity (1.0f);
        // The factor is taken from the image's real size and not from the scale, because its sides
        // were rounded: an area 101 wide at 1.5 has 152 pixels, and 101 / 152 fits it to the area
        // exactly.
        g.drawImageTransformed (picture.image,
                                juce::AffineTransform::scale (static_cast<float> (area.getWidth()) / static_cast<float> (picture.image.getWidth()),
                                                              static_cast<float> (area.getHeight()) / static_cast<float> (picture.image.getHeight()))
                                    .translated (static_cast<float> (area.getX()), static_cast<float> (area.getY())));
    }
}

juce::Rectangle<int> TapeDeck::vectorReelArea (const Reel& reel) const
{
    // The part of the deck that holds the reel, from the top edge to 3 units beyond the rim.
    // paint() uses it to size, clip out and place the reel's picture, so the three agree by
    // construction.
    return juce::Rectangle<float> (reel.hub.x - reel.radius - 3.0f, 0.0f, 2.0f * reel.radius + 6.0f, reel.hub.y + reel.radius + 3.0f)
        .getSmallestIntegerContainer()
        .getIntersection (getLocalBounds());
}

void TapeDeck::skinChanged()
{
    // In vector mode the deck covers its bounds; in photographic mode the faceplate shows between the reels.
    setOpaque (! drawingSkin().isPhotographic());
    // Releases the vector pictures, which photographic mode does not draw; on a return to vector
    // mode paint() builds them again.
    for (auto& picture : vectorReels)
        picture.image = {};
    repaint();
}

// Draws one reel from the filmstrip. Photograph, shadow, reel frame and front parts are merged
// into one opaque picture at the window's pixel size, and the merge is repeated just when the
// frame, scale or images change. A paint in between costs one image copy.
void TapeDeck::drawPhotographReel (juce::Graphics& g, const Skin& images, int index, float angle)
{
    const auto& reel = index == 0 ? leftReel : rightReel;
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (! (scale > 0.0f))
        return;

    // The filmstrip's band below the hub, and the shadow that reaches beyond it.
    const auto band = reelBand (reel);
    const auto shadow = [&] (juce::Graphics& to) {
        to.setColour (juce::Colours::black.withAlpha (0.22f));
        to.fillEllipse (reel.hub.x - 141.0f, -188.0f, 282.0f, 282.0f);
    };
    {
        const juce::Graphics::ScopedSaveState state (g);
        // Inside the band the shadow is already part of the composed picture. Drawing it there
        // directly as well would be wasted, as the picture covers it.
        g.excludeClipRegion (band.toNearestInt());
        shadow (g);
    }

    const int pw = std::max (1, juce::roundToInt (band.getWidth() * scale));
    const int ph = std::max (1, juce::roundToInt (band.getHeight() * scale));
    auto& composed = reelBands[static_cast<size_t> (index)];
    const auto& plate = images.slots[Skin::plateSlot];
    const auto& strip = images.slots[Skin::reelStripSlot];
    // The background and front depend on the scale and on the photographs, not on the reel's
    // angle, so they are rebuilt for these three reasons alone. The band's own size is not
    // compared.
    if (composed.scale != scale || composed.plate != plate.getPixelData() || composed.strip != strip.getPixelData())
    {
        // What the band shows where the reel does not cover it: the photograph and the shadow.
        composed.background = juce::Image (juce::Image::RGB, pw, ph, true);
        juce::Graphics under (composed.background);
        under.addTransform (juce::AffineTransform::translation (-band.getX(), -band.getY()).scaled (scale));
        under.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        under.drawImage (plate, juce::Rectangle<float> (static_cast<float> (-getX()), static_cast<float> (-getY()),
                                                        static_cast<float> (layout::panelWidth),
                                                        static_cast<float> (layout::panelHeight)));
        shadow (under);

        // What stands in front of the reel: the photograph again, inside the overlay's outline.
        composed.front = juce::Image (juce::Image::ARGB, pw, ph, true);
        juce::Graphics front (composed.front);
        front.addTransform (juce::AffineTransform::translation (-band.getX(), -band.getY()).scaled (scale));
        // Clipping the same photograph to the overlay gives a transparent image that holds just
        // the posts, the arm and the head bar, with soft edges.
        front.reduceClipRegion (photographOverlay());
        front.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        front.drawImage (plate, juce::Rectangle<float> (static_cast<float> (-getX()), static_cast<float> (-getY()),
                                                        static_cast<float> (layout::panelWidth),
                                                        static_cast<float> (layout::panelHeight)));

        // The picture need not be cleared, because the loop below writes each of its pixels. The
        // loop's casts rely on the formats chosen here: RGB for background and picture, ARGB for
        // the front.
        composed.picture = juce::Image (juce::Image::RGB, pw, ph, false);
        composed.scale = scale;
        composed.plate = plate.getPixelData();
        composed.strip = strip.getPixelData();
        // No frame has this number, so the new picture is composed below whatever the reel's angle
        // is.
        composed.frame = -1;
    }

    // The frame is laid over the background here rather than by the renderer on every paint:
    // where it is opaque, over most of the band, that is a copy.
    const int k = Skin::reelFrameIndex (angle);
    if (composed.frame != k)
    {
        const auto frame = images.reelFrameAt (k, pw, ph);
        // Leaves before anything is drawn, and composed.frame keeps its old value, so the next
        // paint tries again.
        if (! frame.isValid())
            return;
        const juce::Image::BitmapData from (frame, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData below (composed.background, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData above (composed.front, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (composed.picture, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < ph; ++y)
        {
            const auto* source = from.getLinePointer (y);
            const auto* under = below.getLinePointer (y);
            const auto* over = above.getLinePointer (y);
            auto* pixel = to.getLinePointer (y);
            for (int x = 0; x < pw; ++x, source += from.pixelStride, under += below.pixelStride,
                     over += above.pixelStride, pixel += to.pixelStride)
            {
                auto& out = *reinterpret_cast<juce::PixelRGB*> (pixel);
                const auto& frontPixel = *reinterpret_cast<const juce::PixelARGB*> (over);
                // An opaque front pixel hides the reel and the background, so both are skipped. It
                // can be copied as it is, since at full alpha the premultiplied colour equals the
                // plain one.
                if (frontPixel.getAlpha() == 255)
                {
                    out.set (frontPixel);
                    continue;
                }
                const auto& reelPixel = *reinterpret_cast<const juce::PixelARGB*> (source);
                const auto alpha = reelPixel.getAlpha();
                if (alpha == 255)
                    out.set (reelPixel);
                else
                {
                    // Where the reel is not opaque the background goes down first and the reel is
                    // blended over it. An alpha of 0, as in the windows' surroundings, leaves the
                    // photograph and its shadow unchanged.
                    out = *reinterpret_cast<const juce::PixelRGB*> (under);
                    if (alpha != 0)
                        out.blend (reelPixel);
                }
                // The front comes last, over whichever pixel was chosen, so the soft edges of the
                // posts mix with the reel behind them.
                if (frontPixel.getAlpha() != 0)
                    out.blend (frontPixel);
            }
        }
        composed.frame = k;
    }

    const juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);
    // The picture has whole pixels and the band may not, so the factors stretch it back to the
    // band's exact size.
    g.drawImageTransformed (composed.picture, juce::AffineTransform::scale (band.getWidth() / static_cast<float> (pw),
                                                                            band.getHeight() / static_cast<float> (ph))
                                                  .translated (band.getX(), band.getY()));
}

// Adds up the layers and images kept for painting, at 4 bytes a pixel with alpha and 3 without.
// The brushed metal and the outlines in rims are not included.
size_t TapeDeck::cacheSize() const
{
    size_t bytes = pack.size() + hardware.size();
    for (const auto& tile : hardwareTiles)
        bytes += tile.layer.size();
    for (const auto& picture : vectorReels)
        if (picture.image.isValid())
            bytes += static_cast<size_t> (picture.image.getWidth()) * static_cast<size_t> (picture.image.getHeight()) * 3u;
    for (const auto& band : reelBands)
        for (const auto* image : { &band.background, &band.front, &band.picture })
            if (image->isValid())
                bytes += static_cast<size_t> (image->getWidth()) * static_cast<size_t> (image->getHeight())
                         * (image->hasAlphaChannel() ? 4u : 3u);
    return bytes;
}

juce::Rectangle<float> TapeDeck::reelBand (const Reel& reel)
{
    // Spans the reel's full width from the deck's top edge down to its lower rim. advance()
    // repaints this area and drawPhotographReel() composes it, so they must share it.
    return { reel.hub.x - reel.radius, 0.0f, 2.0f * reel.radius, reel.hub.y + reel.radius };
}

juce::Path TapeDeck::photographOverlay()
{
    // The outline is in the deck's coordinates and follows the photograph. Its circles are centred
    // at (296, 12), (338, 46) and (726, 30), the same points where paintVectorHardware() places
    // its chrome parts.
    juce::Path overlay;
    overlay.addEllipse (287.0f, 3.0f, 18.0f, 18.0f);
    overlay.addEllipse (314.0f, 22.0f, 48.0f, 48.0f);
    juce::Path guides;
    guides.startNewSubPath (296.0f, 12.0f);
    guides.lineTo (338.0f, 46.0f);
    guides.startNewSubPath (726.0f, 30.0f);
    guides.lineTo (776.0f, 118.0f);
    juce::Path guideOutline;
    juce::PathStrokeType (16.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (guideOutline, guides, {}, 1.0f);
    overlay.addPath (guideOutline);
    overlay.addEllipse (715.0f, 19.0f, 22.0f, 22.0f);
    // The shapes overlap, and the non-zero rule joins them into one area; with even-odd the
    // overlaps would turn into holes.
    overlay.setUsingNonZeroWinding (true);
    return overlay;
}

void TapeDeck::paintVectorBackground (juce::Graphics& g) const
{
    const auto bounds = getLocalBounds().toFloat();
    const float bottom = bounds.getBottom();

    g.drawImage (brushedMetal, bounds);

    // The shade is at full strength in the lowest 30 units and fades to nothing 70 above the
    // bottom. A gradient continues its end colours, so the rest of the deck stays untouched.
    g.setGradientFill (linear (juce::Colours::black.withAlpha (0.18f), 0.0f, bottom - 30.0f,
                               juce::Colours::transparentBlack, 0.0f, bottom - 70.0f));
    g.fillRect (bounds);

    for (const auto* reel : { &leftReel, &rightReel })
        drawReelPack (g, reel->hub, reel->radius, reel->packFraction);
}

// Paints what stands in front of the reels. It is called for each tile with the same deck
// coordinates, so it must depend on nothing that changes from tile to tile, or seams would show.
void TapeDeck::paintVectorHardware (juce::Graphics& g) const
{
    const auto bounds = getLocalBounds().toFloat();
    const float bottom = bounds.getBottom();

    // The tape runs go down first, so the posts, rollers and nameplate drawn after them cover
    // their ends.
    juce::Path tape;
    const float runs[][4] { { 196, 60, 334, 66 }, { 356, 54, 370, 62 },  { 602, 70, 620, 66 },
                            { 640, 73, 716, 117 }, { 727, 116, 732, 34 }, { 729, 24, 774, 27 } };
    for (const auto& run : runs)
    {
        tape.startNewSubPath (run[0], run[1]);
        tape.lineTo (run[2], run[3]);
    }
    g.setColour (juce::Colour (0xff3b2a1e));
    g.strokePath (tape, juce::PathStrokeType (2.2f));

    g.setColour (juce::Colour (0xff6c7075));
    drawLine (g, { 296.0f, 12.0f }, { 338.0f, 46.0f }, 4.0f);
    drawChrome (g, { 296.0f, 12.0f }, 6.0f);
    drawChrome (g, { 338.0f, 46.0f }, 20.0f);

    drawNameplate (g, { 368.0f, 8.0f, 236.0f, 118.0f });

    drawChrome (g, { 633.0f, 56.0f }, 17.0f);

    juce::Path headBar;
    headBar.startNewSubPath (726.0f, 30.0f);
    headBar.lineTo (776.0f, 118.0f);
    juce::Path headBarOutline;
    // The bar is stroked into an outline first so that it can be filled with a gradient that runs
    // across it.
    juce::PathStrokeType (10.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (headBarOutline, headBar);
    g.setGradientFill (linear (juce::Colour (0xfff0f0f0), 720.0f, 0.0f, juce::Colour (0xff7c8085), 740.0f, 0.0f));
    g.fillPath (headBarOutline);

    drawChrome (g, { 726.0f, 30.0f }, 7.0f);
    drawScrew (g, { 776.0f, 118.0f }, 6.0f);

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillEllipse (635.0f, 76.0f, 64.0f, 64.0f);
    g.setGradientFill (linear (juce::Colour (0xff2b2b2b), 666.0f, 74.0f, juce::Colour (0xff060606), 666.0f, 134.0f));
    g.fillEllipse (636.0f, 74.0f, 60.0f, 60.0f);
    drawChrome (g, { 666.0f, 104.0f }, 24.0f);

    drawChrome (g, { 722.0f, 118.0f }, 7.0f);
    g.setColour (juce::Colour (0xff1a1a1a));
    g.fillEllipse (718.0f, 114.0f, 8.0f, 8.0f);

    drawScrew (g, { 616.0f, 146.0f }, 8.0f);

    g.setGradientFill (linear (juce::Colour (0xfff2f2f2), 0.0f, bottom - 5.0f, juce::Colour (0xff6d7075), 0.0f, bottom));
    g.fillRect (bounds.getX(), bottom - 5.0f, bounds.getWidth(), 5.0f);
}

//==============================================================================
namespace
{
void drawWood (juce::Graphics& g, juce::Rectangle<float> area, int seed)
{
    const float rx = area.getX(), ry = area.getY(), rw = area.getWidth(), rh = area.getHeight();

    juce::ColourGradient base (juce::Colour (0xff4a2412), rx, 0.0f, juce::Colour (0xff4a2412), rx + rw, 0.0f, false);
    base.addColour (0.45, juce::Colour (0xff8a4c27));
    g.setGradientFill (base);
    g.fillRect (area);

    // A fixed seed keeps the grain identical on every paint.
    juce::Random random (seed);
    // The grain lines wander by up to 0.6 units sideways at each step of 12. The random numbers
    // must be drawn in a fixed order, since a further draw in the middle would change all the
    // lines after it.
    for (int line = 0; line < 18; ++line)
    {
        juce::Path grain;
        float x = rx + random.nextFloat() * rw;
        grain.startNewSubPath (x, ry);
        for (float y = ry; y < ry + rh; y += 12.0f)
        {
            x += (random.nextFloat() - 0.5f) * 1.2f;
            // Just the drawn point is held inside the board, while x itself may wander out and
            // come back.
            grain.lineTo (juce::jlimit (rx, rx + rw, x), y);
        }
        const auto colour = random.nextBool() ? juce::Colours::black : juce::Colour (0xffc07a45);
        const float alpha = random.nextFloat() * 0.1f + 0.08f;
        g.setColour (colour.withAlpha (alpha));
        g.strokePath (grain, juce::PathStrokeType (random.nextFloat() + 0.6f));
    }
}

void drawBracket (juce::Graphics& g, const juce::String& caption, float x1, float x2, float y)
{
    const auto captionFont = font (13.0f, true);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (captionFont, caption, 0.0f, 0.0f);
    // The gap is as wide as the printed caption plus 5 units on each side. From 210 to 364 with a
    // caption 50 wide, the line is left open from 257 to 317.
    const float gap = glyphs.getBoundingBox (0, -1, true).getWidth() + 10.0f;
    const float mid = (x1 + x2) / 2.0f;

    g.setColour (colours::label);
    drawLine (g, { x1, y }, { mid - gap / 2.0f, y }, 1.2f);
    drawLine (g, { mid + gap / 2.0f, y }, { x2, y }, 1.2f);
    // The ends start 0.6 higher, half the line's thickness, so the corners close without a notch.
    drawLine (g, { x1, y - 0.6f }, { x1, y + 9.0f }, 1.2f);
    drawLine (g, { x2, y - 0.6f }, { x2, y + 9.0f }, 1.2f);

    g.setFont (captionFont);
    drawText (g, caption, { mid - gap / 2.0f, y - 8.0f, gap, 16.0f }, juce::Justification::centred);
}

// One printed text with its box in panel units, its font height and weight, its shade and its
// alignment in the box.
struct Legend
{
    const char* text;
    float x, y, w, h;
    float height;
    bool bold;
    bool dim;
    juce::Justification justification;
};

// Printed legends, in the order they are drawn; the brackets and the rule go between rows.
const Legend legends[] {
    { "VARNELO", 16, 0, 300, 32, 19, true, false, juce::Justification::centredLeft },
    { "QUARTER-INCH TAPE MACHINE", 604, 0, 400, 32, 13, false, true, juce::Justification::centredRight },
    { "INPUT", 48, 203, 120, 16, 14, true, false, juce::Justification::centred },
    { "OUTPUT", 48, 319, 120, 16, 14, true, false, juce::Justification::centred },
    { "BIAS", 176, 344, 120, 14.5f, 12.5f, true, false, juce::Justification::centred },
    { "LEVEL", 227, 344, 120, 14.5f, 12.5f, true, false, juce::Justification::centred },
    { "HF EQ", 278, 344, 120, 14.5f, 12.5f, true, false, juce::Justification::centred },
    { "HF EQ", 516, 344, 120, 14.5f, 12.5f, true, false, juce::Justification::centred },
    { "LF EQ", 570, 344, 120, 14.5f, 12.5f, true, false, juce::Justification::centred },
    { "SAT", 358, 240, 120, 12, 10, true, true, juce::Justification::centred },
    { "PEAK", 412, 240, 120, 12, 10, true, true, juce::Justification::centred },
    { "TAPE HISS", 385, 262, 120, 14.5f, 12.5f, true, false, juce::Justification::centred },
    { "OFF", 393, 281, 30, 14, 12, true, false, juce::Justification::centredRight },
    { "ON", 468, 281, 30, 14, 12, true, false, juce::Justification::centredLeft },
    { "WOW &", 385, 326, 120, 14.5f, 12.5f, true, false, juce::Justification::centred },
    { "FLUTTER", 385, 340, 120, 14.5f, 12.5f, true, false, juce::Justification::centred },
    { "TAPE SPEED", 708, 208, 120, 16, 14, true, false, juce::Justification::centred },
    { "FORMULA", 825, 208, 120, 16, 14, true, false, juce::Justification::centred },
    { "TRUE", 740, 334, 120, 15, 13, true, false, juce::Justification::centred },
    { "STEREO", 740, 348, 120, 15, 13, true, false, juce::Justification::centred },
    { "TRANSPORT", 824, 334, 120, 15, 13, true, false, juce::Justification::centred },
    { "MODELING", 824, 348, 120, 15, 13, true, false, juce::Justification::centred },
    { "ON", 782, 368, 120, 13, 11, true, false, juce::Justification::centred },
    { "OFF", 782, 402, 120, 13, 11, true, false, juce::Justification::centred },
};

// Draws legend rows first to last, numbered from 1 as printed on the panel's drawing.
void drawLegends (juce::Graphics& g, int first, int last)
{
    for (int row = first; row <= last; ++row)
    {
        // Rows count from 1 and are not checked against the table, which has 24. A row put in or
        // taken out shifts those after it, so the ranges that paintPanel() passes have to be
        // changed as well.
        const auto& legend = legends[row - 1];
        g.setColour (legend.dim ? colours::dimLabel : colours::label);
        g.setFont (font (legend.height, legend.bold));
        drawText (g, legend.text, { legend.x, legend.y, legend.w, legend.h }, legend.justification);
    }
}
} // namespace

Faceplate::Faceplate()
{
    setInterceptsMouseClicks (false, false);
    // Opaque, so that its cache has no alpha channel and repainting behind the animated widgets is
    // a plain copy.
    setOpaque (true);
}

Faceplate::~Faceplate() = default;

void Faceplate::paint (juce::Graphics& g)
{
    // The plate's slot is empty until the photographs are decoded. The address of its pixel data
    // goes along with the layer and tells the photographic panel from the vector one.
    const auto& plate = drawingSkin().slots[Skin::plateSlot];
    panel.draw (g, getLocalBounds(), reinterpret_cast<std::uintptr_t> (plate.getPixelData()), true,
                [this] (juce::Graphics& layer) { paintPanel (layer); });
}

// Paints the whole panel, which is why the order matters: surfaces first, then screws and grooves,
// then the printing on top. The photograph already has all of this in it and replaces the rest of
// the method.
void Faceplate::paintPanel (juce::Graphics& g) const
{
    const auto& images = drawingSkin();
    const juce::Rectangle<float> panel (0.0f, 0.0f, static_cast<float> (layout::panelWidth),
                                        static_cast<float> (layout::panelHeight));

    if (images.isPhotographic())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (images.slots[Skin::plateSlot], panel);
        return;
    }

    // The deck covers its strip of the panel; underneath it the panel is plain.
    g.setColour (colours::header);
    g.fillRect (layout::deck);

    // The two cheeks have different seeds, so their grain does not look like the same board used
    // twice.
    drawWood (g, { 0.0f, 32.0f, 24.0f, 408.0f }, 3);
    drawWood (g, { 996.0f, 32.0f, 24.0f, 408.0f }, 7);

    g.setColour (juce::Colour (0xff141414));
    g.fillRect (0.0f, 432.0f, 1020.0f, 8.0f);

    g.setColour (colours::header);
    g.fillRect (0.0f, 0.0f, 1020.0f, 32.0f);
    g.setColour (juce::Colours::black);
    drawLine (g, { 0.0f, 31.5f }, { 1020.0f, 31.5f }, 1.0f);

    drawLegends (g, 1, 2);

    g.setGradientFill (linear (colours::panelTop, 0.0f, 198.0f, colours::panelBottom, 0.0f, 432.0f));
    g.fillRect (24.0f, 198.0f, 972.0f, 234.0f);
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.drawRect (juce::Rectangle<float> (27.0f, 201.0f, 966.0f, 228.0f), 1.0f);

    for (const auto& at : { juce::Point<float> { 40, 214 }, juce::Point<float> { 980, 214 },
                            juce::Point<float> { 40, 418 }, juce::Point<float> { 980, 418 } })
        drawScrew (g, at, 8.0f);

    // A dark line with a light one directly to its right looks like a groove cut into the panel,
    // one on each side of the middle section.
    for (const float x : { 190.0f, 700.0f })
    {
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        drawLine (g, { x, 212.0f }, { x, 424.0f }, 1.0f);
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        drawLine (g, { x + 1.0f, 212.0f }, { x + 1.0f, 424.0f }, 1.0f);
    }

    // The legends are printed in groups so that the rule and the brackets can be drawn between
    // them; the calls together cover rows 1 to 24 once each.
    drawLegends (g, 3, 3);
    g.setColour (colours::label.withAlpha (0.8f));
    drawLine (g, { 40.0f, 318.0f }, { 178.0f, 318.0f }, 1.0f);
    drawLegends (g, 4, 4);

    drawBracket (g, "RECORD", 210.0f, 364.0f, 337.0f);
    drawLegends (g, 5, 7);
    drawBracket (g, "PLAY", 548.0f, 658.0f, 337.0f);
    drawLegends (g, 8, 18);

    const auto bezel = layout::buttonBezel.toFloat();
    g.setColour (juce::Colour (0xff141414));
    g.fillRoundedRectangle (bezel, 4.0f);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (bezel.reduced (0.5f), 4.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.07f));
    // A faint divider in the middle of the bezel, between the two groups of buttons under TAPE
    // SPEED and FORMULA.
    drawLine (g, { 809.0f, 236.0f }, { 809.0f, 318.0f }, 1.0f);

    drawLegends (g, 19, 24);
}
} // namespace twgui
