// The parameters' values as text, both ways, for every place that shows or reads them: the plug-in's
// parameter texts (what hosts display and what users type into them), the preset tool's tables and
// the renderer's --set. Standard C++ only, like the table it reads: no locale is consulted, so a host
// that sets a decimal comma changes nothing.
#pragma once

#include "shared/ParameterTable.h"

#include <optional>
#include <string>
#include <string_view>

namespace tw
{
// A value with an explicit plus sign, `decimals` fixed decimals and `suffix`; anything that would
// show as zero comes out as a plain zero, never "+0.0" or "-0.0".
std::string signedNumber (float value, int decimals, std::string_view suffix);

// A plain value as the parameter shows it: "+3.0 dB", "-0.80", "1.20x", "7.5 ips", "Vintage", "On".
std::string valueText (const ParameterInfo& parameter, float value);

// Every value a choice or a switch holds, as it shows them, in order: "Classic, Hot, Modern, Vintage",
// "Off, On".
std::string valueTexts (const ParameterInfo& parameter);

// The plain value a typed text names, or nothing when it names none. Case and spaces do not matter.
// - decibels, bias, wow and flutter: a number (sign, digits, decimals, an exponent), then optionally
//   the unit the value is shown with ("dB", "x"). The number is returned as it is, out of range or not:
//   the caller clamps it or refuses it.
// - a choice: its label ("15 ips", "VINTAGE"), the label's number without its unit ("15" is 15 ips),
//   or its position from 0 ("2" on Tape is Modern).
// - a switch: on, off, yes, no, true, false, 1 or 0.
std::optional<float> valueFromText (const ParameterInfo& parameter, std::string_view text);

// The unit a continuous parameter's text may end with: "dB", "x" for the wow and flutter depth, or
// empty (the bias, choices and switches).
std::string_view unitOf (const ParameterInfo& parameter);

constexpr bool isContinuous (const ParameterInfo& parameter) noexcept
{
    return parameter.kind == ParameterKind::decibels || parameter.kind == ParameterKind::bias
           || parameter.kind == ParameterKind::wowFlutter;
}
} // namespace tw
