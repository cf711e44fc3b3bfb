// The factory presets as text: each value in its parameter's own form, and the README's tables of the
// presets and of the controls.
#pragma once

#include "shared/FactoryPresets.h"

#include <string>

namespace varnelo::presets
{

// The presets as a Markdown table: name, folder, purpose and the settings that make each one.
std::string markdownTable();

// The parameters as a Markdown table, in the order hosts list them: each control's name and ID, its
// range (or its labels), default and step, all in the texts the parameter itself shows.
std::string controlsTable();

} // namespace varnelo::presets
