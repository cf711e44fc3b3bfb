/*
 * Measures by building a test signal, rendering it and analysing what comes back. PluginRig::run
 * carries a stereo buffer through a newly prepared instance and shifts the output back by the
 * latency, so input and output share one sample index. That lets the measuring functions cut a
 * settling stretch off the output by frame count, or compare two signals sample by sample. A
 * failed render leaves its reason in `error` and yields an empty result, which is how callers
 * notice it. The aliasing probe drives the engine directly instead.
 */
#include "PluginMeasurements.h"

#include "Renderer.h"
#include "engine/TapeEngine.h"
#include "shared/ParameterTable.h"

#include <algorithm>
#include <cmath>

namespace varnelo::analyze
{

namespace
{
constexpr double kTwoPi = 6.283185307179586;

// Settings for measurements that want a steady transport: the delay modulation would smear a sweep
// and move a tone's harmonics off their bins.
Settings withTransportOff (Settings settings)
{
    settings.emplace_back (tw::idOf (tw::kTransport), "Off");
    return settings;
}

Channels silence (std::size_t frames)
{
    return Channels (2, std::vector<float> (frames, 0.0f));
}

std::size_t framesFor (double seconds, double rate)
{
    // Rounded, because a product like 0.3 * 48000 may come out a hair below the whole number and
    // truncation would then lose a frame. A negative time would wrap to a huge size.
    return static_cast<std::size_t> (std::lround (seconds * rate));
}
} // namespace

PluginRig::PluginRig (juce::File bundleToLoad, double sampleRate, int blockSize)
    : bundle (std::move (bundleToLoad)), rate (sampleRate), block (blockSize)
{}

bool PluginRig::run (const Settings& settings, const Channels& input, Channels& output, std::string& error)
{
    int exitCode = 0;
    // Failure shows as a null plug-in with the reason in `error`; the exit code is not passed on.
    // latency() speaks for the latest run.
    auto plugin = render::preparePlugin (bundle, rate, block, 2, settings, lastLatency, error, exitCode);
    if (plugin == nullptr)
        return false;

    // The length comes from the left channel but is used to read both, so a non-empty input must
    // hold two channels of equal length.
    const std::size_t frames = input.empty() ? 0 : input[0].size();
    const auto latency = static_cast<std::size_t> (std::max (lastLatency, 0));
    output = silence (frames);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto blockFrames = static_cast<std::size_t> (block);
    // Runs on for `latency` frames after the input ends, to push its delayed end out. With 1000
    // frames, a latency of 100 and blocks of 512, three blocks start at 0, 512 and 1024; output
    // frame 999 appears at 1099, inside the third.
    for (std::size_t start = 0; start < frames + latency; start += blockFrames)
    {
        // processBlock leaves its output in this same buffer, so without clearing, a partly filled
        // block or one past the end of the input would feed old output back in.
        buffer.clear();
        for (int c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < blockFrames && start + i < frames; ++i)
                buffer.setSample (c, static_cast<int> (i), input[static_cast<std::size_t> (c)][start + i]);
        plugin->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < blockFrames; ++i)
            {
                const std::size_t at = start + i;
                if (at >= latency && at - latency < frames)
                    output[static_cast<std::size_t> (c)][at - latency] = buffer.getSample (c, static_cast<int> (i));
            }
    }
    plugin->releaseResources();
    return true;
}

std::vector<ResponsePoint> measureResponse (PluginRig& rig, const Settings& settings,
                                            const std::vector<double>& frequencies, double sweepSeconds,
                                            std::string& error)
{
    const double rate = rig.sampleRate();
    // Silence first, while the settings' first block takes effect; then the sweep at -40 dBFS, where the
    // saturator is linear to better than 0.001 dB; then a tail long enough for the 5 Hz DC blocker and
    // the low cut to ring out.
    const auto lead = framesFor (0.25, rate), tail = framesFor (1.5, rate);
    // The sweep reaches past the band the report asks for on both sides, at 48 kHz from 2 Hz to
    // 23520 Hz, because a ratio of spectra means little where the excitation has no energy.
    const auto sweep = logSweep (rate, 2.0, 0.49 * rate, sweepSeconds, 0.01);
    std::vector<float> excitation (lead + sweep.size() + tail, 0.0f);
    std::copy (sweep.begin(), sweep.end(), excitation.begin() + static_cast<std::ptrdiff_t> (lead));

    Channels output;
    if (! rig.run (withTransportOff (settings), Channels { excitation, excitation }, output, error))
        return {};
    // The lead-in delays excitation and response alike, so it cancels in their ratio. Both
    // channels got the same sweep; the left one stands for the pair.
    return transferFunction (excitation, output[0], rate, frequencies);
}

