/*
 * Turns command-line arguments into render options and draws the editor off screen to an image in
 * a chosen mode and scale. Parsing stops at the first fault and leaves its reason in the error
 * string. Rendering builds a new processor and editor for each call, steps the animation by hand
 * with fixed input levels, then resizes and takes a snapshot. The skin is shared state: its slots
 * are copied on entry and put back after drawing, so one render's mode does not carry over into
 * the next.
 */
#include "Screenshot.h"

#include "gui/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "gui/Widgets.h"

#include <cmath>
#include <memory>

namespace varnelo::screenshot
{
namespace
{
// The editor's resize limits, as scales of the 1020 x 440 panel.
constexpr double smallestScale = 714.0 / 1020.0;
constexpr double largestScale = 2.0;

// Refills the list from comma-separated text, so "1, 1.5" gives 1.0 and 1.5. A single bad token
// rejects the whole text, and an empty token, as in "1,,2", counts as bad. The character check
// also rules out signs and exponents.
bool parseScales (const std::string& text, std::vector<double>& scales)
{
    scales.clear();
    for (const auto& token : juce::StringArray::fromTokens (juce::String (text), ",", ""))
    {
        const auto trimmed = token.trim();
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789."))
            return false;
        const double scale = trimmed.getDoubleValue();
        // The small tolerance keeps a typed limit such as 0.7 from failing on rounding against 714
        // / 1020.
        if (scale < smallestScale - 1.0e-9 || scale > largestScale + 1.0e-9)
            return false;
        scales.push_back (scale);
    }
    return ! scales.empty();
}
} // namespace

bool parseOptions (const std::vector<std::string>& arguments, Options& options, std::string& error)
{
    // Later options replace earlier ones, and --help does not end the loop, so a fault after it
    // still makes the parse fail.
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        // Moves the shared index on to the value, so the loop's own increment then lands on the
        // next option. An option in last place has no value and fails.
        const auto value = [&] (std::string& into) {
            if (i + 1 >= arguments.size())
            {
                error = "option " + argument + " needs a value";
                return false;
            }
            into = arguments[++i];
            return true;
        };

        std::string text;
        if (argument == "--help" || argument == "-h")
        {
            options.help = true;
        }
        else if (argument == "--out")
        {
            if (! value (options.outputFolder))
                return false;
            if (options.outputFolder.empty())
            {
                error = "--out needs a folder name";
                return false;
            }
        }
        else if (argument == "--mode")
        {
            if (! value (text))
                return false;
            options.modesGiven = true;
            if (text == "vector")
                options.modes = { Mode::vector };
            else if (text == "photographic")
                options.modes = { Mode::photographic };
            else if (text == "both")
                options.modes = { Mode::vector, Mode::photographic };
            else
            {
                error = "unknown mode '" + text + "' (vector, photographic or both)";
                return false;
            }
        }
        else if (argument == "--scale")
        {
            if (! value (text))
                return false;
            if (! parseScales (text, options.scales))
            {
                error = "bad scale list '" + text + "': numbers from 0.7 to 2, separated by commas";
                return false;
            }
        }
        else
        {
            error = "unknown option '" + argument + "'";
            return false;
        }
    }
    return true;
}

std::string usageText()
{
    return "Usage: varnelo-screenshot [--out FOLDER] [--mode vector|photographic|both] [--scale 1,2]\n"
           "Renders the VARNELO editor to PNG files named editor-<mode>-<scale>x.png in FOLDER (default: .).\n"
           "Scales run from 0.7 to 2 (window widths 714 to 2040). Photographic mode needs the panel\n"
           "photograph embedded in the build; without it that mode is skipped unless asked for by name.\n";
}

std::string fileNameFor (Mode mode, double scale)
{
    // Two decimals, then trailing zeros and a bare point are removed: 1.5 goes from "1.50" to
    // "1.5", and 2 from "2.00" through "2." to "2". The point stops the loop before it reaches
    // zeros of the whole number.
    auto scaleText = juce::String (scale, 2);
    while (scaleText.endsWithChar ('0'))
        scaleText = scaleText.dropLastCharacters (1);
    if (scaleText.endsWithChar ('.'))
        scaleText = scaleText.dropLastCharacters (1);
    return std::string ("editor-") + (mode == Mode::vector ? "vector" : "photographic") + "-" + scaleText.toStdString()
           + "x.png";
}

juce::Image renderEditor (Mode mode, double scale)
{
    auto& skin = twgui::skin();
    // A copy, not a reference, since the vector branch changes the slots. The early return below
    // comes before any change and so has nothing to restore.
    const auto saved = skin.slots;
    if (mode == Mode::photographic && ! skin.isPhotographic())
        return {};
    if (mode == Mode::vector)
        skin.slots[twgui::Skin::plateSlot] = {};

    // Declared before the editor so that it is destroyed after it.
    TapewellProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditor());
    auto* editor = dynamic_cast<TapewellEditor*> (created.get());
    juce::Image image;
    if (editor != nullptr)
    {
        // With the timer stopped, only the loop below advances the animation, on its own clock, so
        // the picture does not depend on real time.
        editor->stopTimer();

        // Two seconds of music at 60 ticks a second: the needles settle near their marks, the
        // reels turn, and a recent peak lights PEAK. REC about -2 VU, PLAY about -4 VU.
        double now = 1.0;
        for (int tick = 0; tick < 120; ++tick)
        {
            const float wobble = 1.0f + 0.04f * std::sin (0.7f * static_cast<float> (tick));
            processor.recordLevel = 0.4f * 0.79f * wobble;
            processor.outputLevel = 0.1259f * 0.63f * wobble;
            // The peak comes at tick 115 of 0 to 119, leaving four quieter ticks, about 0.07
            // seconds, before the snapshot.
            processor.outputPeak = tick == 115 ? 0.93f : 0.5f;
            ++processor.blockCounter;
            editor->animate (now);
            now += 1.0 / 60.0;
        }

        // A scale of 1.5 gives 1530 x 660. The snapshot's own factor stays at 1, so the image has
        // the window's pixel size.
        editor->setSize (juce::roundToInt (1020.0 * scale), juce::roundToInt (440.0 * scale));
        image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    }

    skin.slots = saved;
    return image;
}
} // namespace varnelo::screenshot
