// The whole editor in a window on a virtual display: its size limits, every control bound to its
// parameter both ways with real mouse clicks, the host gestures a click produces, the animation fed
// from the processor's published values, both drawing modes, and audio running beside it.
#include "EditorTestSupport.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>

using namespace editor_test;
using twgui::Skin;

namespace
{
// Clicks through the window's peer, so that the framework's whole mouse path runs.
class Mouse
{
public:
    // The window is held by reference, so it must outlive this object. It also needs a peer, so it
    // has to be on the desktop before the first click.
    explicit Mouse (juce::Component& window) : top (window) {}

    // Keyboard modifiers are held for the whole click, as the framework reads them from its global
    // key state rather than from the mouse event.
    void click (juce::Component& target, juce::ModifierKeys keys = {})
    {
        // The target's centre is worked out once, before the first event, so press and release
        // land on the same point even if the click moves or redraws something.
        const auto at = centreOf (target);
        juce::ModifierKeys::currentModifiers = keys;
        move (at);
        press (at, keys);
        release (at);
        juce::ModifierKeys::currentModifiers = {};
        // The clock here is invented: each send adds 20 ms, so with these 400 ms the next click's
        // press comes 460 ms after this one's, however fast the test really runs.
        time += 400; // later clicks do not count as double-clicks
    }

    // Both presses hit the same point 40 ms apart on the invented clock, close enough for the
    // framework to join them into a double-click.
    void doubleClick (juce::Component& target)
    {
        const auto at = centreOf (target);
        move (at);
        press (at, {});
        release (at);
        press (at, {});
        release (at);
        time += 400;
    }

    // Moves with the button held, in ten equal steps, so the target sees a drag in progress and
    // not one jump. An offset of -60 in y arrives as moves of 6 units each. The offset is in the
    // window's coordinates, where negative y is up.
    void drag (juce::Component& target, juce::Point<float> by)
    {
        const auto at = centreOf (target);
        move (at);
        press (at, {});
        for (int step = 1; step <= 10; ++step)
            send (at + by * (static_cast<float> (step) / 10.0f), juce::ModifierKeys::leftButtonModifier);
        release (at + by);
        time += 400;
    }

private:
    // Converts from the target's own space to the window's through all parents and their
    // transforms, so the point stays right when the panel is scaled.
    juce::Point<float> centreOf (juce::Component& target) const
    {
        return top.getLocalPoint (&target, target.getLocalBounds().getCentre().toFloat());
    }

    // A move with no button flag comes before each press, so the framework already has the pointer
    // over the target when the button goes down.
    void move (juce::Point<float> at) { send (at, {}); }
    // The peer has no separate calls for down and up. It compares the button flags with those of
    // the event before: the left flag appearing is a press, and its absence in release is the
    // button coming up.
    void press (juce::Point<float> at, juce::ModifierKeys modifiers)
    {
        send (at, modifiers.withFlags (juce::ModifierKeys::leftButtonModifier));
    }
    void release (juce::Point<float> at) { send (at, {}); }

    // Every mouse event of this class passes through here. A failed ASSERT leaves this function
    // alone, so the caller goes on to its next event, and the test is still marked as failed.
    void send (juce::Point<float> at, juce::ModifierKeys modifiers)
    {
        auto* peer = top.getPeer();
        ASSERT_NE (peer, nullptr);
        // Time moves on before the event is sent, so no two events share a time stamp.
        time += 20;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, modifiers,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                time);
    }

    juce::Component& top;
    // Read from the system clock once, then advanced by hand, which keeps click timing independent
    // of the machine's load.
    juce::int64 time = juce::Time::currentTimeMillis();
};

