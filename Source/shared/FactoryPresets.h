// The factory presets as plain data: a name, the kind of use it is for, one line on what it does,
// and the thirteen plain values in the parameter table's order, each a point of its parameter's
// grid written as a decimal (snapToGrid gives the very float the plug-in then holds).
// The VST3 preset files, the LV2 presets, the renderer's --preset and the README's preset table are all made
// from this one table. Standard C++ only, like the parameter table it builds on.
//
// Each preset's Output is trimmed so that the built-in demo, played through the built plug-in at a
// -18 dBFS RMS mix level, comes out within 1.5 dB of the loudness it went in with (the end-to-end
// preset tests measure it), so that switching presets compares sound rather than level.
#pragma once

#include "shared/ParameterTable.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>

namespace tw
{
// A preset's values as its row writes them: exactly one float per parameter of the table, so that a
// row left short or made long by a change to the table stops the build instead of reading 0.
struct PresetRowValues
{
    template <typename... Values>
    constexpr PresetRowValues (Values... v) : values { v... } // NOLINT: rows convert implicitly
    {
        static_assert (sizeof...(Values) == kNumParameters,
                       "a factory preset row needs one value per parameter of ParameterTable.h, in its order");
        static_assert ((std::is_same_v<Values, float> && ...), "a factory preset value is a float");
    }
    ParameterValues values;
};

struct FactoryPreset
{
    constexpr FactoryPreset (const char* name_, const char* category_, const char* purpose_, PresetRowValues row)
        : name (name_), category (category_), purpose (purpose_), values (row.values)
    {}

