// varnelo-analyze: measures the built plug-in through the VST3 host and writes the curves that the README
// shows (frequency response, saturation, transport, hiss) as CSVs and PNG plots.
#include "Report.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char* argv[])
{
    using namespace varnelo::analyze;
    const std::vector<std::string> arguments (argv + 1, argv + argc);
    Options options;
    std::string error;
    if (! parseOptions (arguments, options, error))
    {
        std::cerr << "varnelo-analyze: error: " << error << " (see --help)" << std::endl;
        return kUsageError;
    }
    if (options.help)
    {
        std::cout << usageText();
        return 0;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    return runAnalysis (options, VARNELO_BUILD_TREE_BUNDLE, VARNELO_PLOT_SCRIPTS, std::cout);
}