// Each test gets a processor and an open window of its own, so parameter values and needle
// positions do not carry over from one test to the next.
class EditorWindow : public testing::Test
{
protected:
    EditorWindow()
    {
        // The cast gives null if the processor returns another kind of editor. A constructor
        // cannot use ASSERT, so it stops early here and the tests check the pointer themselves
        // before using it.
        editor.reset (dynamic_cast<TapewellEditor*> (processor.createEditor()));
        if (editor == nullptr)
            return;
        editor->setTopLeftPosition (20, 20);
        // Going on the desktop gives the editor its native peer, which Mouse sends its events to.
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    ~EditorWindow() override
    {
        // The editor may already be gone, since one test closes it itself; hence the null check.
        // Otherwise the window leaves the desktop before the editor is destroyed.
        if (editor != nullptr)
            editor->removeFromDesktop();
        editor.reset();
    }

    // The image has the editor's current size in pixels: 1020 x 440 at the opening size, 2040 x
    // 880 once the editor is doubled.
    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    // Publishes levels as the audio thread does and runs one animation tick at the given time.
    void publishAndTick (double now, float recordLevel, float outputLevel, float peak, bool newBlock = true)
    {
        processor.recordLevel = recordLevel;
        processor.outputLevel = outputLevel;
        processor.outputPeak = peak;
        // The counter is how the editor learns that audio is still running. Leaving it unchanged
        // plays the part of a host that has stopped calling the processor, while the old levels
        // stay published.
        if (newBlock)
            ++processor.blockCounter;
        // The tick is called directly with a time chosen by the test, so the movement between two
        // ticks can be worked out exactly.
        editor->animate (now);
    }

    // Declared before the editor, so it is destroyed after it; the editor listens to this
    // processor for as long as it lives.
    TapewellProcessor processor;
    std::unique_ptr<TapewellEditor> editor;
};

// Every knob of the panel with two values of its parameter's grid to set and to automate: one inside the
// range, and one end of it (the top for every other knob, the bottom for the rest), neither the default.
struct Knob
{
    tw::ParameterIndex parameter;
    const char* id;
    float newValue;
    float automated;
    float defaultValue;
};

const auto knobs = [] {
    std::array<Knob, twgui::panel::kKnobs.size()> rows {};
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        const auto parameter = twgui::panel::kKnobs[i].parameter;
        const auto& p = tw::kParameters[parameter];
        const float inside = tw::snapToGrid (p, p.minimum + 0.37f * (p.maximum - p.minimum));
        rows[i] = { parameter, p.id, inside, i % 2 == 0 ? p.maximum : p.minimum, p.defaultValue };
    }
    return rows;
}();
} // namespace

//==============================================================================
TEST_F (EditorWindow, OpensAtPanelSizeAndResizesAtAFixedAspectRatio)
{
    ASSERT_NE (editor, nullptr) << "createEditor must return the panel editor";
    EXPECT_EQ (editor->getWidth(), 1020);
    EXPECT_EQ (editor->getHeight(), 440);
    EXPECT_TRUE (editor->isResizable());

    struct Case
    {
        int askWidth, askHeight;
        int width, height;
        float scale;
    };
    // In the first case the width wins: 1530 / 1020 = 1.5, so the height becomes 440 * 1.5 = 660.
    // Requests outside the limits end at 0.7 (714 x 308) or 2.0 (2040 x 880). The last case
    // returns from double size to the opening size.
    const Case cases[] { { 1530, 440, 1530, 660, 1.5f },
                         { 2040, 880, 2040, 880, 2.0f },
                         { 300, 100, 714, 308, 0.7f },
                         { 5000, 3000, 2040, 880, 2.0f },
                         { 1020, 440, 1020, 440, 1.0f } };
    for (const auto& c : cases)
    {
        // This call applies the editor's size limits and aspect ratio, as a resize by the user
        // would; a plain setSize would skip them.
        editor->setBoundsConstrained (editor->getBounds().withSize (c.askWidth, c.askHeight));
        EXPECT_EQ (editor->getWidth(), c.width) << c.askWidth << " x " << c.askHeight;
        EXPECT_EQ (editor->getHeight(), c.height) << c.askWidth << " x " << c.askHeight;
        // The scale sits in the content's transform while its bounds stay at 1020 x 440, so the
        // widgets inside keep their panel coordinates at any window size.
        const auto transform = editor->getContent().getTransform();
        EXPECT_NEAR (transform.mat00, c.scale, 1.0e-6f);
        EXPECT_NEAR (transform.mat11, c.scale, 1.0e-6f);
        EXPECT_EQ (editor->getContent().getBounds(), juce::Rectangle<int> (0, 0, 1020, 440));
    }
}

