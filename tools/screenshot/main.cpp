// varnelo-screenshot: renders the editor to PNG files in both drawing modes, for the README and for
// looking at the panel without a host.
#include "Screenshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

using namespace varnelo::screenshot;

namespace
{
// Returns the code it was given, so main can report and exit in one statement.
int fail (int code, const std::string& message)
{
    std::cerr << "varnelo-screenshot: error: " << message << std::endl;
    return code;
}
} // namespace

int main (int argc, char* argv[])
{
    const std::vector<std::string> arguments (argv + 1, argv + argc);
    Options options;
    std::string error;
    if (! parseOptions (arguments, options, error))
        return fail (kUsageError, error + " (see --help)");
    // Help is answered before the GUI starts or a folder is created.
    if (options.help)
    {
        std::cout << usageText();
        return 0;
    }

    // JUCE must be initialised before the editors are built, and this object keeps it so until
    // main returns.
    const juce::ScopedJuceInitialiser_GUI gui;

    // A relative name is resolved against the working directory, while an absolute path is used as
    // it is. A folder that already exists counts as success.
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (options.outputFolder));
    if (! folder.createDirectory())
        return fail (kRenderError, "cannot create the folder " + folder.getFullPathName().toStdString());

    for (const auto mode : options.modes)
    {
        for (const auto scale : options.scales)
        {
            const auto image = renderEditor (mode, scale);
            if (! image.isValid())
            {
                // Naming a mode turns a failed render into an error exit. In a default run the
                // break leaves only the scale loop, and the program can still end with 0.
                if (options.modesGiven)
                    return fail (kRenderError,
                                 "photographic mode needs the panel photograph, and this build embeds none");
                std::cerr << "varnelo-screenshot: photographic mode skipped: this build embeds no panel photograph"
                          << std::endl;
                break;
            }

            const auto file = folder.getChildFile (juce::String (fileNameFor (mode, scale)));
            // JUCE's file stream opens an existing file at its end, so without this the new PNG
            // would be appended to the old one.
            file.deleteFile();
            juce::FileOutputStream stream (file);
            juce::PNGImageFormat png;
            if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
                return fail (kRenderError, "cannot write " + file.getFullPathName().toStdString());
            std::cout << file.getFullPathName() << std::endl;
        }
    }
    return 0;
}
