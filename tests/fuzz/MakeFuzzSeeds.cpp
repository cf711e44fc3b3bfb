// Writes the fuzzers' seed corpus: state blocks as the plug-in itself saves them for a few
// settings, and the texts its parameters show. With --check it writes nothing and fails if the
// committed files differ from what the plug-in writes today, so the seeds stay real.
// Usage: make-fuzz-seeds [--check] <corpus folder>   (the folder holding state/ and parameter-text/)
#include "FuzzSupport.h"

#include <iostream>
#include <map>
#include <string>

namespace
{
using Files = std::map<std::string, juce::MemoryBlock>;

void setAllNormalised (TapewellProcessor& processor, float (*valueFor) (size_t index))
{
    auto parameters = fuzz::rangedParameters (processor);
    for (size_t i = 0; i < parameters.size(); ++i)
        parameters[i]->setValueNotifyingHost (valueFor (i));
}

Files stateSeeds()
{
    Files files;
    {
        TapewellProcessor processor;
        files["state/default"] = fuzz::saveState (processor);
    }
    {
        TapewellProcessor processor;
        setAllNormalised (processor, [] (size_t) { return 0.0f; });
        files["state/minimum"] = fuzz::saveState (processor);
        setAllNormalised (processor, [] (size_t) { return 1.0f; });
        files["state/maximum"] = fuzz::saveState (processor);
        setAllNormalised (processor, [] (size_t i) { return std::fmod (0.23f + 0.37f * static_cast<float> (i), 1.0f); });
        files["state/spread"] = fuzz::saveState (processor);
        processor.setOversamplingSettings ({ tw::Oversampling::x16, tw::indexOf (tw::Oversampling::x8) });
        files["state/spread-oversampling-16x-offline-8x"] = fuzz::saveState (processor);
    }
    {
        // A restore that names only some parameters, in its own order, with a child the plug-in does
        // not know: what is saved afterwards keeps that order and that child.
        TapewellProcessor processor;
        const auto xml = juce::parseXML ("<Varnelo><PARAM id=\"speed\" value=\"0\"/><PARAM id=\"input\" value=\"-7.3\"/>"
                                         "<Note text=\"take 3\"/><PARAM id=\"formula\" value=\"3\"/></Varnelo>");
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        fuzz::restoreState (processor, block);
        files["state/partial-restore"] = fuzz::saveState (processor);
    }
    return files;
}

// The first byte picks the parameter by index; the text is what the parameter shows.
Files textSeeds()
{
    Files files;
    TapewellProcessor processor;
    const auto parameters = fuzz::rangedParameters (processor);
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        auto& p = *parameters[i];
        const float values[] = { p.getDefaultValue(), 0.0f, 0.3f, 1.0f };
        for (size_t v = 0; v < std::size (values); ++v)
        {
            juce::MemoryBlock block;
            const auto index = static_cast<char> (i);
            block.append (&index, 1);
            const auto text = p.getText (p.convertTo0to1 (p.convertFrom0to1 (values[v])), 128).toStdString();
            block.append (text.data(), text.size());
            files["parameter-text/" + p.paramID.toStdString() + "-" + std::to_string (v)] = block;
        }
    }
    return files;
}
} // namespace

int main (int argc, char** argv)
{
    const bool check = argc == 3 && std::string (argv[1]) == "--check";
    if (argc != 2 && ! check)
    {
        std::cerr << "usage: make-fuzz-seeds [--check] <corpus folder>\n";
        return 2;
    }
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[argc - 1]));

    juce::ScopedJuceInitialiser_GUI juce;
    Files files = stateSeeds();
    files.merge (textSeeds());

    int problems = 0;
    for (const auto& [name, block] : files)
    {
        const auto file = folder.getChildFile (name);
        if (check)
        {
            juce::MemoryBlock committed;
            if (! file.loadFileAsData (committed) || committed != block)
            {
                std::cerr << "make-fuzz-seeds: " << file.getFullPathName() << " is not what the plug-in writes today\n";
                ++problems;
            }
        }
        else if (! file.getParentDirectory().createDirectory()
                 || ! file.replaceWithData (block.getData(), block.getSize()))
        {
            std::cerr << "make-fuzz-seeds: cannot write " << file.getFullPathName() << "\n";
            ++problems;
        }
    }
    if (problems == 0)
        std::cout << "make-fuzz-seeds: " << files.size() << " seeds " << (check ? "match the plug-in" : "written")
                  << "\n";
    return problems == 0 ? 0 : 1;
}