TEST_F (EditorWindow, WidgetsSitWhereThePanelPutsThem)
{
    ASSERT_NE (editor, nullptr);
    struct Placement
    {
        juce::Component* widget;
        juce::Rectangle<int> bounds;
        const char* tooltip;
    };
    const Placement placements[] {
        { &editor->faceplate, { 0, 0, 1020, 440 }, nullptr },
        { &editor->deck, twgui::layout::deck, nullptr },
        { &editor->recVuMeter, twgui::layout::recMeter, nullptr },
        { &editor->playVuMeter, twgui::layout::playMeter, nullptr },
        { &editor->satLed, { 407, 217, 22, 22 }, "Lights when the signal on tape passes +2 VU" },
        { &editor->peakLed, { 461, 217, 22, 22 }, "Lights when the output peaks above -1 dBFS" },
        { &editor->knob (tw::kInput), twgui::layout::inputKnob, "Input gain before the tape machine" },
        { &editor->knob (tw::kOutput), twgui::layout::outputKnob, "Output gain after the tape machine" },
        { &editor->knob (tw::kBias),
          { 208, 362, 56, 58 },
          "Bias: below centre is grittier with hysteresis, above centre is cleaner and darker" },
        { &editor->knob (tw::kWowFlutter), { 417, 362, 56, 58 }, "Wow & flutter depth (needs Transport Modeling)" },
        { &editor->knob (tw::kLfPlay), { 602, 362, 56, 58 }, "Low-frequency playback EQ" },
        { &editor->rocker (tw::kHiss), twgui::layout::hissSwitch, "Adds tape hiss" },
        { &editor->rocker (tw::kTransport), twgui::layout::transportSwitch, "Wow, flutter and speed drift on or off" },
        { &editor->lampButton (tw::kSpeed, 0), twgui::layout::speedLow,
          "7.5 ips: bigger head bump, softer top end, more wow" },
        { &editor->lampButton (tw::kFormula, 3), twgui::layout::formulaButtons[3],
          "Vintage formula: early, soft saturation and more hiss" },
    };
    for (const auto& p : placements)
    {
        auto& widget = *p.widget;
        EXPECT_EQ (widget.getParentComponent(), &editor->getContent());
        EXPECT_EQ (widget.getBounds(), p.bounds);
        if (p.tooltip != nullptr)
        {
            auto* client = dynamic_cast<juce::TooltipClient*> (&widget);
            ASSERT_NE (client, nullptr);
            EXPECT_EQ (client->getTooltip(), p.tooltip);
        }
    }
    // Later controls lie above the faceplate and the deck.
    EXPECT_EQ (editor->getContent().getIndexOfChildComponent (&editor->faceplate), 0);
    EXPECT_EQ (editor->getContent().getComponentAt (445, 390), &editor->knob (tw::kWowFlutter));

    // Every row of the panel's tables has its own control, where the row puts it, above the faceplate,
    // in the tables' order.
    std::vector<std::pair<juce::Component*, twgui::panel::Box>> rows;
    for (const auto& row : twgui::panel::kKnobs)
        rows.emplace_back (&editor->knob (row.parameter), row.bounds);
    for (const auto& row : twgui::panel::kSwitches)
        rows.emplace_back (&editor->rocker (row.parameter), row.bounds);
    for (const auto& row : twgui::panel::kLampButtons)
        rows.emplace_back (&editor->lampButton (row.parameter, row.choice), row.bounds);
    int previous = 0;
    for (const auto& [control, box] : rows)
    {
        EXPECT_EQ (control->getBounds(), twgui::layout::rectangle (box));
        const int index = editor->getContent().getIndexOfChildComponent (control);
        EXPECT_GT (index, previous);
        previous = index;
    }
}

//==============================================================================
TEST_F (EditorWindow, KnobsChangeTheirParametersAndFollowThemBack)
{
    ASSERT_NE (editor, nullptr);
    for (const auto& k : knobs)
    {
        auto& slider = editor->knob (k.parameter);
        HostRecorder host (processor);
        const int index = parameter (processor, k.id).getParameterIndex();

        slider.setValue (k.newValue, juce::sendNotificationSync);
        EXPECT_NEAR (plainValue (processor, k.id), k.newValue, 1.0e-4f) << k.id;
        EXPECT_EQ (host.counts[index].changes, 1) << k.id;
        EXPECT_EQ (host.counts[index].begins, host.counts[index].ends) << k.id;

        automate (processor, k.id, k.automated);
        EXPECT_NEAR (slider.getValue(), k.automated, 1.0e-4) << k.id;
    }
}

TEST_F (EditorWindow, DraggingAKnobUpIsOneGesture)
{
    ASSERT_NE (editor, nullptr);
    Mouse mouse (*editor);
    HostRecorder host (processor);
    const int index = parameter (processor, "input").getParameterIndex();

    mouse.drag (editor->knob (tw::kInput), { 0.0f, -60.0f });
    EXPECT_GT (plainValue (processor, "input"), 1.0f);
    EXPECT_EQ (host.counts[index].begins, 1);
    EXPECT_EQ (host.counts[index].ends, 1);
    EXPECT_GE (host.counts[index].changes, 1);
}

