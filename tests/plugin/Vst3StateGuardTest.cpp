// The checks the patched VST3 client makes on a saved state (Source/plugin/Vst3StateGuard.h), against the
// framework's own writer: every tree the framework writes is readable and every cut-short one is not,
// and the trailer's size is believed exactly when the whole trailer fits in the stream.
#include "plugin/Vst3StateGuard.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace
{
using varnelo::vst3state::findPrivateData;
using varnelo::vst3state::trailerFits;
using varnelo::vst3state::ValueTreeCheck;

// Draws one value of a random kind; the depth limits how far arrays may nest, and 2 allows an
// array within an array.
juce::var randomVar (std::mt19937& random, int depth)
{
    // At depth 0 the draw stops at 6, which leaves out the array case and so ends the recursion.
    switch (random() % (depth > 0 ? 8u : 7u))
    {
        case 0: return static_cast<int> (random());
        // The shift pushes most values past 32 bits, yet even (2^32 - 1) << 31 stays below 2^63,
        // so the sign never flips.
        case 1: return static_cast<juce::int64> (random()) << 31;
        case 2: return random() % 2 == 0;
        // The quotient is always finite; a NaN or an infinity would make the tree unreadable to
        // the check and break the test that uses it.
        case 3: return static_cast<double> (random()) / 7.0;
        // The last character takes two bytes in UTF-8, so byte and character counts differ; zero
        // repeats give an empty string.
        case 4: return juce::String::repeatedString ("ab\xc3\xa9", static_cast<int> (random() % 40));
        case 5: return juce::var();
        case 6:
        {
            juce::MemoryBlock block (random() % 300);
            for (size_t i = 0; i < block.getSize(); ++i)
                block[i] = static_cast<char> (random());
            return block;
        }
        default:
        {
            juce::Array<juce::var> elements;
            // The count is drawn once, before the loop, and may be 0, so empty arrays occur too.
            for (auto n = random() % 5; n > 0; --n)
                elements.add (randomVar (random, depth - 1));
            return elements;
        }
    }
}

juce::ValueTree randomTree (std::mt19937& random, int depth)
{
    juce::ValueTree tree (juce::Identifier ("t" + juce::String (static_cast<int> (random() % 100))));
    // Names are drawn from only 50, and setting one again replaces its value, so a tree can hold
    // fewer properties than were drawn.
    for (auto n = random() % 6; n > 0; --n)
        tree.setProperty (juce::Identifier ("p" + juce::String (static_cast<int> (random() % 50))),
                          randomVar (random, 2), nullptr);
    // A depth of 4 gives at most five levels, well inside the 16 that the nesting test below
    // expects to be readable.
    if (depth > 0)
        for (auto n = random() % 4; n > 0; --n)
            tree.appendChild (randomTree (random, depth - 1), nullptr);
    return tree;
}

juce::MemoryBlock written (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}
} // namespace

TEST (Vst3StateGuard, EveryTreeTheFrameworkWritesIsReadableAndNoCutShortOne)
{
    // The fixed seed makes each run draw the same sequence, so a failure can be repeated.
    std::mt19937 random (4711);
    juce::ValueTree privateData ("JUCEPrivateData");
    privateData.setProperty ("Bypass", true, nullptr);

    std::vector<juce::MemoryBlock> blocks { written (privateData) };
    for (int i = 0; i < 200; ++i)
        blocks.push_back (written (randomTree (random, 4)));

    for (const auto& block : blocks)
    {
        ASSERT_TRUE (ValueTreeCheck::isReadable (block.getData(), block.getSize())) << block.toBase64Encoding();
        // Each proper prefix is tried, from no bytes to all but the last. Counts and sizes come
        // before what they describe, so any cut leaves something promised but absent.
        for (size_t cut = 0; cut < block.getSize(); ++cut)
            ASSERT_FALSE (ValueTreeCheck::isReadable (block.getData(), cut)) << cut << " of " << block.getSize();
    }
}

