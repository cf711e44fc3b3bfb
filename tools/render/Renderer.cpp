/*
 * Runs audio through a hosted plug-in block by block, measures it and hands the result to a
 * writer. loadPlugin and setUpPlugin, or preparePlugin for both, must come first, because render
 * needs the latency that setUpPlugin obtains. render pulls frames from a source callback, feeds
 * silence after the end to flush the delayed tail, and drops the first `latency` output frames
 * unless told to keep them. Resampler is a pull-style rate converter with its own source callback,
 * and LevelMeter gathers peak, RMS and the loudest 0.3-second stretch.
 */
#include "Renderer.h"

#include "PluginHost.h"
#include "Options.h"
#include "Settings.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

namespace varnelo::render
{

// The window is 0.3 seconds, 14400 frames at 48000 Hz. It is at least one frame, as add() closes a
// window when its running count reaches this number.
LevelMeter::LevelMeter (double sampleRate, int channelCount)
    : channels (channelCount), windowFrames (std::max (1LL, static_cast<long long> (std::lround (0.3 * sampleRate))))
{}

// The running window lives in the fields and carries over between calls, so the levels do not
// depend on how the sound is cut into blocks.
void LevelMeter::add (const float* interleaved, long long frames) noexcept
{
    for (long long i = 0; i < frames; ++i)
    {
        for (int c = 0; c < channels; ++c)
        {
            double x = interleaved[i * channels + c];
            // A NaN or infinity added to the sums would spoil every later result, so it is counted
            // and measured as silence.
            if (! std::isfinite (x))
            {
                ++notFinite;
                x = 0.0;
            }
            peak = std::max (peak, std::abs (x));
            windowEnergy += x * x;
        }
        if (++framesInWindow == windowFrames)
        {
            // The second test lets the first full window in even if it is silent; a non-zero
            // loudestWindowSamples then tells levels() that a full window was seen.
            if (windowEnergy > loudestWindowEnergy || loudestWindowSamples == 0)
            {
                loudestWindowEnergy = windowEnergy;
                loudestWindowSamples = windowFrames * channels;
            }
            totalEnergy += windowEnergy;
            totalSamples += windowFrames * channels;
            windowEnergy = 0.0;
            framesInWindow = 0;
        }
    }
}

// Changes nothing, so it may be called between add() calls. The unfinished window counts towards
// the RMS but does not compete as the loudest stretch: one second at 48000 Hz gives three full
// windows and 4800 frames that enter the RMS alone.
Levels LevelMeter::levels() const noexcept
{
    Levels result;
    result.peak = peak;
    result.notFinite = notFinite;
    const double energy = totalEnergy + windowEnergy;
    const long long samples = totalSamples + framesInWindow * channels;
    result.rms = samples > 0 ? std::sqrt (energy / static_cast<double> (samples)) : 0.0;
    // A sound shorter than one stretch is its own loudest stretch.
    if (loudestWindowSamples > 0)
        result.loudestVu = std::sqrt (loudestWindowEnergy / static_cast<double> (loudestWindowSamples));
    else
        result.loudestVu = result.rms;
    return result;
}

// Expects a prepared plug-in and a `result` with its counters at zero, since outputFrames and
// beyondFullScale are added to. On a failed write it returns early, leaving the other result
// fields unset.
bool render (const RenderJob& job, RenderResult& result, std::string& error)
{
    auto& plugin = *job.plugin;
    const int channels = job.channels;
    const int block = job.block;
    const int latency = std::max (0, job.latency);
    // The plug-in processes in place, so the buffer must hold the larger of its input and output
    // sides. Channels beyond the job's own go in silent and are ignored coming out.
    const int bufferChannels = std::max (
        { channels, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels() });

    juce::AudioBuffer<float> buffer (bufferChannels, block);
    juce::MidiBuffer midi;
    std::vector<float> input (static_cast<std::size_t> (block * channels));
    std::vector<float> output (input.size());
    LevelMeter inputMeter (job.sampleRate, channels), outputMeter (job.sampleRate, channels);

    // Every frame fed to the plug-in, delayed by its latency: the input each output frame came from.
    std::vector<float> delayRing (static_cast<std::size_t> (latency * channels), 0.0f);
    // Counts frames, not samples; it is multiplied by the channel count when used.
    std::size_t ringPosition = 0;
    std::vector<float> alignedInput (channels);

    long long realFrames = 0;      // input frames taken from the source so far
    long long processedFrames = 0; // frames through the plug-in so far, tail included
    long long tailLeft = latency;  // the last input sample leaves the plug-in `latency` frames late
    bool inputEnded = false;
    double differenceEnergy = 0.0;
    long long differenceSamples = 0;
    // Position, in plug-in output frames, of the first one written.
    const long long firstKept = job.keepLatency ? 0 : latency;

    for (;;)
    {
        long long frames = 0;
        long long real = 0;
        if (! inputEnded)
        {
            // The source may return fewer frames than asked for without ending; only 0 or less
            // means the end.
            real = job.source (input.data(), block);
            if (real <= 0)
            {
                real = 0;
                inputEnded = true;
            }
            frames = real;
        }
        // A second test rather than an else, so the tail starts in the very pass in which the
        // source ran out. With a latency of 1100 and blocks of 512 the tail is fed as 512, 512 and
        // 76 frames, then 0 ends the loop.
        if (inputEnded)
        {
            frames = std::min<long long> (block, tailLeft);
            tailLeft -= frames;
            if (frames == 0)
                break;
            std::fill (input.begin(), input.begin() + frames * channels, 0.0f);
        }

        // `real` is 0 during the tail, so the silence fed there does not lower the input's RMS.
        inputMeter.add (input.data(), real);
        realFrames += real;

        const int n = static_cast<int> (frames);
        // Shrinks the buffer to a short block without reallocating. The old contents are not wiped
        // by this, hence the clear() after it.
        buffer.setSize (bufferChannels, n, false, false, true);
        buffer.clear();
        for (int c = 0; c < channels; ++c)
        {
            auto* samples = buffer.getWritePointer (c);
            for (int i = 0; i < n; ++i)
                samples[i] = input[static_cast<std::size_t> (i * channels + c)];
        }
        plugin.processBlock (buffer, midi);
        // Events the plug-in may have put in the buffer must not be fed back to it with the next
        // block.
        midi.clear();
        for (int c = 0; c < channels; ++c)
        {
            const auto* samples = buffer.getReadPointer (c);
            for (int i = 0; i < n; ++i)
                output[static_cast<std::size_t> (i * channels + c)] = samples[i];
        }

        for (int i = 0; i < n; ++i)
        {
            const float* fed = &input[static_cast<std::size_t> (i * channels)];
            if (latency > 0)
            {
                // Read before write: the slot still holds the frame fed `latency` frames ago. With
                // a latency of 3, frame 3 lands in slot 0 and takes frame 0 out.
                float* slot = &delayRing[ringPosition * static_cast<std::size_t> (channels)];
                std::copy (slot, slot + channels, alignedInput.begin());
                std::copy (fed, fed + channels, slot);
                ringPosition = (ringPosition + 1) % static_cast<std::size_t> (latency);
            }
            else
            {
                std::copy (fed, fed + channels, alignedInput.begin());
            }

            // Index of the input frame this output frame came from: with a latency of 100, output
            // frame 100 belongs to input frame 0, and the 100 before it are left out of the
            // difference.
            const long long source = processedFrames + i - latency;
            if (source >= 0 && source < realFrames)
                for (int c = 0; c < channels; ++c)
                {
                    const double d = static_cast<double> (output[static_cast<std::size_t> (i * channels + c)])
                                     - alignedInput[c];
                    if (! std::isfinite (d))
                        continue; // counted in the levels, not a difference a listener hears
                    differenceEnergy += d * d;
                    ++differenceSamples;
                }
        }

        // Frames of this block that lie before firstKept. With a latency of 1100 and full blocks
        // of 512, two blocks are skipped whole, the third skips 76 and keeps 436, and later ones
        // skip none.
        const long long skip = std::clamp<long long> (firstKept - processedFrames, 0, n);
        if (skip < n)
        {
            const float* kept = output.data() + skip * channels;
            outputMeter.add (kept, n - skip);
            // Counts samples, not frames. Exactly 1.0 is still within full scale, and a NaN
            // compares false and is not counted.
            for (long long i = 0; i < (n - skip) * channels; ++i)
                result.beyondFullScale += std::abs (kept[i]) > 1.0f ? 1 : 0;
            if (! job.writer->write (kept, n - skip))
            {
                error = "writing " + quotedName (job.writer->name) + " failed: " + job.writer->errorText();
                return false;
            }
            result.outputFrames += n - skip;
        }
        // Moved on only now, because both the alignment and the skip above need the position of
        // the block's first frame.
        processedFrames += n;

        // Progress follows the input taken, so it stands still during the tail; the cap covers a
        // source that yields more than expected.
        if (job.progress && job.expectedFrames > 0)
            job.progress (std::min (1.0, static_cast<double> (realFrames) / static_cast<double> (job.expectedFrames)));
    }

    result.inputFrames = realFrames;
    result.latency = latency;
    result.input = inputMeter.levels();
    result.output = outputMeter.levels();
    result.differenceRms = differenceSamples > 0 ? std::sqrt (differenceEnergy / static_cast<double> (differenceSamples))
                                                 : 0.0;
    return true;
}

// `this` is registered as the callback's data, so the object must stay at its address while the
// converter exists. If creation fails, `state` is null, pull() returns 0 and errorText() gives the
// reason.
Resampler::Resampler (Source source, int channelCount, double conversionRatio)
    : input (std::move (source)), channels (channelCount), ratio (conversionRatio),
      buffer (static_cast<std::size_t> (4096 * channelCount))
{
    state = src_callback_new (&Resampler::supply, SRC_SINC_BEST_QUALITY, channels, &errorCode, this);
}

Resampler::~Resampler()
{
    if (state != nullptr)
        src_delete (static_cast<SRC_STATE*> (state));
}

// Called by libsamplerate from inside src_callback_read whenever it wants input. It lends the
// object's own buffer, which is refilled at the next call; returning 0 frames tells the converter
// that the input is over.
long Resampler::supply (void* self, float** data)
{
    auto& resampler = *static_cast<Resampler*> (self);
    *data = resampler.buffer.data();
    // A negative count from the source is treated as the end.
    const auto frames = std::max (
        0LL, resampler.input (resampler.buffer.data(),
                              static_cast<long long> (resampler.buffer.size()) / resampler.channels));
    resampler.inputFrames += frames;
    resampler.inputEnded = resampler.inputEnded || frames == 0;
    return static_cast<long> (frames);
}

// Returns the frames made, possibly fewer than asked for. 0 means the end or an error, and
// errorCode tells them apart. The total is held to the input length times the ratio: 44100 frames
// from 44100 to 48000 Hz give 48000.
long long Resampler::pull (float* interleaved, long long frames)
{
    if (state == nullptr)
        return 0;
    // The converter holds its output back by the length of its filter, so by the time the input has
    // ended the length owed is known before it is all given.
    const auto owed = [this] { return std::llround (static_cast<double> (inputFrames) * ratio) - outputFrames; };
    if (inputEnded)
        frames = std::max (0LL, std::min (frames, owed()));
    if (frames == 0)
        return 0;

    long made = src_callback_read (static_cast<SRC_STATE*> (state), ratio, static_cast<long> (frames), interleaved);
    if (made <= 0)
    {
        const int code = src_error (static_cast<SRC_STATE*> (state));
        if (code != 0)
        {
            errorCode = code;
            return 0;
        }
        made = 0;
    }
    // Tested again because the read above may itself have reached the end of the input through
    // supply().
    if (inputEnded)
    {
        made = static_cast<long> (std::min<long long> (made, std::max (0LL, owed())));
        if (made == 0)
        {
            // The converter has run dry with frames still owed, so silence makes up the length,
            // over several calls if `frames` is smaller than the debt.
            made = static_cast<long> (std::min (frames, owed()));
            std::fill (interleaved, interleaved + made * channels, 0.0f);
        }
    }
    outputFrames += made;
    return made;
}

std::string Resampler::errorText() const
{
    return src_strerror (errorCode);
}

// Returns null on failure, with `error` and `exitCode` set; on success `exitCode` is left alone. A
// bad setting gives kUsageError because it comes from the command line, everything else
// kRenderError.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int block,
                                                       int channels, const Settings& settings, std::string& error,
                                                       int& exitCode, tw::Oversampling oversampling)
{
    juce::String reason;
    auto plugin = hosting::loadBundle (bundle, sampleRate, block, reason);
    if (plugin == nullptr)
    {
        error = reason.toStdString();
        exitCode = kRenderError;
        return nullptr;
    }
    if (! hosting::setChannels (*plugin, channels))
    {
        error = "the plug-in refuses " + std::to_string (channels) + " channels in and out";
        exitCode = kRenderError;
        return nullptr;
    }

    for (const auto& [id, text] : settings)
    {
        auto* parameter = hosting::findParameter (*plugin, id);
        if (parameter == nullptr)
        {
            // Lists only the IDs this bundle really has, so the message fits the plug-in that was
            // loaded.
            juce::StringArray known;
            for (const auto* candidate : hosting::kParameterIds)
                if (hosting::findParameter (*plugin, candidate) != nullptr)
                    known.add (candidate);
            error = "unknown parameter ID '" + id + "' (IDs: " + known.joinIntoString (", ").toStdString() + ")";
            exitCode = kUsageError;
            return nullptr;
        }
        // checkSetting fills this in, and it is this text, not the user's, that goes to the
        // parameter.
        std::string forPlugin;
        if (! checkSetting (id, text, forPlugin, error))
        {
            exitCode = kUsageError;
            return nullptr;
        }
        if (! hosting::setParameterFromText (*parameter, forPlugin, reason))
        {
            error = id + ": " + reason.toStdString();
            exitCode = kUsageError;
            return nullptr;
        }
    }
    // 4x is the default and sends nothing, leaving the plug-in's oversampling as it was loaded.
    if (oversampling != tw::Oversampling::x4
        && ! hosting::setOversamplingSettings (*plugin, { oversampling, tw::OversamplingSettings::sameAsRealtime }, error))
    {
        exitCode = kRenderError;
        return nullptr;
    }
    return plugin;
}

