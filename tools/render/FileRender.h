// One input file through one prepared plug-in instance into one pending output: the path shared by a
// single render and every file of a batch, so that both give the same bytes.
#pragma once

#include "AudioFiles.h"
#include "PendingOutput.h"
#include "Renderer.h"
#include "shared/OversamplingSettings.h"

#include <functional>
#include <string>

namespace varnelo::render
{

// An input with no frames, or one whose data stops before its header says (unless `allowShort`), is
// refused with a one-line reason. A FLAC file cut short shows only while it is decoded: see renderInto.
bool checkInputLength (const AudioReader& reader, const std::string& path, bool allowShort, std::string& error);

struct FileRender
{
    AudioReader* reader = nullptr;               // open, nothing read yet
    std::string inputPath;                       // for messages
    juce::AudioPluginInstance* plugin = nullptr; // set up for `rate`, `block` and the reader's channels
    int latency = 0;
    double rate = 48000.0; // processing and output rate
    int block = 512;
    bool keepLatency = false;
    bool allowShort = false;
    AudioWriter* writer = nullptr;
    std::function<void()> progress; // after every block; the reader counts what was read
};

// Refuses an input whose rate the plug-in does not run at (kMinRate to kMaxRate) unless `rate` (0 for
// none) converts it, and a conversion beyond what the converter does.
bool checkInputRate (const AudioReader& reader, const std::string& path, double rate, std::string& error);

// The frames a render of the input gives (-1 when the input's length is not known), to choose the
// output's container before writing.
long long renderedFrames (const AudioReader& reader, double rate, int latency, bool keepLatency);

// The frames an input announced (-1: it announced none) and the frames that were there to render.
struct InputLength
{
    long long promised = 0, found = 0;
    bool cutShort() const noexcept { return promised >= 0 && found < promised; }
};

// Renders the whole input into the writer, resampled to the render's rate if need be. False, with a
// one-line reason, when reading, converting or writing fails, or when the input turned out to be
// cut short and that is not allowed.
bool renderInto (const FileRender& job, RenderResult& result, InputLength& length, std::string& error);

// The message for an input cut short: how many frames were promised and found.
std::string cutShortText (const std::string& path, const InputLength& length);

// The summary's words for samples that were not numbers, instead of a level of "nan": the input's, and
// the output's should the plug-in ever give any. Empty when there were none.
std::string notFiniteText (const RenderResult& result);

// The summary's words for the oversampling a render at `rate` ran: the mode asked for, with the one
// the tape section runs where the rate holds it lower ("16x (4x at 192000 Hz)"), and whether it did.
std::string oversamplingText (tw::Oversampling asked, double rate);
bool oversamplingHeldLower (tw::Oversampling asked, double rate);

// A message on one line whatever it quotes: control characters left in it become spaces.
std::string oneLine (std::string message);

} // namespace varnelo::render
