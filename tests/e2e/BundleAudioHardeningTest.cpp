// The built bundle's audio path under what hosts really do: every sample rate from 8 kHz to 384 kHz,
// blocks of 0 to 8192 samples, every parameter moved every 32 samples, re-preparation mid-stream,
// sample rates that are no rates at all, and bursts of NaN, infinity, huge and subnormal input.
#include "HostAbuseSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using e2e::HostTest;
using e2e::SampleScan;

namespace
{
// Rates a host may offer, and the latency the host must be told at each: the transport delay line's
// rest position ceil(0.00065 * rate) + 4 plus the 55 samples of the 4x oversampler's filters.
struct RateCase
{
    double rate;
    int latency;
};
const RateCase kRates[] = {
    { 8000.0, 65 },   { 22050.0, 74 },   { 44100.0, 88 },   { 48000.0, 91 },   { 88200.0, 117 },
    { 96000.0, 122 }, { 176400.0, 174 }, { 192000.0, 184 }, { 384000.0, 309 },
};

constexpr int kLargestBlock = 8192;
constexpr int kAutomationInterval = 32;

// Test audio whose level moves from quiet to far beyond full scale, so that the limiter is reached
// whatever the settings are.
class Signal
{
public:
    explicit Signal (std::uint32_t seed) : random (seed) {}

    void fill (juce::AudioBuffer<float>& buffer, int numSamples)
    {
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        for (int i = 0; i < numSamples; ++i, ++position)
        {
            const float level = 0.02f + 2.5f * (0.5f + 0.5f * std::sin (0.00031f * static_cast<float> (position)));
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample (
                    c, i,
                    level
                        * (0.7f * std::sin (0.021f * static_cast<float> (position) * static_cast<float> (c + 1))
                           + 0.3f * noise (random)));
        }
    }

private:
    std::mt19937 random;
    long position = 0;
};

void automateEverything (juce::AudioPluginInstance& plugin, std::mt19937& random)
{
    std::uniform_real_distribution<float> anywhere (0.0f, 1.0f);
    for (auto* parameter : e2e::ownParameters (plugin))
    {
        // Now and then the range ends exactly, which a host's automation lane reaches.
        const auto pick = random() % 8u;
        parameter->setValue (pick == 0 ? 0.0f : pick == 1 ? 1.0f : anywhere (random));
    }
}

// One host block of `numSamples`: in one call, or, with dense automation, in calls of 32 samples with
// every parameter moved before each (the framework's host delivers parameter changes at the start of
// a call, so this is how the plug-in sees automation points 32 samples apart).
void processHostBlock (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& block, int numSamples,
                       bool denseAutomation, std::mt19937& random, SampleScan& scan, const std::string& where)
{
    juce::MidiBuffer midi;
    const int step = denseAutomation ? kAutomationInterval : std::max (numSamples, 1);
    int start = 0;
    do
    {
        const int n = std::min (step, numSamples - start);
        automateEverything (plugin, random);
        juce::AudioBuffer<float> part (block.getArrayOfWritePointers(), block.getNumChannels(), start, n);
        plugin.processBlock (part, midi);
        scan.add (part, n, where);
        start += n;
    } while (start < numSamples);
}
} // namespace

TEST_F (HostTest, EveryRateEveryBlockSizeWithEverythingAutomatedGivesCleanOutput)
{
    for (const int channels : { 1, 2 })
    {
        const std::uint32_t seed = 20240u + static_cast<std::uint32_t> (channels);
        SCOPED_TRACE (std::to_string (channels) + " channel(s), seed " + std::to_string (seed));
        std::mt19937 random (seed);
        Signal signal (seed);

        auto plugin = load (kRates[0].rate, kLargestBlock);
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (varnelo::hosting::setChannels (*plugin, channels));

        juce::AudioBuffer<float> block (channels, kLargestBlock);
        // Each rate follows the last without releasing resources: the host changes the rate mid-stream.
        for (const auto& c : kRates)
        {
            SCOPED_TRACE ("rate " + std::to_string (c.rate));
            EXPECT_EQ (varnelo::hosting::prepare (*plugin, c.rate, kLargestBlock), c.latency);
            EXPECT_EQ (plugin->getLatencySamples(), c.latency);
            ASSERT_EQ (plugin->getTotalNumOutputChannels(), channels);

            SampleScan scan;
            // A 0-sample block first, then random sizes; enough audio for every size to occur at 8 kHz
            // and a tenth of a second at the highest rate.
            const long wanted = 6L * kLargestBlock + static_cast<long> (0.1 * c.rate);
            long done = 0;
            for (int k = 0; done < wanted; ++k)
            {
                const int n = k == 0 ? 0 : static_cast<int> (random() % (kLargestBlock + 1u));
                signal.fill (block, n);
                processHostBlock (*plugin, block, n, k % 2 == 1, random, scan, "block " + std::to_string (k));
                done += n;
            }
            EXPECT_TRUE (scan.clean()) << scan.nonFinite << " not finite, " << scan.tooLoud << " beyond +-4, "
                                       << scan.subnormal << " subnormal of " << scan.total << "; first at "
                                       << scan.first;
            EXPECT_GE (scan.total, wanted * channels);
        }
        plugin->releaseResources();
    }
}

