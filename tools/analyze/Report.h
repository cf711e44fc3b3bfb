// varnelo-analyze's command line and the full set of measurements it writes: a CSV per plot, two CSVs
// of figures, and the PNG plots drawn from the CSVs by the gnuplot scripts kept beside this file.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace varnelo::analyze
{

struct Options
{
    std::string outDir = ".";
    std::string plugin;      // empty: the build tree's bundle
    std::string plotScripts; // empty: the scripts of the source tree
    bool quick = false;      // shorter signals and coarser steps, for a smoke test
    bool plots = true;
    bool help = false;
};

inline constexpr int kUsageError = 2;
inline constexpr int kAnalyzeError = 1;

// Reads the arguments after the program name. False, with a one-line reason, on a usage fault.
bool parseOptions (const std::vector<std::string>& arguments, Options& options, std::string& error);

std::string usageText();

// The names of the plots (and of their CSVs and gnuplot scripts), without extension.
const std::vector<std::string>& plotNames();

// Runs every measurement and writes the files; progress and the figures go to `log`. Returns the exit
// code. Needs the framework initialised on the calling thread.
int runAnalysis (const Options& options, const std::string& defaultBundle, const std::string& defaultScripts,
                 std::ostream& log);

} // namespace varnelo::analyze
