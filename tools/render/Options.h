// The command line of varnelo-render.
#pragma once

#include "shared/OversamplingSettings.h"

#include <string>
#include <utility>
#include <vector>

namespace varnelo::render
{

struct Options
{
    std::string input; // empty: render the built-in demo, or a batch
    std::string output;
    std::string outFolder = ".";                               // where the demo's two files or a batch's go
    std::vector<std::string> batchInputs;                      // files and folders; non-empty: a batch
    std::vector<std::pair<std::string, std::string>> settings; // parameter ID, value text; each ID once
    std::string preset;                                        // factory preset's name; its values fill the
                                                               // settings that no --set gives
    std::string plugin;                                        // empty: the default bundle
    double rate = 0.0;                                         // 0: the input's rate (demo: 48 kHz)
    int block = 512;
    int bits = 0; // 0: follow the input (see defaultBits)
    tw::Oversampling oversampling = tw::Oversampling::x4;
    bool keepLatency = false;
    bool allowShort = false; // render a file cut short, saying so
    std::string batchFormat; // "wav", "aiff", "flac"; empty: the input's
    int jobs = 0;            // batch workers; 0: one per core
    bool recursive = false;
    bool overwrite = false;
    bool listParameters = false;
    bool help = false;
};

// The most workers a batch runs, each with a plug-in instance of its own.
inline constexpr int kMaxJobs = 64;

// The processing rates the renderer runs, for --rate and for an input's own rate alike.
inline constexpr double kMinRate = 8000.0;
inline constexpr double kMaxRate = 768000.0;

// Exit codes: a fault in the command line, and a fault met while rendering.
inline constexpr int kUsageError = 2;
inline constexpr int kRenderError = 1;

// Reads the arguments after the program name. False, with a one-line reason, on a usage fault.
bool parseOptions (const std::vector<std::string>& arguments, Options& options, std::string& error);

std::string usageText();

} // namespace varnelo::render
