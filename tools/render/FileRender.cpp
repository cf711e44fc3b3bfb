/*
 * Carries one opened input through an optional sample-rate conversion and the plug-in into a
 * writer, and words the messages about it. The check functions refuse an input before rendering,
 * from what the reader knows on opening; renderInto repeats the length test with the frames really
 * read. Data is pulled: the renderer asks its source for frames, which asks the resampler or the
 * reader directly.
 */
#include "FileRender.h"

#include "Options.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace varnelo::render
{

namespace
{
// libsamplerate changes a rate by at most this factor either way.
constexpr double kMaxConversionRatio = 256.0;

std::string hertz (double rate)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.0f Hz", rate);
    return text;
}
} // namespace

bool checkInputRate (const AudioReader& reader, const std::string& path, double rate, std::string& error)
{
    const double own = reader.sampleRate();
    // Without a conversion the input's own rate is the one the plug-in would run at, so it has to
    // be in range.
    if (rate <= 0.0 && (own < kMinRate || own > kMaxRate))
    {
        error = quotedName (path) + " is at " + hertz (own) + "; the plug-in runs at " + hertz (kMinRate) + " to "
                + hertz (kMaxRate) + " (--rate converts it, e.g. --rate 48000)";
        return false;
    }
    // Tests both directions: 500 Hz to 192000 Hz is a factor of 384 and refused, 8000 Hz to 192000
    // Hz is 24 and passes.
    if (rate > 0.0 && (rate / own > kMaxConversionRatio || own / rate > kMaxConversionRatio))
    {
        error = quotedName (path) + " is at " + hertz (own) + ", too far from " + hertz (rate)
                + " to convert (at most 256 times either way)";
        return false;
    }
    return true;
}

long long renderedFrames (const AudioReader& reader, double rate, int latency, bool keepLatency)
{
    if (! reader.lengthKnown())
        return -1;
    // For example, 441000 frames at 44100 Hz rendered at 48000 Hz give 480000, plus the latency
    // when it is kept.
    return std::llround (static_cast<double> (reader.frames()) * rate / reader.sampleRate())
           + (keepLatency ? latency : 0);
}

std::string cutShortText (const std::string& path, const InputLength& length)
{
    return quotedName (path) + " is cut short: its header promises " + std::to_string (length.promised) + " frames, "
           + std::to_string (length.found) + " are there";
}

std::string notFiniteText (const RenderResult& result)
{
    std::string text;
    // Input comes first, and the separator is added only when both sides have something to tell.
    for (const auto& [samples, side] :
         { std::pair { result.input.notFinite, "input" }, std::pair { result.output.notFinite, "output" } })
        if (samples > 0)
            text += (text.empty() ? "" : "; ") + std::to_string (samples) + " " + side
                    + (samples == 1 ? " sample was" : " samples were")
                    + " not a number (NaN or infinite), measured as silence";
    return text;
}

bool oversamplingHeldLower (tw::Oversampling asked, double rate)
{
    return tw::effectiveOversampling (asked, rate) != asked;
}

std::string oversamplingText (tw::Oversampling asked, double rate)
{
    std::string text (tw::nameOf (asked));
    if (oversamplingHeldLower (asked, rate))
    {
        char at[64];
        // The temporary string supplies a terminated C string and lives until the call has
        // returned.
        std::snprintf (at, sizeof (at), " (%s at %.0f Hz)",
                       std::string (tw::nameOf (tw::effectiveOversampling (asked, rate))).c_str(), rate);
        text += at;
    }
    return text;
}

std::string oneLine (std::string message)
{
    for (auto& c : message)
        if (static_cast<unsigned char> (c) < 0x20 || c == 0x7f)
            c = ' ';
    return message;
}

bool checkInputLength (const AudioReader& reader, const std::string& path, bool allowShort, std::string& error)
{
    const InputLength length { reader.promisedFrames(), reader.frames() };
    // Tested before the empty case, so a header promising 1000 frames with none there is reported
    // as cut short. With allowShort it is still refused below as empty.
    if (length.cutShort() && ! allowShort)
    {
        error = cutShortText (path, length) + " (--allow-short renders them)";
        return false;
    }
    if (length.found == 0)
    {
        error = quotedName (path) + " holds no audio frames";
        return false;
    }
    return true;
}

bool renderInto (const FileRender& file, RenderResult& result, InputLength& length, std::string& error)
{
    auto& reader = *file.reader;
    Source fromFile = [&reader] (float* data, long long frames) { return reader.read (data, frames); };
    std::unique_ptr<Resampler> resampler;
    const double ratio = file.rate / reader.sampleRate();
    // At equal rates no resampler is made, and the samples reach the renderer as they were read.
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
    // The lambda refers to the local resampler, so the job must not outlive this call.
    job.source = resampler != nullptr
                     ? Source ([&resampler] (float* data, long long frames) { return resampler->pull (data, frames); })
                     : fromFile;
    // Cut down to a whole number and without latency, unlike renderedFrames; 0 stands for an
    // unknown length.
    job.expectedFrames = reader.lengthKnown() ? static_cast<long long> (static_cast<double> (reader.frames()) * ratio)
                                              : 0;
    job.sampleRate = file.rate;
    job.channels = reader.channels();
    job.block = file.block;
    job.keepLatency = file.keepLatency;
    job.writer = file.writer;
    // Wrapped only when set, since calling an empty std::function throws.
    if (file.progress)
        job.progress = [&file] (double) { file.progress(); };

    if (! render (job, result, error))
        return false;
    // An error during a pull stays in the resampler, so a render that reports success still has to
    // be checked for it.
    if (resampler != nullptr && resampler->failed())
    {
        error = "converting the sample rate failed: " + resampler->errorText();
        return false;
    }

    // Set only once rendering and conversion have succeeded; on an earlier failure the caller's
    // value is left as it was.
    length = { reader.promisedFrames(), reader.framesRead() };
    // A FLAC file cut short, or any file whose reading failed part way, ends early only here.
    if (length.cutShort() && ! file.allowShort)
    {
        error = cutShortText (file.inputPath, length) + " (--allow-short renders them)";
        return false;
    }
    if (length.found == 0)
    {
        error = quotedName (file.inputPath) + " holds no audio frames";
        return false;
    }
    return true;
}

} // namespace varnelo::render
