// The panel's images decode on a thread of their own from the first processor on: processors that
// come and go while they decode, an editor opened before they are ready, and the animation that
// stops repainting once nothing moves.
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>

using namespace editor_test;
using twgui::Skin;

namespace
{
juce::Image paintEditor (juce::Component& editor)
{
    juce::Image image (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g (image);
    editor.paintEntireComponent (g, true);
    return image;
}

bool waitForDecodedSkin()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (twgui::decodedSkin() == nullptr)
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return true;
}

// The images decode once per process, and these tests watch that once: each runs its scenario in a
// fresh copy of this program started for it alone (the framework's "threadsafe" death-test style
// runs the program again rather than forking this one), whose exit code gives the verdict. So they
// start with nothing decoded however the binary is run, whole or one test at a time.
void inAFreshProcess (void (*scenario)())
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            scenario();
            // Straight out, as the verdict is in: the framework's objects and the decoding thread are
            // left to the system rather than to static destructors racing them.
            std::fflush (nullptr);
            std::_Exit (testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode (0), "");
}

void processorsComingAndGoingWhileTheImagesDecode()
{
    ASSERT_EQ (twgui::decodedSkin(), nullptr);

    // Gone before decoding starts, gone while it runs, several alive at once, and editors asking
    // for the images to hurry.
    std::mt19937 random (7);
    for (int round = 0; round < 10; ++round)
    {
        auto first = std::make_unique<TapewellProcessor>();
        auto second = round % 3 == 0 ? std::make_unique<TapewellProcessor>() : nullptr;
        if (round % 2 == 1)
            twgui::hurrySkin();
        std::this_thread::sleep_for (std::chrono::milliseconds (std::uniform_int_distribution<int> (0, 300) (random)));
        first.reset();
        second.reset();
    }

    const Skin expected;
    const auto& decoded = twgui::skin();
    for (int slot = 0; slot < Skin::numSlots; ++slot)
    {
        const auto& a = decoded.slots[static_cast<size_t> (slot)];
        const auto& b = expected.slots[static_cast<size_t> (slot)];
        ASSERT_EQ (a.isValid(), b.isValid()) << "slot " << slot;
        if (! a.isValid())
            continue;
        EXPECT_EQ (a.getBounds(), b.getBounds()) << "slot " << slot;
        for (const auto& probe : { juce::Point<int> { 0, 0 }, juce::Point<int> { a.getWidth() / 2, a.getHeight() / 2 },
                                   juce::Point<int> { a.getWidth() - 1, a.getHeight() - 1 } })
            EXPECT_EQ (a.getPixelAt (probe.x, probe.y), b.getPixelAt (probe.x, probe.y)) << "slot " << slot;
    }
}

void editorOpenedBeforeTheImagesAreReady()
{
    TapewellProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditor());
    auto& editor = dynamic_cast<TapewellEditor&> (*created);
    editor.stopTimer();
    ASSERT_EQ (twgui::decodedSkin(), nullptr) << "the images were decoded before the editor opened";

    // The first frame comes at once, drawn without the images.
    const auto first = paintEditor (editor);
    EXPECT_EQ (first.getPixelAt (500, 5), twgui::colours::header);
    EXPECT_TRUE (editor.deck.isOpaque());

    ASSERT_TRUE (waitForDecodedSkin());
    editor.timerCallback();
    const auto shown = paintEditor (editor);

    // Once ready, the panel looks as a panel opened with the images does.
    std::unique_ptr<juce::AudioProcessorEditor> fresh (processor.createEditor());
    dynamic_cast<TapewellEditor&> (*fresh).stopTimer();
    EXPECT_TRUE (sameImages (shown, paintEditor (*fresh)));
    if (twgui::skin().isPhotographic())
    {
        EXPECT_FALSE (sameImages (first, shown));
        EXPECT_FALSE (editor.deck.isOpaque());
    }
}
} // namespace

TEST (SkinLoading, ProcessorsComingAndGoingWhileTheImagesDecodeLeaveThemWhole)
{
    inAFreshProcess (processorsComingAndGoingWhileTheImagesDecode);
}

TEST (SkinLoading, EditorOpenedBeforeTheImagesAreReadyShowsThemOnceTheyAre)
{
    inAFreshProcess (editorOpenedBeforeTheImagesAreReady);
}

TEST (EditorIdle, RepaintingStopsOnceAudioStopsAndTheNeedlesRest)
{
    TapewellProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditor());
    auto& editor = dynamic_cast<TapewellEditor&> (*created);
    editor.stopTimer();
    editor.setVisible (true);
    auto& repaints = RepaintCounter::attachTo (editor.getContent());

    double now = 50.0;
    const auto tickFor = [&] (double seconds, bool audio) {
        for (double end = now + seconds; now < end; now += 1.0 / 60.0)
        {
            if (audio)
            {
                processor.recordLevel = 0.35f;
                processor.outputLevel = 0.1f;
                processor.outputPeak = 0.5f;
                ++processor.blockCounter;
            }
            editor.animate (now);
        }
    };

    tickFor (1.0, true);
    EXPECT_GT (repaints.count, 60) << "meters and reels move while audio runs";

    // The levels hold for 0.3 s, then the needles fall back; within two seconds all is still.
    tickFor (2.0, false);
    repaints.count = 0;
    tickFor (2.0, false);
    EXPECT_EQ (repaints.count, 0);
}
