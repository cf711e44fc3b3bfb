// The editor rendered to PNG files: a fixed, lively demo state (audio running, needles off rest,
// one lamp lit), in either drawing mode and at any window scale within the editor's limits.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

namespace varnelo::screenshot
{
enum class Mode
{
    vector,
    photographic
};

struct Options
{
    std::string outputFolder = ".";
    std::vector<Mode> modes { Mode::vector, Mode::photographic };
    std::vector<double> scales { 1.0, 2.0 };
    bool modesGiven = false; // photographic mode asked for by name: missing artwork is then an error
    bool help = false;
};

inline constexpr int kUsageError = 2;
inline constexpr int kRenderError = 1;

// Reads the arguments after the program name. False, with a one-line reason, on a usage fault.
bool parseOptions (const std::vector<std::string>& arguments, Options& options, std::string& error);

std::string usageText();

// The editor of a fresh processor in the demo state, drawn in the mode at the scale (window
// width 1020 x scale). An invalid image when the mode cannot be drawn (photographic mode without
// a decodable panel photograph).
juce::Image renderEditor (Mode mode, double scale);

// "editor-vector-1x.png", "editor-photographic-1.5x.png".
std::string fileNameFor (Mode mode, double scale);
} // namespace varnelo::screenshot