TEST_F (EditorWindow, DoubleClickAndAltClickReturnKnobsToTheirDefaults)
{
    ASSERT_NE (editor, nullptr);
    Mouse mouse (*editor);
    for (const auto& k : knobs)
    {
        auto& slider = editor->knob (k.parameter);
        automate (processor, k.id, k.automated);
        mouse.doubleClick (slider);
        EXPECT_NEAR (plainValue (processor, k.id), k.defaultValue, 1.0e-4f) << k.id << " after a double-click";

        automate (processor, k.id, k.automated);
        mouse.click (slider, juce::ModifierKeys::altModifier);
        EXPECT_NEAR (plainValue (processor, k.id), k.defaultValue, 1.0e-4f) << k.id << " after an Alt-click";

        // A plain click leaves the value alone.
        automate (processor, k.id, k.automated);
        mouse.click (slider);
        EXPECT_NEAR (plainValue (processor, k.id), k.automated, 1.0e-4f) << k.id << " after a click";
    }
}

TEST_F (EditorWindow, SwitchesToggleTheirParametersAndFollowThemBack)
{
    ASSERT_NE (editor, nullptr);
    Mouse mouse (*editor);
    // Every switch of the panel, from its parameter's default.
    for (const auto& row : twgui::panel::kSwitches)
    {
        const struct
        {
            const char* id;
            bool initially;
        } s { tw::kParameters[row.parameter].id, tw::isOn (tw::kParameters[row.parameter].defaultValue) };
        auto& rocker = editor->rocker (row.parameter);
        EXPECT_EQ (rocker.getToggleState(), s.initially) << s.id;
        mouse.click (rocker);
        EXPECT_EQ (plainValue (processor, s.id), s.initially ? 0.0f : 1.0f) << s.id;
        EXPECT_EQ (rocker.getToggleState(), ! s.initially) << s.id;
        mouse.click (rocker);
        EXPECT_EQ (plainValue (processor, s.id), s.initially ? 1.0f : 0.0f) << s.id;

        automate (processor, s.id, s.initially ? 0.0f : 1.0f);
        EXPECT_EQ (rocker.getToggleState(), ! s.initially) << s.id;
    }
}

TEST_F (EditorWindow, LampButtonClickIsOneHostGestureAndTheLitOneSendsNothing)
{
    ASSERT_NE (editor, nullptr);
    Mouse mouse (*editor);

    // A fresh instance: 15 ips and Classic.
    EXPECT_TRUE (editor->lampButton (tw::kSpeed, 1).getToggleState());
    EXPECT_FALSE (editor->lampButton (tw::kSpeed, 0).getToggleState());
    EXPECT_TRUE (editor->lampButton (tw::kFormula, 0).getToggleState());

    HostRecorder host (processor);
    mouse.click (editor->lampButton (tw::kSpeed, 1));
    EXPECT_EQ (host.total(), 0);
    EXPECT_TRUE (editor->lampButton (tw::kSpeed, 1).getToggleState());

    const int speed = parameter (processor, "speed").getParameterIndex();
    mouse.click (editor->lampButton (tw::kSpeed, 0));
    EXPECT_EQ (plainValue (processor, "speed"), 0.0f);
    EXPECT_EQ (host.counts[speed].begins, 1);
    EXPECT_EQ (host.counts[speed].changes, 1);
    EXPECT_EQ (host.counts[speed].ends, 1);
    EXPECT_EQ (host.total(), 3);
    EXPECT_TRUE (editor->lampButton (tw::kSpeed, 0).getToggleState());
    EXPECT_FALSE (editor->lampButton (tw::kSpeed, 1).getToggleState());

    // Each formula in turn lights its own button alone.
    for (const int choice : { 3, 1, 2, 0 })
    {
        mouse.click (editor->lampButton (tw::kFormula, choice));
        EXPECT_EQ (plainValue (processor, "formula"), static_cast<float> (choice));
        for (int i = 0; i < tw::kParameters[tw::kFormula].numChoices(); ++i)
            EXPECT_EQ (editor->lampButton (tw::kFormula, i).getToggleState(), i == choice) << "button " << i;
    }
}

TEST_F (EditorWindow, AutomationRelightsLampButtonsWithoutClicks)
{
    ASSERT_NE (editor, nullptr);
    std::vector<std::unique_ptr<ClickCounter>> clicks;
    for (const auto& row : twgui::panel::kLampButtons)
        clicks.push_back (std::make_unique<ClickCounter> (editor->lampButton (row.parameter, row.choice)));
    HostRecorder host (processor);

    automate (processor, "speed", 0.0f);
    EXPECT_TRUE (editor->lampButton (tw::kSpeed, 0).getToggleState());
    EXPECT_FALSE (editor->lampButton (tw::kSpeed, 1).getToggleState());

    // From another thread, as host automation arrives: relit on the message thread.
    std::thread automation ([this] { automate (processor, "formula", 2.0f); });
    automation.join();
    pumpMessagesUntil ([this] { return editor->lampButton (tw::kFormula, 2).getToggleState(); });
    EXPECT_TRUE (editor->lampButton (tw::kFormula, 2).getToggleState());
    EXPECT_FALSE (editor->lampButton (tw::kFormula, 0).getToggleState());

    for (const auto& counter : clicks)
        EXPECT_EQ (counter->clicks, 0);
    for (const auto& [index, counts] : host.counts)
    {
        EXPECT_EQ (counts.begins, 0) << "parameter " << index;
        EXPECT_EQ (counts.ends, 0) << "parameter " << index;
    }
    EXPECT_EQ (plainValue (processor, "speed"), 0.0f);
    EXPECT_EQ (plainValue (processor, "formula"), 2.0f);
}

