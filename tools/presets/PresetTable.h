// The factory presets as text: each value in its parameter's own form, and the README's table.
#pragma once

#include "shared/FactoryPresets.h"

#include <string>

namespace varnelo::presets
{

// A plain value as the parameter shows it: "+3.0 dB", "-0.80", "1.20x", "7.5 ips", "Vintage", "On".
std::string valueText (const tw::ParameterInfo& parameter, float value);

// The presets as a Markdown table: name, folder, purpose and the settings that make each one.
std::string markdownTable();

} // namespace varnelo::presets
