// The measurements of varnelo-analyze, made on the built plug-in through the same VST3 hosting as
// varnelo-render: each one feeds a fresh, prepared instance a test signal and reads the output with
// the reported latency removed. Runs on the message thread (the caller holds the framework).
#pragma once

#include "Measure.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <utility>
#include <vector>

namespace varnelo::analyze
{

using Settings = std::vector<std::pair<std::string, std::string>>; // parameter ID, value text
using Channels = std::vector<std::vector<float>>;                  // left, right

class PluginRig
{
public:
    explicit PluginRig (juce::File bundle, double sampleRate = 48000.0, int block = 512);

    // Runs the stereo `input` through a fresh instance with `settings` applied over the defaults. The
    // output is as long as the input and lined up with it. False, with a one-line reason, on failure.
    bool run (const Settings& settings, const Channels& input, Channels& output, std::string& error);

    double sampleRate() const noexcept { return rate; }
    int latency() const noexcept { return lastLatency; }

private:
    juce::File bundle;
    double rate;
    int block;
    int lastLatency = 0;
};

// Small-signal frequency response (-40 dBFS exponential sweep, transport off), at `frequencies`.
std::vector<ResponsePoint> measureResponse (PluginRig& rig, const Settings& settings,
                                            const std::vector<double>& frequencies, double sweepSeconds,
                                            std::string& error);

struct SaturationPoint
{
    double inputDb = 0.0;  // peak level of the 1 kHz input sine, dBFS
    double outputDb = 0.0; // peak level of the output's fundamental, dBFS
    double thd = 0.0;      // ratio
};

// Output level and distortion of a 1 kHz tone stepped through `levels` (dBFS), each step held for
// `stepSeconds`: the first third settles, the rest is analysed. Transport off.
std::vector<SaturationPoint> measureSaturation (PluginRig& rig, const Settings& settings,
                                                const std::vector<double>& levels, double stepSeconds,
                                                std::string& error);

struct LoopPoint
{
    double linear = 0.0; // what the chain plays at a level where it is linear, scaled to the same level
    double output = 0.0;
};

// One period of output for a sine of `frequency` and `amplitude` (peak), after 0.5 s, against the
// linear reference: the same sine at -40 dBFS through the same settings, scaled by the level ratio.
std::vector<LoopPoint> measureTransferLoop (PluginRig& rig, const Settings& settings, double frequency,
                                            double amplitude, std::string& error);

struct TransportResult
{
    DeviationTrack left, right, difference; // from the end of the settling time on
    DeviationFigures leftFigures, differenceFigures;
};

inline constexpr double kTransportToneHz = 3000.0;

// Pitch deviation of a -20 dBFS 3 kHz tone in both channels over `seconds`, after `settleSeconds`.
TransportResult measureTransport (PluginRig& rig, const Settings& settings, double settleSeconds, double seconds,
                                  std::string& error);

struct HissResult
{
    double levelDb = 0.0; // RMS over both channels, full band (0 .. fs/2), unweighted, dBFS
    std::vector<SpectrumBand> spectrum;
};

// The output with silence in, over `seconds` after half a second of settling.
HissResult measureHiss (PluginRig& rig, const Settings& settings, double seconds, std::string& error);

// The aliasing probe, on the engine itself (the oversampling is a setting of the engine, not a
// parameter): a -6 dBFS sine of `cycles` cycles in `period` samples at 48 kHz, Input +6 dB, transport
// and hiss off, formula `formula`, oversampling `oversampling`; the energy off the harmonics against the
// fundamental (nonHarmonicDb) over `seconds` after half a second of settling.
inline constexpr double kAliasingRate = 48000.0;
double measureEngineAliasing (int formula, int oversampling, int period, int cycles, double seconds);

} // namespace varnelo::analyze