TEST_F (HostTest, PreparingForAnotherRateMidStreamSoundsLikeAFreshStart)
{
    // Preparation discards every trace of the old rate: the audio that follows is the audio of an
    // instance that was only ever prepared for the new rate.
    struct Case
    {
        double from, to;
        int blockSize;
    };
    const Case cases[] = { { 44100.0, 96000.0, 512 }, { 192000.0, 22050.0, 256 }, { 8000.0, 384000.0, 1024 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.from) + " -> " + std::to_string (c.to));
        auto changed = load (c.from, c.blockSize);
        auto fresh = load (c.to, c.blockSize);
        ASSERT_NE (changed, nullptr);
        ASSERT_NE (fresh, nullptr);
        juce::String error;
        for (auto* plugin : { changed.get(), fresh.get() })
            ASSERT_TRUE (varnelo::hosting::setParameterFromText (*varnelo::hosting::findParameter (*plugin, "hiss"),
                                                                 "On", error));

        juce::MidiBuffer midi;
        Signal before (7u);
        juce::AudioBuffer<float> buffer (2, c.blockSize);
        varnelo::hosting::prepare (*changed, c.from, c.blockSize);
        for (int k = 0; k < 40; ++k)
        {
            before.fill (buffer, c.blockSize);
            changed->processBlock (buffer, midi);
        }

        EXPECT_EQ (varnelo::hosting::prepare (*changed, c.to, c.blockSize),
                   varnelo::hosting::prepare (*fresh, c.to, c.blockSize));
        Signal after (8u), same (8u);
        juce::AudioBuffer<float> other (2, c.blockSize);
        long mismatches = 0;
        for (int k = 0; k < 40; ++k)
        {
            after.fill (buffer, c.blockSize);
            same.fill (other, c.blockSize);
            changed->processBlock (buffer, midi);
            fresh->processBlock (other, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.blockSize; ++i)
                    mismatches += buffer.getSample (ch, i) != other.getSample (ch, i) ? 1 : 0;
        }
        EXPECT_EQ (mismatches, 0);
    }
}

TEST_F (HostTest, ARateThatIsNoRateKeepsTheLastUsableOneAndEverySetting)
{
    // Hosts have prepared plug-ins with a rate of 0 or with an uninitialised value. The plug-in keeps
    // running at the last usable rate (the 48 kHz it starts with when there was none), reports that
    // rate's latency, and loses none of the settings.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        double goodRate; // prepared first; 0 = never prepared before
        double badRate;
        int latency;
    };
    const Case cases[] = {
        { "0 Hz after 96 kHz", 96000.0, 0.0, 122 },
        { "negative after 44.1 kHz", 44100.0, -44100.0, 88 },
        { "NaN after 192 kHz", 192000.0, nan, 184 },
        { "infinity after 22.05 kHz", 22050.0, infinity, 74 },
        { "minus infinity after 8 kHz", 8000.0, -infinity, 65 },
        { "0 Hz before any rate", 0.0, 0.0, 91 },
        { "NaN before any rate", 0.0, nan, 91 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto plugin = load (c.goodRate > 0.0 ? c.goodRate : 48000.0, 512);
        ASSERT_NE (plugin, nullptr);
        juce::String error;
        ASSERT_TRUE (varnelo::hosting::setParameterFromText (*varnelo::hosting::findParameter (*plugin, "input"),
                                                             "+7.5", error));
        ASSERT_TRUE (varnelo::hosting::setParameterFromText (*varnelo::hosting::findParameter (*plugin, "formula"),
                                                             "Hot", error));
        ASSERT_TRUE (
            varnelo::hosting::setParameterFromText (*varnelo::hosting::findParameter (*plugin, "hiss"), "On", error));
        if (c.goodRate > 0.0)
            varnelo::hosting::prepare (*plugin, c.goodRate, 512);
        const auto settings = e2e::normalisedValues (*plugin);

        EXPECT_EQ (varnelo::hosting::prepare (*plugin, c.badRate, 512), c.latency);

        SampleScan scan;
        Signal signal (3u);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        double energy = 0.0;
        for (int k = 0; k < 50; ++k)
        {
            signal.fill (buffer, 512);
            plugin->processBlock (buffer, midi);
            scan.add (buffer, 512, "block " + std::to_string (k));
            for (int ch = 0; ch < 2; ++ch)
                energy += buffer.getRMSLevel (ch, 0, 512);
        }
        EXPECT_TRUE (scan.clean()) << scan.first;
        EXPECT_GT (energy, 0.0) << "the plug-in went silent";
        EXPECT_EQ (e2e::normalisedValues (*plugin), settings);

        // A usable rate afterwards works as ever.
        EXPECT_EQ (varnelo::hosting::prepare (*plugin, 44100.0, 512), 88);
        plugin->releaseResources();
    }
}