// Asks for the channels itself, so it does not rely on the count loadPlugin was given. `latency`
// is written only on success, and is the value a RenderJob needs for trimming and aligning.
bool setUpPlugin (juce::AudioPluginInstance& plugin, double sampleRate, int block, int channels, int& latency,
                  std::string& error)
{
    if (! hosting::setChannels (plugin, channels))
    {
        error = "the plug-in refuses " + std::to_string (channels) + " channels in and out";
        return false;
    }
    // Offline: the plug-in may take its time, and no real-time shortcuts are wanted.
    plugin.setNonRealtime (true);
    // Comes last, so that the plug-in prepares with its channel layout and offline mode already
    // known.
    latency = hosting::prepare (plugin, sampleRate, block);
    return true;
}

// Does both steps in one call; setUpPlugin reports no exit code of its own, so it is supplied
// here.
std::unique_ptr<juce::AudioPluginInstance> preparePlugin (const juce::File& bundle, double sampleRate, int block,
                                                          int channels, const Settings& settings, int& latency,
                                                          std::string& error, int& exitCode,
                                                          tw::Oversampling oversampling)
{
    auto plugin = loadPlugin (bundle, sampleRate, block, channels, settings, error, exitCode, oversampling);
    if (plugin == nullptr)
        return nullptr;
    if (! setUpPlugin (*plugin, sampleRate, block, channels, latency, error))
    {
        exitCode = kRenderError;
        return nullptr;
    }
    return plugin;
}

} // namespace varnelo::render