TEST (Vst3StateGuard, NestingIsBounded)
{
    for (const auto& [levels, readable] : { std::pair { 16, true }, { 17, false }, { 100000, false } })
    {
        juce::MemoryOutputStream out;
        // The bytes are written directly, so no tree 100000 levels deep has to be built. Each
        // round opens a tree with no properties and one child, and the plain tree after the loop
        // closes the chain: 15 rounds and that tree make 16 levels.
        for (int i = 1; i < levels; ++i)
        {
            out.writeString ("a");
            out.writeCompressedInt (0);
            out.writeCompressedInt (1);
        }
        juce::ValueTree ("a").writeToStream (out);
        EXPECT_EQ (ValueTreeCheck::isReadable (out.getData(), out.getDataSize()), readable) << levels << " levels";
    }
}

TEST (Vst3StateGuard, CountsBeyondTheBytesAreRefused)
{
    // Writes the type name and lets the body add the rest, so each case starts as a valid tree and
    // goes wrong only in what follows.
    const auto tree = [] (auto&& body) {
        juce::MemoryOutputStream out;
        out.writeString ("JUCEPrivateData");
        body (out);
        return out.getMemoryBlock();
    };
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
    } cases[] = {
        { "2^31 - 1 children", tree ([] (auto& o) {
              o.writeCompressedInt (0);
              // The children are promised but no byte follows, so the count has to be refused from
              // the bytes left, before anything is reserved or looped over.
              o.writeCompressedInt (0x7fffffff);
          }) },
        { "2^31 - 1 properties", tree ([] (auto& o) { o.writeCompressedInt (0x7fffffff); }) },
        { "a negative count", tree ([] (auto& o) {
              o.writeCompressedInt (-1);
              o.writeCompressedInt (0);
          }) },
        { "a 2 GB binary", tree ([] (auto& o) {
              o.writeCompressedInt (1);
              o.writeString ("Bypass");
              // This is the value's size in bytes; only its type byte and the one-byte child count
              // follow.
              o.writeCompressedInt (0x7fffffff);
              o.writeByte (8);
              o.writeCompressedInt (0);
          }) },
        { "an array of 2^24 elements", tree ([] (auto& o) {
              o.writeCompressedInt (1);
              o.writeString ("Bypass");
              o.writeCompressedInt (5);
              o.writeByte (7);
              // More than 16 million elements are claimed, with a single byte behind the claim.
              o.writeCompressedInt (1 << 24);
              o.writeCompressedInt (0);
          }) },
        { "an empty property name", tree ([] (auto& o) {
              o.writeCompressedInt (1);
              o.writeString ("");
              o.writeCompressedInt (0);
          }) },
    };
    for (const auto& c : cases)
        EXPECT_FALSE (ValueTreeCheck::isReadable (c.bytes.getData(), c.bytes.getSize())) << c.name;
}

