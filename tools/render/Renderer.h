// The offline render: a sound source pulled block by block through a hosted plug-in instance into a
// writer, with the plug-in's latency trimmed off and its tail flushed, and the levels measured on the way.
#pragma once

#include "AudioFiles.h"
#include "shared/OversamplingSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace varnelo::render
{

// Fills up to `frames` interleaved frames; returns how many it gave, 0 when the sound has ended.
using Source = std::function<long long (float* interleaved, long long frames)>;

// Linear, 1.0 = full scale.
struct Levels
{
    double peak = 0.0;
    double rms = 0.0;
    double loudestVu = 0.0;  // RMS of the loudest 300 ms stretch, a VU meter's integration time
    long long notFinite = 0; // samples that were NaN or infinite, measured as silence
};

// Accumulates the levels of an interleaved signal; the 300 ms stretches follow one another.
class LevelMeter
{
public:
    LevelMeter (double sampleRate, int channels);
    void add (const float* interleaved, long long frames) noexcept;
    Levels levels() const noexcept;

private:
    int channels;
    long long windowFrames;
    long long framesInWindow = 0;
    double windowEnergy = 0.0, totalEnergy = 0.0;
    long long totalSamples = 0;
    double peak = 0.0, loudestWindowEnergy = 0.0;
    long long loudestWindowSamples = 0;
    long long notFinite = 0;
};

struct RenderResult
{
    long long inputFrames = 0;
    long long outputFrames = 0;
    int latency = 0;
    Levels input, output;
    double differenceRms = 0.0;    // of the output minus the input it lines up with
    long long beyondFullScale = 0; // output samples above 1.0 in magnitude, which integer formats clip
};

struct RenderJob
{
    juce::AudioPluginInstance* plugin = nullptr; // prepared for `sampleRate`, `block` and `channels`
    int latency = 0;                             // what the plug-in reported when prepared
    Source source;
    long long expectedFrames = 0; // for progress only; 0 when unknown
    double sampleRate = 48000.0;
    int channels = 2;
    int block = 512;
    bool keepLatency = false;
    AudioWriter* writer = nullptr;
    std::function<void (double fraction)> progress;
};

// False, with a one-line reason, when the writer fails.
bool render (const RenderJob& job, RenderResult& result, std::string& error);

// A source converted to another sample rate (libsamplerate, best sinc quality). It gives exactly
// round(input frames x ratio) frames: the converter's flushed filter tail would add a frame or so,
// and a frame it falls short is made up with silence.
class Resampler
{
public:
    Resampler (Source input, int channels, double ratio);
    ~Resampler();
    Resampler (const Resampler&) = delete;
    Resampler& operator= (const Resampler&) = delete;

    long long pull (float* interleaved, long long frames);
    bool failed() const noexcept { return errorCode != 0; }
    std::string errorText() const;

private:
    static long supply (void* self, float** data);

    Source input;
    int channels;
    double ratio;
    long long inputFrames = 0, outputFrames = 0;
    bool inputEnded = false;
    std::vector<float> buffer;
    void* state = nullptr;
    int errorCode = 0;
};

using Settings = std::vector<std::pair<std::string, std::string>>;

// Loads the bundle for `channels` in and out and applies the settings by parameter ID, each judged by
// checkSetting first, and the oversampling (the playback one, which an offline render runs too while
// the offline one is "same"; 4x leaves the state as it was). On failure null, a one-line reason, and
// the exit code the fault deserves.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int block,
                                                       int channels, const Settings& settings, std::string& error,
                                                       int& exitCode,
                                                       tw::Oversampling oversampling = tw::Oversampling::x4);

// Sets a loaded instance up for `channels` in and out at `sampleRate`, offline, and prepares it; the
// settings stay. An instance released and set up again sounds exactly like a fresh one: preparing
// restarts the engine, its random sequences included. False, with a reason, when it refuses the channels.
bool setUpPlugin (juce::AudioPluginInstance& plugin, double sampleRate, int block, int channels, int& latency,
                  std::string& error);

// loadPlugin, then setUpPlugin.
std::unique_ptr<juce::AudioPluginInstance> preparePlugin (const juce::File& bundle, double sampleRate, int block,
                                                          int channels, const Settings& settings, int& latency,
                                                          std::string& error, int& exitCode,
                                                          tw::Oversampling oversampling = tw::Oversampling::x4);

} // namespace varnelo::render
