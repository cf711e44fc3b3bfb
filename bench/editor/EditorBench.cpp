// The editor's costs.
// - idleAnimation: one 60 Hz animation tick with audio running (levels moving, reels turning) and
//   the repaint it causes, at 1x and 2x window scale in both drawing modes. The counter
//   cpu_share_60Hz is the fraction of one core that 60 such frames a second take; dirty_share the
//   fraction of the window repainted per frame; cache_MB what the open editor keeps between frames
//   (its widgets' layers and the shared resampled reel frames). Times are CPU times, so other work
//   on the machine does not count.
// - openCold, openEditor, reopenEditor: wall time from createEditor to the first painted frame,
//   with the images still decoding (the first processor created just before), with a processor
//   created 3 s earlier, and opening the same processor's editor again.
#include "gui/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "gui/Widgets.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace
{
enum Mode
{
    vectorMode = 0,
    photographicMode = 1
};

// Photographic mode is measured with stand-in images of the real sizes when the build embeds none,
// since the cost is in scaling and copying pixels, not in what they show.
void useStandInPhotographs (twgui::Skin& skin)
{
    const auto solid = [] (int w, int h, juce::Image::PixelFormat format, juce::Colour c) {
        juce::Image image (format, w, h, false);
        image.clear (image.getBounds(), c);
        return image;
    };
    using S = twgui::Skin;
    auto& slots = skin.slots;
    if (! slots[S::plateSlot].isValid())
        slots[S::plateSlot] = solid (3060, 1320, juce::Image::RGB, juce::Colour (0xff303030));
    if (! slots[S::controlsOffSlot].isValid())
        slots[S::controlsOffSlot] = solid (1728, 624, juce::Image::RGB, juce::Colour (0xff202020));
    if (! slots[S::controlsOnSlot].isValid())
        slots[S::controlsOnSlot] = solid (1728, 624, juce::Image::RGB, juce::Colour (0xff402020));
    if (! slots[S::knobBigStripSlot].isValid())
        slots[S::knobBigStripSlot] = solid (4096, 2048, juce::Image::ARGB, juce::Colour (0xff101010));
    if (! slots[S::knobSmallStripSlot].isValid())
        slots[S::knobSmallStripSlot] = solid (3072, 1536, juce::Image::ARGB, juce::Colour (0xffc0c0c0));
    if (! slots[S::reelStripSlot].isValid())
        slots[S::reelStripSlot] = solid (8960, 1408, juce::Image::ARGB, juce::Colour (0xffa0a0a0));
}

// Collects the areas the editor asks to repaint, in window coordinates.
struct DirtyRecorder : public juce::CachedComponentImage
{
    explicit DirtyRecorder (juce::Component& content) : editor (content) {}

    void paint (juce::Graphics& g) override { editor.paintEntireComponent (g, true); }
    bool invalidateAll() override
    {
        dirty.add (editor.getBounds());
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        dirty.add (area);
        return true;
    }
    void releaseResources() override {}

    juce::Component& editor;
    juce::RectangleList<int> dirty;
};

void idleAnimation (benchmark::State& state)
{
    const auto mode = static_cast<Mode> (state.range (0));
    const double scale = static_cast<double> (state.range (1)) / 10.0;

    auto& skin = twgui::skin();
    const auto saved = skin.slots;
    if (mode == vectorMode)
        skin.slots[twgui::Skin::plateSlot] = {};
    else
        useStandInPhotographs (skin);

    {
        TapewellProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditor());
        auto& editor = dynamic_cast<TapewellEditor&> (*created);
        editor.stopTimer();
        editor.setSize (juce::roundToInt (1020 * scale), juce::roundToInt (440 * scale));

        // The editor sits in a window stand-in that records what the widgets ask to repaint, as a
        // window's peer would, and paints only that, as the peer does.
        juce::Component window;
        window.setBounds (editor.getBounds());
        window.addAndMakeVisible (editor);
        window.setVisible (true);
        auto* recorder = new DirtyRecorder (editor);
        window.setCachedComponentImage (recorder);

        juce::Image pixels (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true);
        {
            juce::Graphics g (pixels);
            editor.paintEntireComponent (g, true); // the first full paint fills the faceplate's cache
        }

        double now = 1.0;
        int tick = 0;
        double dirtyPixels = 0.0;
        for (auto _ : state)
        {
            recorder->dirty.clear();
            const float wobble = 1.0f + 0.3f * std::sin (0.37f * static_cast<float> (tick));
            processor.recordLevel = 0.35f * wobble;
            processor.outputLevel = 0.1f * wobble;
            processor.outputPeak = (tick % 40) == 0 ? 0.95f : 0.5f;
            ++processor.blockCounter;
            editor.animate (now);
            now += 1.0 / 60.0;
            ++tick;

            recorder->dirty.clipTo (editor.getLocalBounds());
            for (const auto& area : recorder->dirty)
                dirtyPixels += static_cast<double> (area.getWidth()) * area.getHeight();
            juce::Graphics g (pixels);
            g.reduceClipRegion (recorder->dirty);
            editor.paintEntireComponent (g, true);
            benchmark::DoNotOptimize (pixels.getPixelAt (0, 0));
        }

        size_t cached = editor.deck.cacheSize() + twgui::skin().reelFrameCacheSize();
        cached += editor.faceplate.cacheSize() + editor.recVuMeter.cacheSize() + editor.playVuMeter.cacheSize();
        state.counters["cache_MB"] = static_cast<double> (cached) / 1.0e6;
        state.counters["dirty_share"] = dirtyPixels
                                        / (static_cast<double> (state.iterations()) * editor.getWidth()
                                           * editor.getHeight());
        state.counters["cpu_share_60Hz"] = benchmark::Counter (
            static_cast<double> (state.iterations()) / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    skin.slots = saved;
}

// Creates the editor at the scale, paints its first frame and returns the wall time that took.
double openAndPaint (TapewellProcessor& processor, double scale, std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    const auto start = std::chrono::steady_clock::now();
    editor.reset (processor.createEditor());
    editor->setSize (juce::roundToInt (1020 * scale), juce::roundToInt (440 * scale));
    juce::Image pixels (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);
    juce::Graphics g (pixels);
    editor->paintEntireComponent (g, true);
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// The first processor of the process, and its editor opened at once, before the images are decoded:
// the panel's first frame comes without them, and the photographic frame when they are ready.
// Meaningful only as the first thing the process does, so registered first and run once.
void openCold (benchmark::State& state)
{
    for (auto _ : state)
    {
        TapewellProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        const auto created = std::chrono::steady_clock::now();
        const double firstFrame = openAndPaint (processor, 1.0, editor);
        const bool decodedAlready = twgui::decodedSkin() != nullptr;

        twgui::skin();
        dynamic_cast<TapewellEditor&> (*editor).showDecodedSkin();
        juce::Image pixels (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (pixels);
        editor->paintEntireComponent (g, true);
        const double withImages = std::chrono::duration<double> (std::chrono::steady_clock::now() - created).count();

        state.SetIterationTime (firstFrame);
        state.counters["first_frame_ms"] = 1000.0 * firstFrame;
        state.counters["photographic_frame_ms"] = 1000.0 * withImages;
        state.counters["images_were_ready"] = decodedAlready ? 1.0 : 0.0;
    }
}

void openEditor (benchmark::State& state)
{
    const double scale = static_cast<double> (state.range (0)) / 10.0;
    twgui::skin();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto processor = std::make_unique<TapewellProcessor>();
        std::this_thread::sleep_for (std::chrono::seconds (3));
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        state.ResumeTiming();
        state.SetIterationTime (openAndPaint (*processor, scale, editor));
        state.PauseTiming();
        editor.reset();
        processor.reset();
        state.ResumeTiming();
    }
}

void reopenEditor (benchmark::State& state)
{
    const double scale = static_cast<double> (state.range (0)) / 10.0;
    TapewellProcessor processor;
    twgui::skin();
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    openAndPaint (processor, scale, editor);
    for (auto _ : state)
    {
        editor.reset();
        state.SetIterationTime (openAndPaint (processor, scale, editor));
    }
}

BENCHMARK (openCold)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

BENCHMARK (idleAnimation)
    ->ArgNames ({ "photographic", "scale_x10" })
    ->Args ({ vectorMode, 10 })
    ->Args ({ vectorMode, 20 })
    ->Args ({ photographicMode, 10 })
    ->Args ({ photographicMode, 20 })
    ->Unit (benchmark::kMillisecond);

BENCHMARK (openEditor)->ArgName ("scale_x10")->Arg (10)->Arg (20)->Iterations (3)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (reopenEditor)->ArgName ("scale_x10")->Arg (10)->Arg (20)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