    const char* name;     // unique, ignoring case; also the preset file's name
    const char* category; // the kind of use it is for, a single word or two
    const char* purpose;  // one line
    ParameterValues values;
};

// Choice and switch positions as the table's plain values.
namespace preset_values
{
inline constexpr float kSlow = 0.0f, kFast = 1.0f; // 7.5 ips, 15 ips
inline constexpr float kClassic = 0.0f, kHot = 1.0f, kModern = 2.0f, kVintage = 3.0f;
inline constexpr float kOff = 0.0f, kOn = 1.0f;
} // namespace preset_values
namespace pv = preset_values;

// clang-format off
// Columns: input, rec level, bias, speed, formula, HF rec, HF play, LF play,
//          transport, wow & flutter, hiss, true stereo, output.
inline constexpr std::array<FactoryPreset, 16> kFactoryPresets {{
    { "Clean Master", "Mastering",
      "Transport off and a whisper of tape on the whole mix: level-matched, steady pitch, no hiss",
      { 0.0f, 0.0f, 0.0f, pv::kFast, pv::kModern, 0.0f, 0.0f, 0.0f, pv::kOff, 0.0f, pv::kOff, pv::kOn, -0.5f } },
    { "Master Glue", "Mastering",
      "Gentle 15 ips compression that pulls a finished mix together, pitch held steady",
      { 0.0f, 3.0f, 0.1f, pv::kFast, pv::kHot, 0.0f, 0.5f, 0.5f, pv::kOff, 0.0f, pv::kOff, pv::kOn, -0.8f } },
    { "Mix Bus Warmth", "Mix Bus",
      "Rounder lows and a softened top for a stereo bus, with the machine running",
      { 1.0f, 2.0f, 0.2f, pv::kFast, pv::kClassic, 0.0f, -0.5f, 1.0f, pv::kOn, 0.5f, pv::kOff, pv::kOn, -2.3f } },
    { "Bright Bus Sheen", "Mix Bus",
      "Lifts the air on a bus: treble pushed onto the tape, cleanest formula",
      { 0.0f, 2.0f, -0.1f, pv::kFast, pv::kModern, 2.0f, 1.0f, 0.0f, pv::kOn, 0.5f, pv::kOff, pv::kOn, -0.7f } },
    { "Drum Smash", "Drums",
      "Hot input into soft tape: transients rounded, sustain brought up, for a drum bus",
      { 9.0f, 6.0f, 0.0f, pv::kFast, pv::kClassic, 1.0f, 0.0f, 0.5f, pv::kOn, 0.5f, pv::kOff, pv::kOn, -8.0f } },
    { "Punchy Kit", "Drums",
      "Drums driven into the hard-kneed formula: tighter peaks with the attack kept",
      { 6.0f, 4.0f, 0.0f, pv::kFast, pv::kHot, 0.0f, 0.5f, 1.0f, pv::kOn, 0.3f, pv::kOff, pv::kOn, -6.6f } },
    { "Fat Room Drums", "Drums",
      "Slow tape and its head bump under a room or overhead pair, pushed hard",
      { 8.0f, 5.0f, -0.2f, pv::kSlow, pv::kVintage, 0.0f, -1.0f, 0.0f, pv::kOn, 1.0f, pv::kOff, pv::kOn, -6.5f } },
    { "Round Bass", "Bass",
      "7.5 ips head bump and gentle saturation that thicken a bass or kick",
      { 3.0f, 3.0f, 0.1f, pv::kSlow, pv::kClassic, -1.0f, -1.0f, 1.0f, pv::kOn, 0.5f, pv::kOff, pv::kOff, -3.8f } },
    { "Vocal Silk", "Vocals",
      "Smooth top and light compression for a lead voice, pitch kept close",
      { 2.0f, 2.0f, 0.3f, pv::kFast, pv::kModern, 1.0f, 1.5f, -1.0f, pv::kOn, 0.3f, pv::kOff, pv::kOn, -1.9f } },
    { "Acoustic Air", "Vocals",
      "Open, clean tape for acoustic instruments and voices: treble kept, little drive",
      { 0.0f, 0.0f, -0.2f, pv::kFast, pv::kModern, 1.5f, 1.0f, -0.5f, pv::kOn, 0.5f, pv::kOff, pv::kOn, -0.5f } },
    { "Dark Over-Bias", "Character",
      "Over-biased tape: duller treble and a thick, expanding drive for harsh sources",
      { 3.0f, 3.0f, 0.8f, pv::kFast, pv::kClassic, -2.0f, -1.0f, 0.5f, pv::kOn, 1.0f, pv::kOff, pv::kOn, -4.5f } },
    { "Gritty Under-Bias", "Character",
      "Under-biased tape: brighter record and hysteresis grit for guitars and synths",
      { 2.0f, 4.0f, -0.8f, pv::kFast, pv::kHot, 0.0f, -1.5f, 0.0f, pv::kOn, 1.0f, pv::kOff, pv::kOn, -2.2f } },
    { "Vintage Reel", "Character",
      "An older machine at 7.5 ips: soft early saturation, the bump, audible hiss",
      { 2.0f, 3.0f, 0.0f, pv::kSlow, pv::kVintage, 0.0f, 0.0f, 0.0f, pv::kOn, 1.2f, pv::kOn, pv::kOn, -2.8f } },
    { "Lo-Fi Wobble", "Lo-Fi",
      "Heavy wow and flutter on slow, under-biased tape with hiss: a worn, seasick reel",
      { 2.0f, 4.0f, -0.5f, pv::kSlow, pv::kVintage, -2.0f, -3.0f, 0.0f, pv::kOn, 2.0f, pv::kOn, pv::kOn, -1.8f } },
    { "Dusty Loop", "Lo-Fi",
      "Dull and wobbly for samples and loops: over-biased, rolled-off top, hiss, one transport",
      { 4.0f, 5.0f, 0.6f, pv::kSlow, pv::kClassic, -4.0f, -5.0f, 2.0f, pv::kOn, 1.6f, pv::kOn, pv::kOff, -6.1f } },
    { "Archive Transfer", "Lo-Fi",
      "An old reel played back: 7.5 ips with hiss, both channels on one shared transport",
      { 0.0f, 2.0f, 0.0f, pv::kSlow, pv::kHot, 0.0f, -2.0f, -1.0f, pv::kOn, 1.0f, pv::kOn, pv::kOff, 0.5f } },
}};
// clang-format on

// The preset whose name equals `name` ignoring ASCII case, or null when none does.
constexpr const FactoryPreset* findFactoryPreset (std::string_view name) noexcept
{
    const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c; };
    for (const auto& preset : kFactoryPresets)
    {
        const std::string_view candidate (preset.name);
        if (candidate.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = lower (candidate[i]) == lower (name[i]);
        if (same)
            return &preset;
    }
    return nullptr;
}
} // namespace tw
