/*
 * Feeds one open reader through a plug-in into a writer by giving render() a function to pull
 * frames from: the reader itself when the rates agree, else a resampler that pulls from the reader
 * in turn. The input's length is judged at two points. checkInputLength compares the reader's own
 * counts before any work; renderInto compares the promise with the frames really read, once the
 * render has drained the source.
 */
#include "FileRender.h"

#include <memory>

namespace varnelo::render
{

std::string cutShortText (const std::string& path, const InputLength& length)
{
    return "'" + path + "' is cut short: its header promises " + std::to_string (length.promised) + " frames, "
           + std::to_string (length.found) + " are there";
}

bool checkInputLength (const AudioReader& reader, const std::string& path, bool allowShort, std::string& error)
{
    const InputLength length { reader.promisedFrames(), reader.frames() };
    if (length.cutShort() && ! allowShort)
    {
        error = cutShortText (path, length) + " (--allow-short renders them)";
        return false;
    }
    if (length.found == 0)
    {
        error = "'" + path + "' holds no audio frames";
        return false;
    }
    return true;
}

bool renderInto (const FileRender& file, RenderResult& result, InputLength& length, std::string& error)
{
    auto& reader = *file.reader;
    Source fromFile = [&reader] (float* data, long long frames) { return reader.read (data, frames); };
    std::unique_ptr<Resampler> resampler;
    // Output frames per input frame: a 44100 Hz file rendered at 48000 Hz gives about 1.088.
    const double ratio = file.rate / reader.sampleRate();
    if (file.rate != reader.sampleRate())
    {
        resampler = std::make_unique<Resampler> (fromFile, reader.channels(), ratio);
        if (resampler->failed())
        {
            error = "cannot convert the sample rate: " + resampler->errorText();
            return false;
        }
    }

    RenderJob job;
    job.plugin = file.plugin;
    job.latency = file.latency;
    job.source = resampler != nullptr
                     ? Source ([&resampler] (float* data, long long frames) { return resampler->pull (data, frames); })
                     : fromFile;
    // Counted at the render's rate, since render() compares it with frames that have already been
    // converted: 441000 frames at 44100 Hz become about 480000 at 48000 Hz.
    job.expectedFrames = static_cast<long long> (static_cast<double> (reader.frames()) * ratio);
    job.sampleRate = file.rate;
    job.channels = reader.channels();
    job.block = file.block;
    job.keepLatency = file.keepLatency;
    job.writer = file.writer;
    if (file.progress)
        job.progress = [&file] (double) { file.progress(); };

    if (! render (job, result, error))
        return false;
    // The resampler returns 0 frames on an error, which render() takes for the end of the input
    // and reports as success, so the failure has to be asked for here.
    if (resampler != nullptr && resampler->failed())
    {
        error = "converting the sample rate failed: " + resampler->errorText();
        return false;
    }

    length = { reader.promisedFrames(), reader.framesRead() };
    // A FLAC file cut short, or any file whose reading failed part way, ends early only here.
    if (length.cutShort() && ! file.allowShort)
    {
        error = cutShortText (file.inputPath, length) + " (--allow-short renders them)";
        return false;
    }
    if (length.found == 0)
    {
        error = "'" + file.inputPath + "' holds no audio frames";
        return false;
    }
    return true;
}

} // namespace varnelo::render
