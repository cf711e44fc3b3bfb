// varnelo-make-presets: writes the factory presets as VST3 preset files, one per preset, each holding
// exactly the state the plug-in itself saves for those settings. The files lie side by side in one
// folder: hosts that read the folder without its subfolders (Ardour 7 among them) list them all, and
// the category travels in the table and the README instead.
//
//   varnelo-make-presets --vst3 DIR      write DIR/<name>.vstpreset
//   varnelo-make-presets --readme-table     print the README's table of presets
//   varnelo-make-presets --readme-controls  print the README's table of controls (ranges and defaults)
#include "shared/FactoryPresets.h"
#include "plugin/PluginProcessor.h"
#include "PresetTable.h"
#include "VstPresetFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>
#include <string>

namespace
{
// The state the plug-in saves once it holds `values`. Empty, with a reason, when the plug-in does not
// hold exactly the float that the table's value snaps to.
std::string savedState (const tw::ParameterValues& values, std::string& error)
{
    TapewellProcessor processor;
    for (std::size_t i = 0; i < tw::kParameters.size(); ++i)
    {
        const auto& info = tw::kParameters[i];
        const float expected = tw::snapToGrid (info, values[i]);
        auto* parameter = processor.parameters.getParameter (info.id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (expected));
        const float held = processor.parameters.getRawParameterValue (info.id)->load();
        if (held != expected)
        {
            error = std::string (info.id) + " holds " + std::to_string (held) + ", not " + std::to_string (expected);
            return {};
        }
    }
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    if (state.isEmpty())
        return {};
    return { static_cast<const char*> (state.getData()), state.getSize() };
}

int writeVst3Presets (const juce::File& folder)
{
    const auto classId = varnelo::presets::componentClassId (JucePlugin_ManufacturerCode, JucePlugin_PluginCode);
    for (const auto& preset : tw::kFactoryPresets)
    {
        std::string error;
        const auto state = savedState (preset.values, error);
        if (state.empty())
        {
            std::cerr << "varnelo-make-presets: preset '" << preset.name
                      << "': " << (error.empty() ? "the plug-in saved no state" : error) << '\n';
            return 1;
        }
        const auto file = varnelo::presets::writePresetFile (
            classId,
            { { "Comp", state },
              { "Info", varnelo::presets::presetMetaInfo (JucePlugin_Name, JucePlugin_Vst3Category, preset.name) } });

        const auto target = folder.getChildFile (juce::String (varnelo::presets::presetFileName (preset.name)));
        if (! target.getParentDirectory().createDirectory() || ! target.replaceWithData (file.data(), file.size()))
        {
            std::cerr << "varnelo-make-presets: cannot write " << target.getFullPathName() << '\n';
            return 1;
        }
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string option = argc > 1 ? argv[1] : "";
    if (argc == 2 && option == "--readme-table")
    {
        std::cout << varnelo::presets::markdownTable();
        return 0;
    }
    if (argc == 2 && option == "--readme-controls")
    {
        std::cout << varnelo::presets::controlsTable();
        return 0;
    }
    if (argc == 3 && option == "--vst3")
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        return writeVst3Presets (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    }
    std::cerr << "usage: varnelo-make-presets --vst3 DIR | --readme-table | --readme-controls\n";
    return 2;
}
