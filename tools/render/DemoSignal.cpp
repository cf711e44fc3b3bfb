#include "DemoSignal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace varnelo::render
{

namespace
{
constexpr double kTwoPi = 6.283185307179586;
constexpr double kBeat = 0.5; // 120 beats per minute
constexpr double kPeak = 0.5; // -6 dBFS: room above for the tape to be driven into

// Deterministic noise in -1 .. +1 (xorshift32), so the demo is the same file every time.
struct Noise
{
    std::uint32_t state = 0x9e3779b9u;
    double next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double> (state) / 2147483647.5 - 1.0;
    }
};

double midiToHz (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

// Bass line in A minor, one note per eighth (MIDI note numbers), repeated over the whole demo.
constexpr int kBassLine[16] = { 33, 33, 45, 33, 36, 36, 38, 40, 31, 31, 43, 31, 28, 31, 33, 35 };

void addDrums (std::vector<double>& left, std::vector<double>& right, double rate)
{
    Noise noise;
    const auto frames = static_cast<long> (left.size());
    const auto beats = static_cast<int> (kDemoSeconds / kBeat);
    for (int beat = 0; beat < beats; ++beat)
    {
        const auto start = static_cast<long> (beat * kBeat * rate);
        const auto offBeat = static_cast<long> ((beat + 0.5) * kBeat * rate);
        const auto length = static_cast<long> (0.45 * rate);
        double phase = 0.0, previousNoise = 0.0;
        for (long i = 0; i < length && start + i < frames; ++i)
        {
            const double t = static_cast<double> (i) / rate;
            // Kick: a sine falling from 155 Hz to 45 Hz, with a short click on top.
            phase += kTwoPi * (45.0 + 110.0 * std::exp (-t / 0.04)) / rate;
            double hit = 0.9 * std::sin (phase) * std::exp (-t / 0.3) + 0.25 * noise.next() * std::exp (-t / 0.002);
            double snare = 0.0;
            if (beat % 2 == 1)
                snare = 0.45 * noise.next() * std::exp (-t / 0.1)
                        + 0.3 * std::sin (kTwoPi * 190.0 * t) * std::exp (-t / 0.07);
            left[start + i] += hit + 0.6 * snare;
            right[start + i] += hit + 0.4 * snare;

            // Hat on the off-beat: differenced noise leaves mostly the top octaves.
            if (offBeat + i < frames && i < static_cast<long> (0.08 * rate))
            {
                const double white = noise.next();
                const double hat = 0.25 * (white - previousNoise) * std::exp (-t / 0.02);
                previousNoise = white;
                left[offBeat + i] += 0.4 * hat;
                right[offBeat + i] += 0.6 * hat;
            }
        }
    }
}

void addBass (std::vector<double>& left, std::vector<double>& right, double rate)
{
    const double noteLength = kBeat / 2.0;
    const auto frames = static_cast<long> (left.size());
    double phase = 0.0;
    for (long i = 0; i < frames; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        const auto step = static_cast<long> (t / noteLength);
        const double inNote = t - static_cast<double> (step) * noteLength;
        const double frequency = midiToHz (kBassLine[step % 16]);
        phase = std::fmod (phase + kTwoPi * frequency / rate, kTwoPi);

        // A sawtooth built from its harmonics up to 4 kHz, so that nothing aliases at any rate.
        double saw = 0.0;
        const int harmonics = std::max (1, std::min (24, static_cast<int> (4000.0 / frequency)));
        for (int k = 1; k <= harmonics; ++k)
            saw += std::sin (k * phase) / k;

        const double attack = std::min (1.0, inNote / 0.004);
        const double release = std::min (1.0, (noteLength - inNote) / 0.02);
        const double envelope = attack * release * (0.5 + 0.5 * std::exp (-inNote / 0.08));
        const double sample = 0.3 * saw * envelope;
        left[i] += sample;
        right[i] += sample;
    }
}

void addSweep (std::vector<double>& left, std::vector<double>& right, double rate)
{
    // Exponential sweep 40 Hz -> 16 kHz over the whole demo, wandering slowly from left to right.
    const double low = 40.0, high = std::min (16000.0, 0.45 * rate);
    const auto frames = static_cast<long> (left.size());
    double phase = 0.0;
    for (long i = 0; i < frames; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        const double frequency = low * std::pow (high / low, t / kDemoSeconds);
        phase = std::fmod (phase + kTwoPi * frequency / rate, kTwoPi);
        const double pan = 0.5 + 0.45 * std::sin (kTwoPi * 0.1 * t);
        const double sample = 0.2 * std::sin (phase);
        left[i] += sample * std::sqrt (1.0 - pan);
        right[i] += sample * std::sqrt (pan);
    }
}
} // namespace

std::vector<float> makeDemoSignal (double sampleRate)
{
    const auto frames = static_cast<std::size_t> (std::lround (kDemoSeconds * sampleRate));
    std::vector<double> left (frames, 0.0), right (frames, 0.0);
    addDrums (left, right, sampleRate);
    addBass (left, right, sampleRate);
    addSweep (left, right, sampleRate);

    // 5 ms fades at both ends, so that the file starts and stops without a click.
    const auto fade = std::min (frames / 2, static_cast<std::size_t> (0.005 * sampleRate));
    for (std::size_t i = 0; i < fade; ++i)
    {
        const double gain = static_cast<double> (i) / static_cast<double> (fade);
        left[i] *= gain;
        right[i] *= gain;
        left[frames - 1 - i] *= gain;
        right[frames - 1 - i] *= gain;
    }

    double peak = 0.0;
    for (std::size_t i = 0; i < frames; ++i)
        peak = std::max ({ peak, std::abs (left[i]), std::abs (right[i]) });
    const double scale = peak > 0.0 ? kPeak / peak : 0.0;

    std::vector<float> interleaved (2 * frames);
    for (std::size_t i = 0; i < frames; ++i)
    {
        interleaved[2 * i] = static_cast<float> (left[i] * scale);
        interleaved[2 * i + 1] = static_cast<float> (right[i] * scale);
    }
    return interleaved;
}

} // namespace varnelo::render
