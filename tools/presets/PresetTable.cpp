/*
 * Turns the values of the factory presets into text and joins them into a Markdown table, one row
 * a preset. For each cell at() uses one index for both the parameter's description and the
 * preset's value, and valueText() picks the form from the parameter's kind.
 */
#include "PresetTable.h"

#include <cmath>
#include <cstdio>

namespace varnelo::presets
{

namespace
{
std::string signedNumber (float value, int decimals)
{
    char text[32] {};
    // The format always writes a sign, so cutting the first character is sound: -0.04 with one
    // decimal gives "-0.0", reads back as zero and becomes "0.0", while 3 stays "+3.0".
    std::snprintf (text, sizeof (text), "%+.*f", decimals, static_cast<double> (value));
    const std::string shown (text);
    // Anything that shows as zero is a plain zero, never signed.
    return std::abs (std::strtod (text, nullptr)) == 0.0 ? shown.substr (1) : shown;
}

std::string at (const tw::FactoryPreset& preset, tw::ParameterIndex index)
{
    return valueText (tw::kParameters[index], preset.values[index]);
}
} // namespace

std::string valueText (const tw::ParameterInfo& parameter, float value)
{
    switch (parameter.kind)
    {
        case tw::ParameterKind::decibels: return signedNumber (value, 1) + " dB";
        case tw::ParameterKind::bias: return signedNumber (value, 2);
        case tw::ParameterKind::wowFlutter:
        {
            char text[32] {};
            std::snprintf (text, sizeof (text), "%.2fx", static_cast<double> (value));
            return text;
        }
        case tw::ParameterKind::choice: return parameter.choices[static_cast<std::size_t> (tw::nearestIndex (value))];
        case tw::ParameterKind::toggle: return tw::isOn (value) ? "On" : "Off";
    }
    // Reached only by a kind that no case names; the text is then empty.
    return {};
}

std::string markdownTable()
{
    std::string table = "| Preset | Use | What it is for | Speed, tape | Input, Rec Level | Bias | "
                        "Transport | Hiss | Output |\n"
                        "|---|---|---|---|---|---|---|---|---|\n";
    for (const auto& preset : tw::kFactoryPresets)
    {
        // The wow and flutter amount and the shared mark appear only while the transport is on, as
        // in "On, 1.20x, shared".
        const auto transport = tw::isOn (preset.values[tw::kTransport])
                                   ? "On, " + at (preset, tw::kWowFlutter)
                                         + (tw::isOn (preset.values[tw::kTrueStereo]) ? "" : ", shared")
                                   : std::string ("Off");
        // The cells must follow the header's order. Names and purposes go in unescaped, so a '|'
        // in one would split its cell.
        table += "| " + std::string (preset.name) + " | " + preset.category + " | " + preset.purpose + " | "
                 + at (preset, tw::kSpeed) + ", " + at (preset, tw::kFormula) + " | " + at (preset, tw::kInput) + ", "
                 + at (preset, tw::kRecLevel) + " | " + at (preset, tw::kBias) + " | " + transport + " | "
                 + at (preset, tw::kHiss) + " | " + at (preset, tw::kOutput) + " |\n";
    }
    return table;
}

} // namespace varnelo::presets