//==============================================================================
TEST_F (EditorWindow, TimerTickReadsThePublishedValues)
{
    ASSERT_NE (editor, nullptr);
    // Keeps the editor's own ticks, which use the real time, from mixing with the invented times
    // below.
    editor->stopTimer();
    const float leftBefore = editor->deck.getLeftAngle();

    publishAndTick (10.0, 0.6f, 0.1259f, 0.95f);
    EXPECT_EQ (processor.outputPeak.load(), 0.0f) << "the peak is taken on every tick";
    // The second tick publishes a peak of zero, yet PEAK must still be lit afterwards, so the lamp
    // holds for longer than one tick.
    publishAndTick (10.0 + 1.0 / 60.0, 0.6f, 0.1259f, 0.0f);

    EXPECT_TRUE (editor->satLed.isLit());
    EXPECT_TRUE (editor->peakLed.isLit());
    EXPECT_GT (editor->recVuMeter.getNeedle(), 0.0f);
    EXPECT_NEAR (editor->playVuMeter.getNeedle(), editor->getAnimation().playNeedle, 1.0e-6f);
    // The first tick has no earlier one to measure from, so two ticks give 1/60 s of turning: 0.5
    // / 0.8 turns per second, about 0.0655 radians.
    EXPECT_NEAR (editor->deck.getLeftAngle() - leftBefore, (1.0f / 60.0f) * 0.5f * 6.2831853f / 0.8f, 1.0e-4f);

    // At 7.5 ips the reels turn half as fast; once audio stops they stand.
    automate (processor, "speed", 0.0f);
    float left = editor->deck.getLeftAngle();
    publishAndTick (10.0 + 2.0 / 60.0, 0.6f, 0.1259f, 0.0f);
    EXPECT_NEAR (editor->deck.getLeftAngle() - left, (1.0f / 60.0f) * 0.25f * 6.2831853f / 0.8f, 1.0e-4f);
    // Nearly half a second has passed since the last new block, so this tick finds the audio
    // stopped. The angle is read after it, and the next tick must leave it exactly as it is.
    publishAndTick (10.5, 0.6f, 0.1259f, 0.0f, false);
    left = editor->deck.getLeftAngle();
    publishAndTick (10.6, 0.6f, 0.1259f, 0.0f, false);
    EXPECT_EQ (editor->deck.getLeftAngle(), left);
    // The record level is still published as 0.6, so the lamp goes dark because the blocks
    // stopped, not because the level fell.
    EXPECT_FALSE (editor->satLed.isLit());
}

TEST_F (EditorWindow, AudioRunsBesideTheOpenEditorWithoutAllocating)
{
    ASSERT_NE (editor, nullptr);
    processor.prepareToPlay (48000.0, 512);
    const float leftBefore = editor->deck.getLeftAngle();

    std::atomic<bool> stop { false };
    std::atomic<std::size_t> allocations { 0 };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        while (! stop)
        {
            // The input is written anew each time because processBlock works in place. Counting
            // samples from the block number carries the sine on across block edges without a jump.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, 0.5f * std::sin (0.05f * static_cast<float> (i + 512 * blocks)));
            // Opened after the buffers exist and the input is written, and read straight after
            // processBlock, so the count covers the processing call and not the test's own setup.
            const testing_support::AllocationScope scope;
            processor.processBlock (buffer, midi);
            allocations += scope.count();
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    // The editor's own 60 Hz timer animates meanwhile. On a loaded machine the message thread may get
    // few ticks in a second, so keep pumping (within a generous bound) until the panel has moved.
    pumpMessagesUntil ([&] {
        // All three must hold: enough blocks, reels that have turned and a REC needle off its
        // rest. If they do not within the default 10 seconds, the checks below say which one
        // failed.
        return blocks.load() > 20 && editor->deck.getLeftAngle() != leftBefore && editor->recVuMeter.getNeedle() > 0.05f;
    });
    // The thread uses this function's local variables by reference, so it must be stopped and
    // joined before they go out of scope and before the final counts are read.
    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 20);
    EXPECT_EQ (allocations.load(), 0u);
    EXPECT_NE (editor->deck.getLeftAngle(), leftBefore) << "the reels turn while audio runs";
    EXPECT_GT (editor->recVuMeter.getNeedle(), 0.05f);
}

