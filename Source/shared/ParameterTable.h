// The thirteen parameters as plain data, in the order hosts list them. The processor's layout and its
// engine snapshot, the editor's bindings, the native LV2 and its Turtle, the factory presets and the
// tools' ID lists all read them from here, so an ID, a range or a default is written down once. Standard C++ only: the JUCE-free LV2 plug-in and the
// build-time generators use it as the processor does.
#pragma once

#include "engine/TapeDesign.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>

namespace tw
{
enum class ParameterKind
{
    decibels,   // a gain or an equalisation adjust, shown as signed decibels with one decimal
    bias,       // the bias trim, shown signed with two decimals
    wowFlutter, // the wow and flutter depth, shown as a multiplier
    choice,     // an index into `choices`
    toggle      // off (0) or on (1)
};

struct ParameterInfo
{
    const char* id;
    const char* name;
    ParameterKind kind;
    float minimum, maximum;
    float step; // the grid every value is held on, counted from `minimum`
    float defaultValue;
    const char* unit;                      // "dB", or empty for none
    std::array<const char*, 4> choices {}; // a choice's labels; null past the last

    constexpr int numChoices() const noexcept
    {
        int n = 0;
        while (n < static_cast<int> (choices.size()) && choices[static_cast<std::size_t> (n)] != nullptr)
            ++n;
        return n;
    }
};

enum ParameterIndex : std::size_t
{
    kInput,
    kRecLevel,
    kBias,
    kSpeed,
    kFormula,
    kHfRec,
    kHfPlay,
    kLfPlay,
    kTransport,
    kWowFlutter,
    kHiss,
    kTrueStereo,
    kOutput,
    kNumParameters
};

// The speed and formula choices are labelled with the engine's own names for its rows.
// clang-format off
inline constexpr std::array<ParameterInfo, kNumParameters> kParameters {{
    { "input",      "Input",          ParameterKind::decibels,   -24.0f, 24.0f, 0.1f,  0.0f, "dB" },
    { "recLevel",   "Rec Level",      ParameterKind::decibels,   -12.0f, 18.0f, 0.1f,  0.0f, "dB" },
    { "bias",       "Bias",           ParameterKind::bias,        -1.0f,  1.0f, 0.01f, 0.0f, "" },
    { "speed",      "Speed",          ParameterKind::choice,       0.0f,  1.0f, 1.0f,  1.0f, "", { kSpeeds[0].name, kSpeeds[1].name } },
    { "formula",    "Tape",           ParameterKind::choice,       0.0f,  3.0f, 1.0f,  0.0f, "", { kFormulas[0].name, kFormulas[1].name, kFormulas[2].name, kFormulas[3].name } },
    { "hfRec",      "HF Rec Adjust",  ParameterKind::decibels,    -7.5f,  7.5f, 0.1f,  0.0f, "dB" },
    { "hfPlay",     "HF Play Adjust", ParameterKind::decibels,    -7.5f,  7.5f, 0.1f,  0.0f, "dB" },
    { "lfPlay",     "LF Play Adjust", ParameterKind::decibels,    -7.5f,  7.5f, 0.1f,  0.0f, "dB" },
    { "transport",  "Transport",      ParameterKind::toggle,       0.0f,  1.0f, 1.0f,  1.0f, "" },
    { "wowFlutter", "Wow & Flutter",  ParameterKind::wowFlutter,   0.0f,  2.0f, 0.01f, 1.0f, "" },
    { "hiss",       "Hiss",           ParameterKind::toggle,       0.0f,  1.0f, 1.0f,  0.0f, "" },
    { "trueStereo", "True Stereo",    ParameterKind::toggle,       0.0f,  1.0f, 1.0f,  1.0f, "" },
    { "output",     "Output",         ParameterKind::decibels,   -24.0f, 24.0f, 0.1f,  0.0f, "dB" },
}};
// clang-format on

using ParameterValues = std::array<float, kNumParameters>;

// The table's position of an ID, or kNumParameters if no parameter has it.
constexpr std::size_t parameterIndex (std::string_view id) noexcept
{
    for (std::size_t i = 0; i < kParameters.size(); ++i)
        if (id == kParameters[i].id)
            return i;
    return kNumParameters;
}

// The string ID hosts, saved states and the tools know a parameter by.
constexpr const char* idOf (ParameterIndex index) noexcept
{
    return kParameters[index].id;
}

constexpr ParameterValues defaultParameterValues() noexcept
{
    ParameterValues values {};
    for (std::size_t i = 0; i < kParameters.size(); ++i)
        values[i] = kParameters[i].defaultValue;
    return values;
}

// A value on the parameter's grid and inside its range, computed in the same single-precision steps as
// the framework's range snapping, so that a value snapped here is the very float the VST3 plug-in
// holds for it. Non-finite values are the caller's to replace first.
inline float snapToGrid (const ParameterInfo& p, float value) noexcept
{
    value = p.minimum + p.step * std::floor ((value - p.minimum) / p.step + 0.5f);
    return value <= p.minimum ? p.minimum : (value >= p.maximum ? p.maximum : value);
}

// Nearest whole index, halves to even, independent of the floating-point rounding mode the host left
// set. Non-finite and absurd values are pinned first, so the conversion to int stays defined.
inline int nearestIndex (float value) noexcept
{
    if (std::isnan (value))
        return 0;
    value = value < -1000.0f ? -1000.0f : (value > 1000.0f ? 1000.0f : value);

    const float lower = std::floor (value);
    const float fraction = value - lower;
    const bool lowerIsOdd = std::fmod (lower, 2.0f) != 0.0f;
    const bool roundUp = fraction > 0.5f || (fraction == 0.5f && lowerIsOdd);
    return static_cast<int> (roundUp ? lower + 1.0f : lower);
}

inline bool isOn (float raw) noexcept
{
    return raw > 0.5f;
}

// The engine's snapshot of thirteen plain values, in the table's order.
inline TapeParams toTapeParams (const ParameterValues& v) noexcept
{
    TapeParams p;
    p.input = v[kInput];
    p.recLevel = v[kRecLevel];
    p.bias = v[kBias];
    p.speed = nearestIndex (v[kSpeed]);
    p.formula = nearestIndex (v[kFormula]);
    p.hfRec = v[kHfRec];
    p.hfPlay = v[kHfPlay];
    p.lfPlay = v[kLfPlay];
    p.transport = isOn (v[kTransport]);
    p.wowFlutter = v[kWowFlutter];
    p.hiss = isOn (v[kHiss]);
    p.trueStereo = isOn (v[kTrueStereo]);
    p.output = v[kOutput];
    return p;
}
} // namespace tw