TEST (Vst3StateGuard, TrailerSizeIsBelievedExactlyWhenTheWholeTrailerFits)
{
    // The length of "JUCEPrivateData" without a terminator. With the zero word and the size word,
    // 8 bytes each, the trailer takes 31 bytes besides the private data.
    constexpr std::size_t marker = 15;
    constexpr auto max = ~std::uint64_t { 0 };
    // A size fits when it is at most the stream less 31: of 100 bytes, 69 fits and 70 does not.
    // The rows near max catch a check that adds instead, because max + 31 wraps round to 30 and
    // would seem to fit.
    const struct
    {
        std::uint64_t stream, privateSize;
        bool fits;
    } cases[] = {
        { 31, 0, true },
        { 30, 0, false },
        { 32, 1, true },
        { 32, 2, false },
        { 100, 69, true },
        { 100, 70, false },
        { 100, 100, false },
        { 100, 101, false },
        { 100, 1ull << 31, false },
        { 100, 1ull << 63, false },
        { 100, max, false },
        { 0, 0, false },
        { max, max - 31, true },
        { max, max - 30, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (trailerFits (c.stream, c.privateSize, marker), c.fits) << c.stream << " bytes, size " << c.privateSize;

    // Read from 40 real bytes (block 4, zero word, private data 5, size word, marker): sizes up to 9 fit.
    for (const auto& [stored, found] :
         { std::pair { std::uint64_t { 5 }, true }, { 0, true }, { 9, true }, { 10, false }, { 40, false }, { max, false } })
    {
        // With a stored size of 9 the private data would start at byte 8, and the zero word's
        // place would hold the leading 1. That still counts as found, so the answer does not
        // depend on that word being zero.
        juce::MemoryOutputStream out;
        out.writeInt (1);
        out.writeInt64 (0);
        out.write ("abcde", 5);
        out.writeInt64 (static_cast<juce::int64> (stored));
        // Unlike writeString, this adds no terminating zero, so the marker ends exactly at the
        // stream's end.
        out << "JUCEPrivateData";
        // Starts at a value no case expects, which shows that the size is set to 0 on refusal and
        // not merely left alone.
        std::uint64_t size = 99;
        EXPECT_EQ (findPrivateData (out.getData(), out.getDataSize(), "JUCEPrivateData", marker, size), found) << stored;
        EXPECT_EQ (size, found ? stored : 0) << stored;
    }
}

// What the framework would read but mishandle: a bypass that is no number (taken as on), and property
// counts whose cost grows with their square. One step inside each bound reads, one step past it does not.
TEST (Vst3StateGuard, UnusableValuesAndCostlyCountsAreRefused)
{
    // The framework's own writer produces the bytes, so they are well formed and only the number
    // can decide the result.
    const auto withBypass = [] (double value) {
        juce::ValueTree tree ("JUCEPrivateData");
        tree.setProperty ("Bypass", value, nullptr);
        return written (tree);
    };
    const auto withProperties = [] (int perTree, int trees) {
        juce::ValueTree root ("JUCEPrivateData");
        for (int t = 0; t < trees; ++t)
        {
            juce::ValueTree child ("c");
            // Each name is different, so no property replaces another and the child holds exactly
            // perTree of them.
            for (int p = 0; p < perTree; ++p)
                child.setProperty (juce::Identifier ("p" + juce::String (p)), p, nullptr);
            root.appendChild (child, nullptr);
        }
        return written (root);
    };
    constexpr auto perTree = static_cast<int> (ValueTreeCheck::kMaxPropertiesPerTree);
    constexpr auto items = static_cast<int> (ValueTreeCheck::kMaxItems);
    // Trees of perTree - 1 properties each, plus themselves as children: how many fit the item bound.
    constexpr int treesThatFit = items / perTree;

    // In the last row each child keeps to the bound per tree, so it is the total over all trees
    // that must cause the refusal.
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool readable;
    } cases[] = {
        { "a bypass of 1.0", withBypass (1.0), true },
        { "the largest double", withBypass (std::numeric_limits<double>::max()), true },
        { "a NaN bypass", withBypass (std::numeric_limits<double>::quiet_NaN()), false },
        { "an infinite bypass", withBypass (std::numeric_limits<double>::infinity()), false },
        { "a negative infinite bypass", withBypass (-std::numeric_limits<double>::infinity()), false },
        { "properties per tree at the bound", withProperties (perTree, 1), true },
        { "one property past it", withProperties (perTree + 1, 1), false },
        { "items at the bound", withProperties (perTree - 1, treesThatFit), true },
        { "one tree past it", withProperties (perTree - 1, treesThatFit + 1), false },
        { "100 000 properties", withProperties (perTree, 100000 / perTree), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ValueTreeCheck::isReadable (c.bytes.getData(), c.bytes.getSize()), c.readable) << c.name;
}