TEST_F (HostTest, ABurstOfBadInputOnOneChannelLeavesTheOtherUntouchedAndPasses)
{
    // NaN, infinities, absurdly large and subnormal samples on one channel for 64 samples of block 10.
    // From the block after the burst that channel is finite again and, once its filters have settled,
    // as loud as without the burst; the other channel is the same, sample for sample, as without it.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    constexpr float subnormal = std::numeric_limits<float>::denorm_min() * 4096.0f;
    struct Case
    {
        const char* name;
        float a, b; // the burst alternates between the two
    };
    const Case cases[] = {
        { "NaN", nan, nan },
        { "+infinity", infinity, infinity },
        { "-infinity", -infinity, -infinity },
        { "+-infinity", infinity, -infinity },
        { "1e30", 1e30f, 1e30f },
        { "+-1e30", 1e30f, -1e30f },
        { "subnormal", subnormal, -subnormal },
        { "NaN and infinity", nan, -infinity },
    };
    constexpr int blockSize = 512, blocks = 60, burstBlock = 10, burstStart = 100, burstLength = 64;
    constexpr int settledFrom = 30; // 0.2 s after the burst at 48 kHz

    constexpr int frames = blockSize * blocks;
    struct Run
    {
        std::vector<std::vector<float>> output { 2, std::vector<float> (frames) };
    };
    auto run = [&] (const Case* burst, int burstChannel) {
        Run result;
        auto plugin = load (48000.0, blockSize);
        if (plugin == nullptr)
            return result;
        varnelo::hosting::prepare (*plugin, 48000.0, blockSize);
        Signal signal (11u);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int k = 0; k < blocks; ++k)
        {
            signal.fill (buffer, blockSize);
            buffer.applyGain (0.2f);
            if (burst != nullptr && k == burstBlock)
                for (int i = 0; i < burstLength; ++i)
                    buffer.setSample (burstChannel, burstStart + i, i % 2 == 0 ? burst->a : burst->b);
            plugin->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + blockSize,
                           result.output[static_cast<std::size_t> (ch)].begin() + k * blockSize);
        }
        return result;
    };
    auto rms = [] (const std::vector<float>& x, int from) {
        double sum = 0.0;
        for (std::size_t i = static_cast<std::size_t> (from); i < x.size(); ++i)
            sum += static_cast<double> (x[i]) * x[i];
        return std::sqrt (sum / static_cast<double> (x.size() - static_cast<std::size_t> (from)));
    };

    const auto reference = run (nullptr, 0);
    for (const auto& c : cases)
        for (const int channel : { 0, 1 })
        {
            SCOPED_TRACE (std::string (c.name) + " on channel " + std::to_string (channel));
            const auto hit = run (&c, channel);
            const auto& struck = hit.output[static_cast<std::size_t> (channel)];
            const auto& spared = hit.output[static_cast<std::size_t> (1 - channel)];

            int firstBad = -1;
            for (std::size_t i = (burstBlock + 1) * blockSize; i < struck.size() && firstBad < 0; ++i)
                if (! std::isfinite (struck[i]) || std::abs (struck[i]) > e2e::kOutputCeiling
                    || std::fpclassify (struck[i]) == FP_SUBNORMAL)
                    firstBad = static_cast<int> (i);
            EXPECT_EQ (firstBad, -1) << "sample " << firstBad << " = "
                                     << (firstBad >= 0 ? struck[static_cast<std::size_t> (firstBad)] : 0.0f);

            const double settled = rms (struck, settledFrom * blockSize);
            const double expected = rms (reference.output[static_cast<std::size_t> (channel)], settledFrom * blockSize);
            EXPECT_NEAR (20.0 * std::log10 (settled / expected), 0.0, 1.0)
                << "settled level " << settled << " vs " << expected;

            long differences = 0;
            for (std::size_t i = 0; i < spared.size(); ++i)
                differences += spared[i] != reference.output[static_cast<std::size_t> (1 - channel)][i] ? 1 : 0;
            EXPECT_EQ (differences, 0);
        }
}