TEST_F (EditorWindow, ClosingAndReopeningStartsAfresh)
{
    ASSERT_NE (editor, nullptr);
    // These ticks move the needles and light the lamps of the first window, so that state left
    // over from it would show up in the next one.
    publishAndTick (5.0, 0.6f, 0.5f, 1.0f);
    publishAndTick (5.1, 0.6f, 0.5f, 1.0f);
    editor->removeFromDesktop();
    editor.reset();

    for (int opening = 0; opening < 2; ++opening)
    {
        std::unique_ptr<juce::AudioProcessorEditor> again (processor.createEditor());
        auto* panel = dynamic_cast<TapewellEditor*> (again.get());
        ASSERT_NE (panel, nullptr);
        again->addToDesktop (0);
        again->setVisible (true);

        // Before its first tick a new window shows needles at rest and lamps off.
        const auto& fresh = panel->getAnimation();
        // No messages have been dispatched since the window opened, so its timer cannot have
        // ticked yet. The reference follows the live state, so these checks must come before the
        // pumping below.
        EXPECT_EQ (fresh.recNeedle, 0.0f);
        EXPECT_EQ (fresh.playNeedle, 0.0f);
        EXPECT_EQ (fresh.satHold, 0.0f);
        EXPECT_EQ (fresh.peakHold, 0.0f);
        EXPECT_EQ (fresh.lastBlockTime, -1.0);
        EXPECT_EQ (fresh.lastTickTime, 0.0);
        EXPECT_FALSE (panel->satLed.isLit());
        EXPECT_FALSE (panel->peakLed.isLit());

        EXPECT_TRUE (panel->isTimerRunning());
        pumpMessagesUntil ([panel] { return panel->getAnimation().lastTickTime > 0.0; });
        EXPECT_GT (panel->getAnimation().lastTickTime, 0.0) << "the 60 Hz timer ticks";
        again->removeFromDesktop();
    }
}

//==============================================================================
TEST_F (EditorWindow, VectorPanelProbes)
{
    ASSERT_NE (editor, nullptr);
    // Saves the shared skin first and puts it back when the test ends, even after a failed ASSERT,
    // so later tests do not inherit the changed images.
    ScopedSkin scope;
    scope.vector();
    editor->stopTimer();
    automate (processor, "speed", 0.0f);
    publishAndTick (20.0, 0.1f, 0.1f, 0.95f);
    // Set after the tick, because a tick moves the needle itself; with the timer stopped, it then
    // stays at full scale for both snapshots.
    editor->recVuMeter.setNeedle (1.0f);

    for (const float scale : { 1.0f, 2.0f })
    {
        editor->setSize (juce::roundToInt (1020 * scale), juce::roundToInt (440 * scale));
        // Swapping an image in the shared skin tells no component about it, so the faceplate is
        // asked to draw again.
        editor->faceplate.repaint();
        const auto image = snapshot();
        ASSERT_EQ (image.getWidth(), juce::roundToInt (1020 * scale));
        // Takes panel units, so the same probes serve both scales: (470.5, 226) is read at pixel
        // (941, 452) when the scale is 2.
        const auto at = [&] (float x, float y) {
            return image.getPixelAt (juce::roundToInt (x * scale), juce::roundToInt (y * scale));
        };

        EXPECT_EQ (at (500, 5), twgui::colours::header) << "scale " << scale;
        // LOW lit, HIGH dark, CLASSIC lit: lamp strips 25 units wide, 7 below the button's top.
        EXPECT_LE (colourDistance (at (768, 248), twgui::colours::lampRed), 2) << describe (at (768, 248));
        EXPECT_EQ (at (768, 289), juce::Colour (0xff161616));
        EXPECT_LE (colourDistance (at (851, 248), twgui::colours::lampRed), 2);
        EXPECT_EQ (at (919, 248), juce::Colour (0xff161616));
        // True stereo on (lever up), hiss off (paddle left).
        EXPECT_GT (luminance (at (800, 374)), 110.0f);
        EXPECT_LT (luminance (at (800, 406)), 40.0f);
        EXPECT_GT (luminance (at (428, 283)), 110.0f);
        EXPECT_LT (luminance (at (460, 288)), 40.0f);
        // PEAK lit: the lens is bright; SAT dark.
        EXPECT_GT (luminance (at (470.5f, 226)), 180.0f);
        EXPECT_LT (luminance (at (416.5f, 226)), 100.0f);
        // The REC needle at full scale crosses the face 78 units from the pivot; the PLAY needle,
        // barely off its rest, does not.
        const float theta = twgui::VUMeter::angleForPosition (1.0f);
        // The needle is thin and its place is rounded to a pixel, so the darkest of nine
        // neighbouring pixels is taken; a single pixel could just miss it.
        const auto darkestNear = [&] (float x, float y) {
            float darkest = 255.0f;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    darkest = std::min (darkest, luminance (image.getPixelAt (juce::roundToInt (x * scale) + dx,
                                                                              juce::roundToInt (y * scale) + dy)));
            return darkest;
        };
        // The pivot lies 73 units right of and 120.4 below the meter's corner. The cosine is
        // subtracted because y grows downwards.
        EXPECT_LT (darkestNear (214 + 73 + 78 * std::sin (theta), 216 + 120.4f - 78 * std::cos (theta)), 60.0f);
        // The same point on the PLAY meter, 316 units to the right, must have no dark pixel, which
        // shows that the dark spot on REC is the needle and not part of the face.
        EXPECT_GT (darkestNear (530 + 73 + 78 * std::sin (theta), 216 + 120.4f - 78 * std::cos (theta)), 150.0f);
    }
}

