#include "PresetTable.h"

#include "shared/ParameterText.h"

namespace varnelo::presets
{

namespace
{
std::string at (const tw::FactoryPreset& preset, tw::ParameterIndex index)
{
    return tw::valueText (tw::kParameters[index], preset.values[index]);
}
} // namespace

std::string valueText (const tw::ParameterInfo& parameter, float value)
{
    return tw::valueText (parameter, value);
}

std::string markdownTable()
{
    std::string table = "| Preset | Use | What it is for | Speed, tape | Input, Rec Level | Bias | "
                        "Transport | Hiss | Output |\n"
                        "|---|---|---|---|---|---|---|---|---|\n";
    for (const auto& preset : tw::kFactoryPresets)
    {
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

} // namespace varnelo::presets
