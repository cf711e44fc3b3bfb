// One input file through one prepared plug-in instance into one pending output: the path shared by a
// single render and every file of a batch, so that both give the same bytes.
#pragma once

#include "AudioFiles.h"
#include "PendingOutput.h"
#include "Renderer.h"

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

// The frames an input announced and the frames that were there to render.
struct InputLength
{
    long long promised = 0, found = 0;
    bool cutShort() const noexcept { return found < promised; }
};

// Renders the whole input into the writer, resampled to the render's rate if need be. False, with a
// one-line reason, when reading, converting or writing fails, or when the input turned out to be
// cut short and that is not allowed.
bool renderInto (const FileRender& job, RenderResult& result, InputLength& length, std::string& error);

// The message for an input cut short: how many frames were promised and found.
std::string cutShortText (const std::string& path, const InputLength& length);

} // namespace varnelo::render