TEST_F (EditorWindow, PhotographicPanelProbes)
{
    ASSERT_NE (editor, nullptr);
    const juce::Colour plate (0xff305070);
    ScopedSkin scope;
    // The plate has three pixels per panel unit. The knob strips fill all 128 cells, numbered 0 to
    // 127, so the middle of travel is 63.5, an even blend of frames 63 and 64. The reel strip
    // fills 120 cells and leaves the last 8 transparent.
    scope.set (Skin::plateSlot, solidImage (3060, 1320, plate))
        .set (Skin::controlsOffSlot, controlAreaPhoto (false))
        .set (Skin::controlsOnSlot, controlAreaPhoto (true))
        .set (Skin::knobBigStripSlot, filmstrip (16, 16, 128, frameColour))
        .set (Skin::knobSmallStripSlot, filmstrip (16, 16, 128, frameColour))
        .set (Skin::reelStripSlot, filmstrip (35, 11, 120, frameColour));
    editor->stopTimer();
    editor->faceplate.repaint();
    automate (processor, "hiss", 1.0f);
    // One tick is enough to light PEAK, but it turns no reel, so the reel can be checked against
    // its first frame below.
    publishAndTick (30.0, 0.1f, 0.1f, 0.95f);

    const auto image = snapshot();
    // The photograph replaces the whole vector panel, header band included.
    EXPECT_EQ (image.getPixelAt (500, 5), plate);
    EXPECT_EQ (image.getPixelAt (170, 420), plate);
    // Controls are patches of the matching control photograph.
    EXPECT_LE (colourDistance (image.getPixelAt (470, 228), unitColour (470 - 392, 228 - 212, true)), 3);  // PEAK lit
    // The control photograph starts at (392, 212) on the panel, so this pixel is its unit (24,
    // 16). Its blue is 121 in the off photograph and 249 in the on one, so a tolerance of 3 cannot
    // confuse them.
    EXPECT_LE (colourDistance (image.getPixelAt (416, 228), unitColour (416 - 392, 228 - 212, false)), 3); // SAT dark
    EXPECT_LE (colourDistance (image.getPixelAt (445, 290), unitColour (445 - 392, 290 - 212, true)), 3);  // hiss on
    // The speed was not changed in this test, so the default of 15 ips applies: LOW comes from the
    // off photograph and HIGH from the on one.
    EXPECT_LE (colourDistance (image.getPixelAt (760, 260), unitColour (760 - 392, 260 - 212, false)), 3); // LOW dark
    EXPECT_LE (colourDistance (image.getPixelAt (760, 300), unitColour (760 - 392, 300 - 212, true)), 3);  // HIGH lit
    // Knobs show their filmstrip frames: input at 0 dB is the middle of travel (frame 63 and 64 blended).
    EXPECT_LE (colourDistance (image.getPixelAt (108, 258), frameColour (63).interpolatedWith (frameColour (64), 0.5f)),
               3);
    // Wow & flutter at its default 1.00 of 0..2: also the middle.
    EXPECT_LE (colourDistance (image.getPixelAt (445, 383), frameColour (63).interpolatedWith (frameColour (64), 0.5f)),
               3);
    // The left reel's band shows frame 0; a guide post over it shows the photograph again.
    EXPECT_LE (colourDistance (image.getPixelAt (24 + 176, 32 + 60), frameColour (0)), 2);
    // This compares exactly, because the photograph has one colour and scaling it changes nothing;
    // any trace of the reel's frame would show.
    EXPECT_EQ (image.getPixelAt (24 + 296, 32 + 12), plate);
}

