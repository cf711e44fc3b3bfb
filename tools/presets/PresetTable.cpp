/*
 * Builds two Markdown tables as strings, one with a row per factory preset and one with a row per
 * parameter. Both start with the heading and separator lines and append a row for each entry of
 * the shared tables, so row order follows those. Values are worded by the shared text functions
 * instead of being formatted here. The cells of a row must keep the order and number of the
 * headings.
 */
#include "PresetTable.h"

#include "shared/ParameterText.h"

namespace varnelo::presets
{

namespace
{
// One index picks both the parameter's description and the preset's value, so the two arrays must
// share their order.
std::string at (const tw::FactoryPreset& preset, tw::ParameterIndex index)
{
    return tw::valueText (tw::kParameters[index], preset.values[index]);
}
} // namespace

std::string markdownTable()
{
    std::string table = "| Preset | Use | What it is for | Speed, tape | Input, Rec Level | Bias | "
                        "Transport | Hiss | Output |\n"
                        "|---|---|---|---|---|---|---|---|---|\n";
    for (const auto& preset : tw::kFactoryPresets)
    {
        // Wow and flutter appears only while the transport is on; ", shared" follows it when true
        // stereo is off.
        const auto transport = tw::isOn (preset.values[tw::kTransport])
                                   ? "On, " + at (preset, tw::kWowFlutter)
                                         + (tw::isOn (preset.values[tw::kTrueStereo]) ? "" : ", shared")
                                   : std::string ("Off");
        table += "| " + std::string (preset.name) + " | " + preset.category + " | " + preset.purpose + " | "
                 + at (preset, tw::kSpeed) + ", " + at (preset, tw::kFormula) + " | " + at (preset, tw::kInput) + ", "
                 + at (preset, tw::kRecLevel) + " | " + at (preset, tw::kBias) + " | " + transport + " | "
                 + at (preset, tw::kHiss) + " | " + at (preset, tw::kOutput) + " |\n";
    }
    return table;
}

std::string controlsTable()
{
    std::string table = "| Control | ID | Range or labels | Default | Step |\n"
                        "|---|---|---|---|---|\n";
    for (const auto& parameter : tw::kParameters)
    {
        std::string range, step;
        if (tw::isContinuous (parameter))
        {
            range = tw::valueText (parameter, parameter.minimum) + " to " + tw::valueText (parameter, parameter.maximum);
            step = tw::valueText (parameter, parameter.step);
            // A step is a size, not a signed setting, so "+0.5" is shown as "0.5". front() needs a
            // text that is not empty.
            if (step.front() == '+')
                step.erase (0, 1);
        }
        else
        {
            // A choice or a switch: every value it holds, by the text it shows for it.
            range = tw::valueTexts (parameter);
            step = parameter.kind == tw::ParameterKind::toggle ? "a switch" : "one of the labels";
        }
        table += "| " + std::string (parameter.name) + " | `" + parameter.id + "` | " + range + " | "
                 + tw::valueText (parameter, parameter.defaultValue) + " | " + step + " |\n";
    }
    return table;
}

} // namespace varnelo::presets