std::vector<SaturationPoint> measureSaturation (PluginRig& rig, const Settings& settings,
                                                const std::vector<double>& levels, double stepSeconds, std::string& error)
{
    const double rate = rig.sampleRate();
    const double frequency = 1000.0;
    const auto step = framesFor (stepSeconds, rate);
    const auto settle = step / 3;
    const auto lead = framesFor (0.1, rate);

    // One tone whose level steps through the list, phase continuous, so that one instance serves all.
    std::vector<float> tone (lead + step * levels.size(), 0.0f);
    for (std::size_t i = lead; i < tone.size(); ++i)
    {
        // Integer division picks the level: at 48 kHz with 0.3 s steps (14400 frames, lead 4800),
        // frame 19199 still takes level 0 and frame 19200 takes level 1. The sine runs on the
        // frame number, so only its amplitude jumps.
        const double amplitude = std::pow (10.0, levels[(i - lead) / step] / 20.0);
        tone[i] = static_cast<float> (amplitude * std::sin (kTwoPi * frequency * static_cast<double> (i) / rate));
    }

    Channels output;
    if (! rig.run (withTransportOff (settings), Channels { tone, tone }, output, error))
        return {};

    std::vector<SaturationPoint> points;
    for (std::size_t k = 0; k < levels.size(); ++k)
    {
        const auto from = lead + k * step + settle;
        const auto d = harmonicDistortion (output[0].data() + from, step - settle, rate, frequency);
        points.push_back ({ levels[k], toDb (d.fundamental), d.thd });
    }
    return points;
}

std::vector<LoopPoint> measureTransferLoop (PluginRig& rig, const Settings& settings, double frequency,
                                            double amplitude, std::string& error)
{
    const double rate = rig.sampleRate();
    const auto start = framesFor (0.5, rate);
    const auto period = framesFor (1.0 / frequency, rate);
    auto tone = [&] (double peak) {
        std::vector<float> x (start + period + 1);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float> (peak * std::sin (kTwoPi * frequency * static_cast<double> (i) / rate));
        return Channels { x, x };
    };

    // The chain's filters shift the phase even where nothing saturates, which would draw a loop of
    // its own. The reference is therefore the same chain at -40 dBFS, where it is linear, scaled up:
    // against it, only what the level adds (saturation and hysteresis) bends or opens the curve.
    const double small = 0.01;
    Channels loud, quiet;
    if (! rig.run (withTransportOff (settings), tone (amplitude), loud, error)
        || ! rig.run (withTransportOff (settings), tone (small), quiet, error))
        return {};

    std::vector<LoopPoint> loop;
    // Takes period + 1 points, hence the extra frame in `tone`: the last has the phase of the
    // first and closes the drawn loop. At amplitude 1.0 the quiet render is multiplied by 100.
    for (std::size_t i = start; i <= start + period; ++i)
        loop.push_back ({ quiet[0][i] * amplitude / small, loud[0][i] });
    return loop;
}

