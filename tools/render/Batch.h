// Many files rendered with the same settings into one folder, by several workers at once, each with a
// plug-in instance of its own. Every file goes the way a single render goes (FileRender.h), so each
// output is byte for byte the single render of its input.
#pragma once

#include "Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace varnelo::render
{

struct BatchItem
{
    std::string input;  // as named, or found in a named folder
    std::string output; // in the batch's folder
};

// The files of a batch: the named files, and the WAV, AIFF and FLAC files of named folders (hidden
// files left out; subfolders only when `recursive`, their paths kept below the output folder). An
// output keeps its input's name, with the extension of `format` when one is given. False, with a
// one-line reason, when two inputs would be written to one output or there is nothing to render.
bool planBatch (const Options& options, std::vector<BatchItem>& items, std::string& error);

// Runs a batch on the message thread, which sets up the plug-in instances while the workers render.
// Prints a line per finished file (failures to `err`), one progress line for the whole batch when
// `err` is a terminal, and a closing count. Returns the exit status: 0, 1 when any file failed, or
// the status of a fault found before the first file (settings, bundle, folder).
int renderBatch (const Options& options, const juce::File& bundle, std::ostream& out, std::ostream& err);

} // namespace varnelo::render
