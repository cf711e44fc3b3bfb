// The LV2 bundle's Turtle files, written from the parameter table and the port layout: the build runs
// a small program on these functions, so the description a host reads can never disagree with the
// plug-in it describes. Standard C++ only.
#pragma once

#include "shared/ParameterTable.h"

#include <string>
#include <vector>

namespace tw::lv2
{
// A factory preset as the bundle describes it: a host shows the name and the comment.
struct PresetDescription
{
    std::string name;
    std::string comment;
    ParameterValues values;
};

struct BundleVersion
{
    int minor = 0, micro = 0;
};

// manifest.ttl: the two plug-ins with their library, and the presets, each pointing at its file.
std::string manifestTurtle (BundleVersion version, const std::vector<PresetDescription>& presets);

// VARNELO.ttl: both plug-ins, port by port.
std::string pluginTurtle();

// presets.ttl: every preset with its thirteen port values, applying to both plug-ins.
std::string presetsTurtle (const std::vector<PresetDescription>& presets);

// The URI of a preset: the plug-in's own, with a path made of the name's letters and digits.
std::string presetUri (const std::string& name);

// The shortest decimal text that reads back as exactly `value`, always with a decimal point.
std::string turtleNumber (float value);
} // namespace tw::lv2
