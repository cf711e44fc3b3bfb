// Checks that the framework's VST3 layer makes on a saved state before it believes the sizes inside it.
//
// A VST3 host hands the component's setState whatever bytes its project file holds for us. The
// framework's layer reads them before our own reader sees them: it looks for a trailer
//     [our block][8 zero bytes][private data][private-data size, 8 bytes LE]["JUCEPrivateData"]
// and parses the private data (the host's bypass switch, a serialised ValueTree). Both the size and
// the tree come from the file, so a damaged or crafted project could make it read far outside the
// stream or run out of stack or memory. cmake/JuceVst3StatePatch.cmake patches a build-tree copy of
// the framework's wrapper to ask these functions first; see "The VST3 client patch" in
// docs/DEVELOPING.md.
//
// Plain C++ without the framework, so that the patched wrapper, the tests and the fuzzers share it.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace varnelo::vst3state
{

// The fixed parts of the trailer around the private data: the leading zero word and the size word.
inline constexpr std::uint64_t kTrailerWords = 2 * sizeof (std::uint64_t);

// Whether a stream of streamSize bytes ends in the marker (compared byte for byte: decoding the last
// bytes as text could run past the end of the stream when they are not valid UTF-8).
inline bool endsWithMarker (const void* stream, std::uint64_t streamSize, const char* marker, std::size_t markerSize)
{
    return stream != nullptr && streamSize >= markerSize + sizeof (std::uint64_t)
           && std::memcmp (static_cast<const char*> (stream) + (streamSize - markerSize), marker, markerSize) == 0;
}

// Whether the whole trailer (the zero word, privateSize bytes, the size word and the marker) lies
// inside a stream of streamSize bytes. When it does not, the stream has no private data and all of
// it belongs to our own reader.
inline bool trailerFits (std::uint64_t streamSize, std::uint64_t privateSize, std::size_t markerSize)
{
    const auto fixed = kTrailerWords + markerSize;
    return streamSize >= fixed && privateSize <= streamSize - fixed;
}

// Where the framework looks for its private data: true, with the size of the private data, only when
// the stream ends in the marker and the whole trailer fits inside it. When it does not fit, the
// stream has no private data and all of it goes to our own reader.
template <typename Uint64>
bool findPrivateData (const void* stream, std::uint64_t streamSize, const char* marker, std::size_t markerSize,
                      Uint64& privateSize)
{
    static_assert (std::is_unsigned_v<Uint64> && sizeof (Uint64) == sizeof (std::uint64_t));
    privateSize = 0;
    if (! endsWithMarker (stream, streamSize, marker, markerSize))
        return false;
    const auto* sizeWord = static_cast<const unsigned char*> (stream)
                           + (streamSize - markerSize - sizeof (std::uint64_t));
    std::uint64_t stored = 0;
    for (std::size_t i = 0; i < sizeof (stored); ++i)
        stored |= static_cast<std::uint64_t> (sizeWord[i]) << (8 * i); // written little-endian everywhere
    if (! trailerFits (streamSize, stored, markerSize))
        return false;
    privateSize = static_cast<Uint64> (stored);
    return true;
}

// Whether `size` bytes are a serialised ValueTree that the framework reads without leaving them, and
// without a nesting, count or allocation that the bytes themselves could not hold. The format, as
// the framework's ValueTree::readFromStream and var::readFromStream read it:
//   tree  := name(NUL-terminated, not empty) count(properties) { name(not empty) var } count(children) { tree }
//   var   := count(bytes) [marker payload]      (nothing follows when the byte count is 0)
//   count := 0 | byte(n | sign bit 0x80) and n bytes LE, 1 <= n <= 4
// Stricter than the framework, which reads on past what it calls corrupted data: a negative count,
// a count byte over 4, an empty name, or bytes missing at the end make the data unreadable here.
// The private data the framework writes is one tree with one property, well inside these bounds.
// Beyond them: a double that is no number (the framework would take a NaN bypass as on), more than
// kMaxPropertiesPerTree properties in one tree (the framework searches a tree's properties on every
// one it adds, so their count costs its square) and more than kMaxItems properties, children and array
// elements in all.
class ValueTreeCheck
{
public:
    static constexpr std::uint64_t kMaxPropertiesPerTree = 64;
    static constexpr std::uint64_t kMaxItems = 4096;

    static bool isReadable (const void* data, std::size_t size, int maxDepth = 16)
    {
        if (data == nullptr)
            return false;
        ValueTreeCheck check { static_cast<const unsigned char*> (data), size };
        return check.tree (maxDepth);
    }

private:
    ValueTreeCheck (const unsigned char* d, std::size_t s) : at (d), left (s) {}

    bool take (std::uint64_t n)
    {
        if (n > left)
            return false;
        at += n;
        left -= static_cast<std::size_t> (n);
        return true;
    }

    bool name()
    {
        const auto* end = left > 0 ? static_cast<const unsigned char*> (std::memchr (at, 0, left)) : nullptr;
        return end != nullptr && end != at && take (static_cast<std::uint64_t> (end - at) + 1);
    }

    // The framework's compressed integer, here never negative. Counts of things that each take at
    // least one byte may not exceed the bytes left: the framework would reserve or loop for up to
    // 2^31 of them.
    bool count (std::uint64_t& value, bool ofItems)
    {
        value = 0;
        if (left == 0)
            return false;
        const auto sizeByte = *at;
        const auto n = static_cast<std::uint64_t> (sizeByte & 0x7f);
        if ((sizeByte & 0x80) != 0 || n > 4 || ! take (1) || n > left)
            return false;
        for (std::uint64_t i = 0; i < n; ++i)
            value |= static_cast<std::uint64_t> (at[i]) << (8 * i);
        take (n);
        return value <= 0x7fffffff && (! ofItems || value <= left);
    }

    bool var (int depth)
    {
        std::uint64_t numBytes = 0;
        if (! count (numBytes, false))
            return false;
        if (numBytes == 0)
            return true;
        if (! take (1))
            return false;
        switch (at[-1])
        {
            case 1: return take (4); // int
            case 2:
            case 3: return true; // bool
            case 4:              // double
            {
                double value = 0.0;
                if (left < sizeof (value))
                    return false;
                std::memcpy (&value, at, sizeof (value));
                return std::isfinite (value) && take (8);
            }
            case 6: return take (8); // int64
            case 7:                  // array
            {
                std::uint64_t elements = 0;
                if (depth <= 0 || ! count (elements, true) || ! spend (elements))
                    return false;
                for (std::uint64_t i = 0; i < elements; ++i)
                    if (! var (depth - 1))
                        return false;
                return true;
            }
            default: // string, binary, undefined, unknown: the payload
                return take (numBytes - 1);
        }
    }

    bool tree (int depth)
    {
        std::uint64_t properties = 0, children = 0;
        if (depth <= 0 || ! name() || ! count (properties, true) || properties > kMaxPropertiesPerTree
            || ! spend (properties))
            return false;
        for (std::uint64_t i = 0; i < properties; ++i)
            if (! name() || ! var (depth - 1))
                return false;
        if (! count (children, true) || ! spend (children))
            return false;
        for (std::uint64_t i = 0; i < children; ++i)
            if (! tree (depth - 1))
                return false;
        return true;
    }

    // Counts n more properties, children or elements against the bound for the whole tree.
    bool spend (std::uint64_t n)
    {
        if (n > itemsLeft)
            return false;
        itemsLeft -= n;
        return true;
    }

    const unsigned char* at;
    std::size_t left;
    std::uint64_t itemsLeft = kMaxItems;
};

} // namespace varnelo::vst3state