TransportResult measureTransport (PluginRig& rig, const Settings& settings, double settleSeconds, double seconds,
                                  std::string& error)
{
    const double rate = rig.sampleRate();
    std::vector<float> tone (framesFor (settleSeconds + seconds, rate));
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float> (0.1 * std::sin (kTwoPi * kTransportToneHz * static_cast<double> (i) / rate));

    TransportResult result;
    Channels output;
    if (! rig.run (settings, Channels { tone, tone }, output, error))
        return result;

    const double trackRate = 1000.0;
    const auto left = pitchDeviation (output[0].data(), output[0].size(), rate, kTransportToneHz, trackRate);
    const auto right = pitchDeviation (output[1].data(), output[1].size(), rate, kTransportToneHz, trackRate);
    DeviationTrack difference { trackRate, {} };
    for (std::size_t i = 0; i < std::min (left.deviation.size(), right.deviation.size()); ++i)
        difference.deviation.push_back (left.deviation[i] - right.deviation[i]);

    // Figures come from the whole tracks, before trimming: deviationFigures skips the settling
    // time itself, and on a trimmed track would skip it twice and start its weighting filter cold.
    result.leftFigures = deviationFigures (left, settleSeconds);
    result.differenceFigures = deviationFigures (difference, settleSeconds);

    // Keep only what follows the settling time.
    auto trimmed = [&] (const DeviationTrack& track) {
        DeviationTrack kept { trackRate, {} };
        const auto from = std::min (track.deviation.size(), framesFor (settleSeconds, trackRate));
        kept.deviation.assign (track.deviation.begin() + static_cast<std::ptrdiff_t> (from), track.deviation.end());
        return kept;
    };
    result.left = trimmed (left);
    result.right = trimmed (right);
    result.difference = trimmed (difference);
    return result;
}

HissResult measureHiss (PluginRig& rig, const Settings& settings, double seconds, std::string& error)
{
    const double rate = rig.sampleRate();
    const auto settle = framesFor (0.5, rate);
    Channels output;
    HissResult result;
    if (! rig.run (settings, silence (settle + framesFor (seconds, rate)), output, error))
        return result;

    const auto count = output[0].size() - settle;
    double power = 0.0;
    std::vector<std::vector<SpectrumBand>> spectra;
    for (const auto& channel : output)
    {
        // Levels are turned back into powers before averaging: channels at -60 and -300 dB give
        // half of 1e-6, or -63 dB, where averaging the decibels would give -180.
        power += std::pow (10.0, rmsDb (channel.data() + settle, count) / 10.0) / static_cast<double> (output.size());
        spectra.push_back (noiseSpectrum (channel.data() + settle, count, rate, 20.0, 20000.0));
    }
    result.levelDb = 10.0 * std::log10 (std::max (power, 1e-30));
    // The two channels' generators are independent: average their densities as powers.
    result.spectrum = spectra[0];
    // Bands pair up by index, since both channels have the same length and band limits. Densities
    // of -120 and -114 average to about -116.0, not -117.
    for (std::size_t b = 0; b < result.spectrum.size(); ++b)
        result.spectrum[b].densityDb = 10.0
                                       * std::log10 (0.5
                                                     * (std::pow (10.0, spectra[0][b].densityDb / 10.0)
                                                        + std::pow (10.0, spectra[1][b].densityDb / 10.0)));
    return result;
}

double measureEngineAliasing (int formula, int oversampling, int period, int cycles, double seconds)
{
    const double amplitude = std::pow (10.0, -6.0 / 20.0);
    const int settle = static_cast<int> (kAliasingRate / 2), length = settle + static_cast<int> (kAliasingRate * seconds);
    tw::TapeEngine engine;
    // The order matters: prepare sees the chosen oversampling, and reset sees the parameters
    // already in place.
    engine.setOversampling (tw::oversamplingOf (oversampling));
    engine.prepare (kAliasingRate);
    engine.params.formula = formula;
    engine.params.input = 6.0f;
    engine.params.transport = false;
    engine.params.hiss = false;
    engine.reset();
    std::vector<float> x (static_cast<std::size_t> (length));
    // The phase is computed from i % period, so every period repeats the same sample values
    // exactly and no rounding drift spreads into the bins that count as aliasing.
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float> (amplitude
                                   * std::sin (2.0 * 3.14159265358979323846 * cycles
                                               * static_cast<double> (i % static_cast<std::size_t> (period)) / period));
    for (int start = 0; start < length; start += 512)
    {
        float* channel = x.data() + start;
        engine.process (&channel, 1, std::min (512, length - start));
    }
    return nonHarmonicDb (x.data() + settle, x.size() - static_cast<std::size_t> (settle), period, cycles);
}

} // namespace varnelo::analyze
