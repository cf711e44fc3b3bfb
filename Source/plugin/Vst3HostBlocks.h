// What the patched VST3 client (cmake/JuceVst3StatePatch.cmake) does with a block that breaks the host's
// own announcement. The framework copies every block into buffers sized for the largest block the host
// announced in setupProcessing, and believes the count it is handed: a longer block wrote past them
// (heap corruption at 300 samples after 256 were announced, a crash at 4096), a negative one crashed.
// A negative count is taken as zero. A longer block is processed in pieces of at most the announced size,
// each with the parameter changes whose offsets fall inside it, from its own start: exactly what the
// framework would have done had the host sent those pieces as blocks of their own, so the output is the
// same sample for sample.
//
// Plain C++ over the SDK's structures (passed in as template types), so that this file needs neither the
// framework nor the SDK, and the patched client, the tests and the fuzzers share it.
#pragma once

#include <algorithm>
#include <cstdint>

namespace varnelo::vst3host
{

// A piece of the host's block, [start, end) of `total` samples; whole() until a piece is set.
class Piece
{
public:
    Piece() = default;

    bool whole() const { return ! split; }

    // Whether a parameter change at the host's offset belongs to this piece. The first piece also takes
    // the offsets before the block, the last those at or past its end.
    bool holds (std::int32_t offset) const
    {
        return whole() || ((offset >= start || start == 0) && (offset < end || end == total));
    }

    // The offset from this piece's start (for events that the framework places within a block).
    std::int32_t fromStart (std::int32_t offset) const
    {
        return whole() ? offset : std::clamp (offset - start, std::int32_t { 0 }, end - start - 1);
    }

    // The change the framework takes from a parameter's queue of numPoints points: the last one in a
    // whole block (as the framework always did), the last one inside the piece otherwise. point(i)
    // returns the queue's point i as an optional; one it cannot give ends the search.
    template <typename PointAt> auto lastPointIn (std::int32_t numPoints, PointAt&& point) const
    {
        if (whole())
            return point (numPoints - 1);
        for (auto i = numPoints - 1; i >= 0; --i)
        {
            auto change = point (i);
            if (! change || holds (change->offsetSamples))
                return change;
        }
        return decltype (point (0)) {};
    }

    // The pieces of a block: for (auto p = Piece::first (total, largest); p; p = p.next()).
    static Piece first (std::int32_t total, std::int32_t largest)
    {
        return Piece (0, std::min (total, largest), total, largest);
    }
    // (total - end, not end + largest: a block may hold up to 2^31 - 1 samples.)
    Piece next() const { return Piece (end, end + std::min (largest, total - end), total, largest); }
    explicit operator bool() const { return split && start < end; }

    std::int32_t begin() const { return start; }
    std::int32_t size() const { return end - start; }
    bool isLast() const { return end == total; }

private:
    Piece (std::int32_t s, std::int32_t e, std::int32_t t, std::int32_t l)
        : start (s), end (e), total (t), largest (l), split (true)
    {}

    std::int32_t start = 0, end = 0, total = 0, largest = 0;
    bool split = false;
};

// The host's block, checked against what it announced.
struct Blocks
{
    // The sample count a block is processed with: a negative one is zero.
    static std::int32_t count (std::int32_t numSamples) { return std::max (numSamples, std::int32_t { 0 }); }

    // Whether a block of `numSamples` must be processed in pieces, given the largest block announced.
    static bool needsPieces (std::int32_t numSamples, std::int32_t largest) { return count (numSamples) > largest; }

    // The longest stack of buses and channels a piece can re-point (this plug-in has one bus of at most
    // two channels each way); a host handing more in an over-long block gets silence for it.
    static constexpr int kMaxBuses = 16;
    static constexpr int kMaxChannels = 64;

    // Points `pieceBuses` (room for kMaxBuses) and `channels` (room for kMaxChannels) at the part of the
    // host's buses from sample `from` on. Sample is float or double, chosen by the host's sample size;
    // channelsOf returns a bus's channel-pointer array of that type. False when they do not fit.
    template <typename Sample, typename Bus, typename ChannelsOf>
    static bool offset (Bus* hostBuses, std::int32_t numBuses, Bus* pieceBuses, Sample** channels, std::int32_t from,
                        ChannelsOf&& channelsOf)
    {
        if (hostBuses == nullptr)
            return true;
        if (numBuses > kMaxBuses)
            return false;
        int used = 0;
        for (std::int32_t b = 0; b < numBuses; ++b)
        {
            pieceBuses[b] = hostBuses[b];
            Sample** hostChannels = channelsOf (hostBuses[b]);
            if (hostChannels == nullptr || hostBuses[b].numChannels <= 0)
                continue;
            if (hostBuses[b].numChannels > kMaxChannels - used)
                return false;
            for (std::int32_t c = 0; c < hostBuses[b].numChannels; ++c)
                channels[used + c] = hostChannels[c] != nullptr ? hostChannels[c] + from : nullptr;
            channelsOf (pieceBuses[b]) = channels + used;
            used += hostBuses[b].numChannels;
        }
        return true;
    }

    // Zeroes `numSamples` samples of every output channel the host gave (for a block that cannot be cut
    // into pieces).
    template <typename Sample, typename Bus, typename ChannelsOf>
    static void clear (Bus* hostBuses, std::int32_t numBuses, std::int32_t numSamples, ChannelsOf&& channelsOf)
    {
        for (std::int32_t b = 0; hostBuses != nullptr && b < numBuses; ++b)
            if (Sample** hostChannels = channelsOf (hostBuses[b]); hostChannels != nullptr)
                for (std::int32_t c = 0; c < hostBuses[b].numChannels; ++c)
                    if (hostChannels[c] != nullptr)
                        std::fill (hostChannels[c], hostChannels[c] + numSamples, Sample {});
    }

    // The host's transport context moved on to `from` samples into the block: sample positions, and
    // the musical position where the tempo is known.
    template <typename Context> static Context advanced (Context context, std::int32_t from)
    {
        context.projectTimeSamples += from;
        if ((context.state & Context::kContTimeValid) != 0)
            context.continousTimeSamples += from;
        if ((context.state & Context::kProjectTimeMusicValid) != 0 && (context.state & Context::kTempoValid) != 0
            && context.sampleRate > 0.0)
            context.projectTimeMusic += static_cast<double> (from) / context.sampleRate * context.tempo / 60.0;
        return context;
    }
};

} // namespace varnelo::vst3host
