// The command line of varnelo-render.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace varnelo::render
{

struct Options
{
    std::string input;                                         // empty: render the built-in demo
    std::string output;
    std::string demoFolder = ".";                              // where the demo's two files go
    std::vector<std::pair<std::string, std::string>> settings; // parameter ID, value text
    std::string plugin;                                        // empty: the default bundle
    double rate = 0.0;                                         // 0: the input's rate (demo: 48 kHz)
    int block = 512;
    int bits = 24;
    bool keepLatency = false;
    bool listParameters = false;
    bool help = false;
};

// Exit codes: a fault in the command line, and a fault met while rendering.
inline constexpr int kUsageError = 2;
inline constexpr int kRenderError = 1;

// Reads the arguments after the program name. False, with a one-line reason, on a usage fault.
bool parseOptions (const std::vector<std::string>& arguments, Options& options, std::string& error);

std::string usageText();

} // namespace varnelo::render