//==============================================================================
TEST_F (EditorWindow, OversamplingMenuOpensByMouseAndKeyboardAndSetsBothSettings)
{
    ASSERT_NE (editor, nullptr);
    editor->stopTimer();
    using Button = twgui::OversamplingButton;
    using tw::Oversampling;
    constexpr int same = tw::OversamplingSettings::sameAsRealtime;
    auto& button = editor->oversamplingButton;

    // In the header band, beside the name, with its tooltip; it says what the processor holds.
    const auto bounds = twgui::layout::rectangle (twgui::panel::kOversamplingButton.bounds);
    EXPECT_EQ (button.getBounds(), bounds);
    EXPECT_LE (bounds.getBottom(), 32);
    EXPECT_EQ (button.getTooltip(), twgui::panel::kOversamplingButton.tooltip);
    EXPECT_EQ (button.label(), "OVERSAMPLING 4x");

    // A click opens the menu; so does Return with the keyboard's focus, as on every other button.
    Mouse mouse (*editor);
    mouse.click (button);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    button.grabKeyboardFocus();
    EXPECT_TRUE (static_cast<juce::Component&> (button).keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());

    // Each item gives its setting and leaves the other; a dismissed menu changes nothing.
    struct Case
    {
        const char* item;
        Oversampling realtime;
        int offline;
    };
    const Case cases[] = {
        { "16x", Oversampling::x16, same },
        { "8x", Oversampling::x8, same }, // the offline section's 8x below is a different item
    };
    tw::OversamplingSettings settings;
    for (const auto& c : cases)
    {
        int id = 0;
        const auto menu = Button::menuFor (settings);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == c.item && id == 0)
                id = it.getItem().itemID;
        settings = Button::chosen (settings, id);
        EXPECT_EQ (settings.realtime, c.realtime) << c.item;
        EXPECT_EQ (settings.offline, c.offline) << c.item;
    }
    std::vector<std::pair<juce::String, bool>> items;
    const auto menu = Button::menuFor (settings);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSectionHeader)
            items.push_back ({ it.getItem().text, it.getItem().isTicked });
    const std::vector<std::pair<juce::String, bool>> expected { { "4x", false },  { "8x", true },
                                                                { "16x", false }, { "Same as playback", true },
                                                                { "4x", false },  { "8x", false },
                                                                { "16x", false } };
    EXPECT_EQ (items, expected);
    int offline16 = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "16x")
            offline16 = it.getItem().itemID; // the last 16x: the offline section's
    settings = Button::chosen (settings, offline16);
    EXPECT_EQ (settings.realtime, Oversampling::x8);
    EXPECT_EQ (settings.offline, tw::indexOf (Oversampling::x16));
    EXPECT_EQ (Button::chosen (settings, 0).offline, settings.offline);

    // What the menu chose reaches the processor, and what the processor holds (a restored state)
    // comes back on the next tick.
    // The host hears that the state changed (no parameter did, so nothing else would tell it the
    // project needs saving), once for a change and not for an item that was already chosen.
    struct StateChanges final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            count += details.nonParameterStateChanged ? 1 : 0;
        }
        int count = 0;
    } stateChanges;
    processor.addListener (&stateChanges);
    ASSERT_TRUE (button.onChange != nullptr);
    button.onChange (settings);
    EXPECT_EQ (processor.oversamplingSettings().realtime, Oversampling::x8);
    EXPECT_EQ (processor.oversamplingSettings().offline, tw::indexOf (Oversampling::x16));
    EXPECT_EQ (stateChanges.count, 1);
    button.onChange (settings);
    EXPECT_EQ (stateChanges.count, 1);
    processor.removeListener (&stateChanges);
    processor.setOversamplingSettings ({ Oversampling::x16, same });
    editor->animate (20.0);
    EXPECT_EQ (button.label(), "OVERSAMPLING 16x");
    processor.setOversamplingSettings ({ Oversampling::x4, tw::indexOf (Oversampling::x8) });
    editor->animate (20.1);
    EXPECT_EQ (button.label(), "OVERSAMPLING 4x, OFFLINE 8x");

    // Every label the settings can give fits inside the outline.
    for (int realtime = 0; realtime < tw::kNumOversamplings; ++realtime)
        for (int offline = same; offline < tw::kNumOversamplings; ++offline)
        {
            button.show ({ tw::oversamplingOf (realtime), offline });
            const float width = juce_compat::stringWidth (twgui::font (Button::textHeight, true), button.label());
            EXPECT_LE (width, static_cast<float> (bounds.getWidth()) - 2.0f * Button::textMargin - 1.0f)
                << button.label() << ": " << width;
        }
}
