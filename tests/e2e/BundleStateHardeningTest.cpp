// Saved state through the built bundle and the framework's VST3 host, as projects carry it: every
// parameter on a random grid value comes back exactly and saves again byte for byte, values a host
// sent off the grid come back as they read after being set, the bypass switch comes back, and ten
// thousand random, broken and hostile state blocks crash nothing and change nothing unless they are a
// valid state of this plug-in.
#include "HostAbuseSupport.h"
#include "shared/Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using e2e::HostTest;

namespace
{
juce::MemoryBlock saveState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

void restoreState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    plugin.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
}

// Puts every parameter on a random point of its grid; returns the plain values it chose.
std::vector<float> setRandomGridValues (juce::AudioPluginInstance& plugin, std::mt19937& random)
{
    std::vector<float> plain;
    const auto parameters = e2e::ownParameters (plugin);
    for (std::size_t i = 0; i < parameters.size(); ++i)
    {
        const auto& grid = e2e::grids()[i];
        const int k = static_cast<int> (random() % static_cast<std::uint32_t> (grid.points()));
        parameters[i]->setValue (grid.normalised (k));
        plain.push_back (grid.plain (k));
    }
    return plain;
}

// The plain values the plug-in itself stored, by parameter ID, read from its own block.
std::map<std::string, double> storedValues (const juce::MemoryBlock& hostState)
{
    std::map<std::string, double> values;
    const auto stream = e2e::componentStream (hostState);
    const auto size = e2e::pluginBlockSize (stream);
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (stream.getData(), static_cast<int> (size)))
        for (const auto* child : xml->getChildIterator())
            values[child->getStringAttribute ("id").toStdString()] = child->getDoubleAttribute ("value");
    return values;
}

// Whether bytes handed to the plug-in are a state of its own by the outer rules: the framework's
// wrapper around XML text whose root is "Varnelo" in any letter case. Anything else must change nothing.
bool couldBeOurs (const void* data, std::size_t size)
{
    if (size <= 8 || std::memcmp (data, "VC2!", 4) != 0)
        return false;
    const auto length = static_cast<std::int32_t> (juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4));
    if (length <= 0)
        return false;
    const auto* chars = static_cast<const char*> (data) + 8;
    const auto available = static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (length), size - 8));
    // XML text is valid UTF-8 without control characters other than tab and line ends; the
    // framework's parser is not safe to run on anything else.
    const std::string_view text (chars, static_cast<std::size_t> (available));
    if (! tw::isWellFormedUtf8 (text.substr (0, text.find ('\0'))))
        return false;
    for (int i = 0; i < available && chars[i] != 0; ++i)
        if (static_cast<unsigned char> (chars[i]) < 0x20 && chars[i] != '\t' && chars[i] != '\n' && chars[i] != '\r')
            return false;
    const auto xml = juce::parseXML (juce::String::fromUTF8 (chars, available));
    return xml != nullptr && xml->getTagName().equalsIgnoreCase ("Varnelo");
}

juce::MemoryBlock wrap (const std::string& xml, std::int32_t storedLength)
{
    juce::MemoryBlock block;
    block.append ("VC2!", 4);
    const auto length = juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (storedLength));
    block.append (&length, 4);
    block.append (xml.data(), xml.size());
    block.append ("", 1);
    return block;
}

// Changes to the XML text of a valid state, from the harmless to the hostile.
std::string mutateText (std::string xml, std::mt19937& random)
{
    // "\xcb\x32.0" is a lone lead byte before the number 2.0.
    // clang-format off
    static const char* const tokens[] = { "nan", "-nan", "inf", "-inf", "1e39", "-1e39", "", "0x10", "\xff\xfe", "\xcb\x32.0",
                                          "99999999999999999999999999", "1e-45", " ", "&amp;", "\"", "<", "]]>" };
    // clang-format on
    auto at = [&] { return xml.empty() ? std::size_t { 0 } : random() % xml.size(); };
    const auto token = [&] { return std::string (tokens[random() % std::size (tokens)]); };
    switch (random() % 9u)
    {
        case 0: // a value replaced by a token that is no number, or no sane one
        {
            const auto p = xml.find ("value=\"", at());
            if (p != std::string::npos)
                xml.replace (p + 7, xml.find ('"', p + 7) - (p + 7), token());
            break;
        }
        case 1: xml.erase (at(), random() % 40u); break;
        case 2: xml.insert (at(), token()); break;
        case 3: xml.resize (at()); break;
        case 4: // the root renamed, in case or altogether
        {
            const auto p = xml.find ("Varnelo");
            if (p != std::string::npos)
                xml[p + random() % 7u] = static_cast<char> ("vARNELOxZ_"[random() % 10u]);
            break;
        }
        case 5: // an id renamed
        {
            const auto p = xml.find ("id=\"", at());
            if (p != std::string::npos && p + 5 < xml.size())
                xml[p + 4] = static_cast<char> ('a' + random() % 26u);
            break;
        }
        case 6: // an attribute repeated
        {
            const auto p = xml.find ("value=\"", at());
            if (p != std::string::npos)
                xml.insert (p, "value=\"" + std::to_string (random() % 5u) + "\" ");
            break;
        }
        case 7: // junk elements, a little nested
        {
            std::string junk;
            const int depth = 1 + static_cast<int> (random() % 40u);
            for (int d = 0; d < depth; ++d)
                junk += "<PARAM id=\"input\" value=\"" + std::to_string (d) + "\">";
            for (int d = 0; d < depth; ++d)
                junk += "</PARAM>";
            const auto p = xml.find ("<PARAM");
            xml.insert (p == std::string::npos ? at() : p, junk);
            break;
        }
        default: // one byte anything
            if (! xml.empty())
                xml[at()] = static_cast<char> (random());
            break;
    }
    return xml;
}

// Byte-level damage: flipped bits, bytes overwritten, inserted or deleted, truncation, a new length.
void mutateBytes (juce::MemoryBlock& block, std::mt19937& random)
{
    const int operations = 1 + static_cast<int> (random() % 6u);
    for (int k = 0; k < operations; ++k)
    {
        const auto size = block.getSize();
        const auto at = size == 0 ? std::size_t { 0 } : random() % size;
        auto* bytes = static_cast<juce::uint8*> (block.getData());
        switch (random() % 6u)
        {
            case 0:
                if (size > 0)
                    bytes[at] ^= static_cast<juce::uint8> (1u << (random() % 8u));
                break;
            case 1:
                if (size > 0)
                    bytes[at] = static_cast<juce::uint8> (random());
                break;
            case 2:
            {
                const auto value = random();
                block.insert (&value, 1 + random() % 4u, at);
                break;
            }
            case 3: block.removeSection (at, 1 + random() % 16u); break;
            case 4: block.setSize (at); break;
            default:
                if (size >= 8)
                {
                    const std::int32_t lengths[] = { 0,
                                                     -1,
                                                     1,
                                                     static_cast<std::int32_t> (size),
                                                     static_cast<std::int32_t> (size) - 9,
                                                     0x7fffffff,
                                                     static_cast<std::int32_t> (random()) };
                    const auto length = lengths[random() % std::size (lengths)];
                    std::memcpy (bytes + 4, &length, 4);
                }
                break;
        }
    }
}
} // namespace

TEST_F (HostTest, RandomGridValuesComeBackExactlyAndSaveAgainByteForByte)
{
    for (std::uint32_t seed = 1; seed <= 12; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        std::mt19937 random (seed);
        auto original = load();
        ASSERT_NE (original, nullptr);
        const auto plain = setRandomGridValues (*original, random);
        original->getBypassParameter()->setValue (random() % 2u == 0 ? 0.0f : 1.0f);
        const auto first = saveState (*original);

        // The plug-in holds the very grid values the host asked for.
        const auto stored = storedValues (first);
        ASSERT_EQ (stored.size(), e2e::grids().size());
        for (std::size_t i = 0; i < plain.size(); ++i)
        {
            const auto& grid = e2e::grids()[i];
            ASSERT_EQ (stored.count (grid.id), 1u) << grid.id;
            EXPECT_NEAR (stored.at (grid.id), plain[i], 0.001 * grid.step) << grid.id;
        }

        auto restored = load();
        ASSERT_NE (restored, nullptr);
        restoreState (*restored, first);
        // The host keeps the value it sent, the plug-in the grid point it snapped to: a float's rounding apart.
        const auto wanted = e2e::normalisedValues (*original), got = e2e::normalisedValues (*restored);
        for (std::size_t i = 0; i < wanted.size(); ++i)
            EXPECT_NEAR (got[i], wanted[i], 1e-6f) << e2e::grids()[i].id;
        EXPECT_EQ (restored->getBypassParameter()->getValue(), original->getBypassParameter()->getValue());
        for (const auto& id : varnelo::hosting::kParameterIds)
            EXPECT_EQ (varnelo::hosting::findParameter (*restored, id)->getCurrentValueAsText(),
                       varnelo::hosting::findParameter (*original, id)->getCurrentValueAsText())
                << id;

        const auto second = saveState (*restored);
        EXPECT_TRUE (second == first) << "sizes " << second.getSize() << " and " << first.getSize();
    }
}

// A host may send any normalised value, in any order. The plug-in holds a point of the parameter's
// grid from that moment (for a switch, off below one half and on from one half up), and a restore
// brings back exactly the points that were saved, whatever the parameters held in between: the host
// then reads each one as that point, exactly for switches and choices, and within one step of what
// it first sent for continuous parameters. (The framework's host keeps the normalised value it sent
// until the plug-in reports values, as it does after a restore; the saved state says what the
// plug-in held.)
TEST_F (HostTest, ValuesSentOffTheGridInRandomOrderAreHeldOnItAndRestoredExactly)
{
    for (std::uint32_t seed = 1; seed <= 25; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> anyValue (0.0f, 1.0f);
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        const auto parameters = e2e::ownParameters (*plugin);
        const auto& grids = e2e::grids();

        const auto setAllInRandomOrder = [&] {
            std::vector<std::size_t> order (parameters.size());
            for (std::size_t i = 0; i < order.size(); ++i)
                order[i] = i;
            std::shuffle (order.begin(), order.end(), random);
            std::vector<float> sent (parameters.size());
            for (const auto i : order)
                parameters[i]->setValue (sent[i] = anyValue (random));
            return sent;
        };

        const auto sent = setAllInRandomOrder();
        const auto state = saveState (*plugin);
        const auto held = storedValues (state);
        ASSERT_EQ (held.size(), grids.size());
        for (std::size_t i = 0; i < grids.size(); ++i)
        {
            if (grids[i].points() != 2)
                continue;
            EXPECT_EQ (held.at (grids[i].id), sent[i] >= 0.5f ? 1.0 : 0.0) << grids[i].id << " sent " << sent[i];
        }

        setAllInRandomOrder();
        restoreState (*plugin, state);
        const auto afterRestore = e2e::normalisedValues (*plugin);
        for (std::size_t i = 0; i < grids.size(); ++i)
        {
            const auto& grid = grids[i];
            const auto heldNormalised = static_cast<float> ((held.at (grid.id) - grid.start) / (grid.end - grid.start));
            const auto step = 1.0f / static_cast<float> (grid.points() - 1);
            if (grid.step == 1.0f)
                EXPECT_EQ (afterRestore[i], heldNormalised) << grid.id;
            else
            {
                EXPECT_NEAR (afterRestore[i], heldNormalised, 1.0e-6f) << grid.id;
                EXPECT_NEAR (afterRestore[i], sent[i], step) << grid.id;
            }
        }
    }
}

TEST_F (HostTest, TheBypassSwitchSurvivesSaveAndRestore)
{
    struct Case
    {
        const char* saved;
        const char* before; // the restoring instance's own value
    };
    const Case cases[] = { { "On", "Off" }, { "Off", "On" }, { "On", "On" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("saved ") + c.saved + " over " + c.before);
        auto original = load();
        auto restored = load();
        ASSERT_NE (original, nullptr);
        ASSERT_NE (restored, nullptr);
        juce::String error;
        ASSERT_TRUE (varnelo::hosting::setParameterFromText (*original->getBypassParameter(), c.saved, error));
        ASSERT_TRUE (varnelo::hosting::setParameterFromText (*restored->getBypassParameter(), c.before, error));

        restoreState (*restored, saveState (*original));
        EXPECT_EQ (restored->getBypassParameter()->getCurrentValueAsText(), c.saved);
        EXPECT_EQ (restored->getBypassParameter()->getValue(), original->getBypassParameter()->getValue());
    }
}

TEST_F (HostTest, TenThousandRandomAndBrokenStatesCrashNothingAndChangeNothingThatIsNotOurs)
{
    constexpr std::uint32_t seed = 4711u;
    constexpr int blocks = 10000;
    std::mt19937 random (seed);
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    // A few valid states to return to, so that the values a broken block must leave alone vary.
    struct Valid
    {
        juce::MemoryBlock hostState, stream;
        std::vector<float> values;
        std::string xml;
    };
    std::vector<Valid> pool;
    for (int k = 0; k < 6; ++k)
    {
        setRandomGridValues (*plugin, random);
        Valid v;
        v.hostState = saveState (*plugin);
        v.stream = e2e::componentStream (v.hostState);
        restoreState (*plugin, v.hostState); // the host now reads back the values the plug-in holds
        v.values = e2e::normalisedValues (*plugin);
        const auto size = e2e::pluginBlockSize (v.stream);
        ASSERT_GT (size, 9u);
        v.xml.assign (static_cast<const char*> (v.stream.getData()) + 8, size - 9);
        pool.push_back (std::move (v));
    }

    int refused = 0, accepted = 0;
    for (int iteration = 0; refused + accepted < blocks; ++iteration)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed) + ", block " + std::to_string (iteration));
        const auto& base = pool[random() % pool.size()];
        if (iteration % 25 == 0)
        {
            restoreState (*plugin, base.hostState);
            ASSERT_EQ (e2e::normalisedValues (*plugin), base.values) << "a valid state no longer restores";
            continue;
        }

        const auto blockSize = e2e::pluginBlockSize (base.stream);
        const juce::MemoryBlock tail (static_cast<const char*> (base.stream.getData()) + blockSize,
                                      base.stream.getSize() - blockSize);

        // What the plug-in will be handed (the VST3 layer strips an intact private tail), and the stream.
        juce::MemoryBlock handed, stream;
        bool handedKnown = true;
        switch (iteration % 5)
        {
            case 0: // noise, now and then behind the right magic
            {
                handed.setSize (random() % 400u);
                for (std::size_t i = 0; i < handed.getSize(); ++i)
                    handed[i] = static_cast<char> (random());
                if (handed.getSize() >= 4 && random() % 2u == 0)
                    std::memcpy (handed.getData(), "VC2!", 4);
                stream = juce::MemoryBlock (handed.getData(), handed.getSize());
                break;
            }
            case 1: // the plug-in's block damaged byte by byte
                handed = juce::MemoryBlock (base.stream.getData(), blockSize);
                mutateBytes (handed, random);
                break;
            case 2: // its XML text changed, wrapped with its true length or a wrong one
            {
                const auto xml = mutateText (base.xml, random);
                const auto length = random() % 4u == 0 ? static_cast<std::int32_t> (random() % 2000u)
                                                       : static_cast<std::int32_t> (xml.size());
                handed = wrap (xml, length);
                break;
            }
            case 3: // two states spliced
            {
                const auto& other = pool[random() % pool.size()];
                const auto cut = random() % base.xml.size();
                handed = wrap (base.xml.substr (0, cut)
                                   + other.xml.substr (std::min (cut + random() % 20u, other.xml.size())),
                               static_cast<std::int32_t> (base.xml.size()));
                break;
            }
            default: // the whole stream cut short or followed by junk, as a damaged project file holds it
            {
                // The VST3 layer then finds no private tail and hands over everything. (A tail whose
                // size field itself is damaged is read out of bounds by the framework's VST3 layer,
                // before any code of the plug-in runs; that is left out here.)
                stream = base.stream;
                if (random() % 2u == 0)
                    stream.setSize (random() % stream.getSize());
                else
                    for (auto n = 1 + random() % 64u; n > 0; --n)
                        stream.append ("\x7f", 1);
                // Copied by construction: the framework's assignment passes a null pointer to memcpy
                // when the block is empty.
                handed = juce::MemoryBlock (stream.getData(), stream.getSize());
                const char marker[] = "JUCEPrivateData";
                handedKnown = stream.getSize() < 15
                              || std::memcmp (static_cast<const char*> (stream.getData()) + stream.getSize() - 15,
                                              marker, 15)
                                     != 0;
                break;
            }
        }
        if (stream.isEmpty() && iteration % 5 != 0 && iteration % 5 != 4)
        {
            stream = juce::MemoryBlock (handed.getData(), handed.getSize());
            stream.append (tail.getData(), tail.getSize());
        }

        const auto before = e2e::normalisedValues (*plugin);
        restoreState (*plugin, e2e::withComponentStream (base.hostState, stream));
        const auto after = e2e::normalisedValues (*plugin);

        for (std::size_t i = 0; i < after.size(); ++i)
            ASSERT_TRUE (after[i] >= 0.0f && after[i] <= 1.0f) << e2e::grids()[i].id << " = " << after[i];
        if (handedKnown && ! couldBeOurs (handed.getData(), handed.getSize()))
        {
            ++refused;
            ASSERT_EQ (after, before) << "before: " << e2e::describe (before) << "\nafter:  " << e2e::describe (after);
        }
        else
            ++accepted;
    }
    // Both kinds occurred often enough to mean something.
    EXPECT_GT (refused, blocks / 4);
    EXPECT_GT (accepted, blocks / 10);

    // And the instance is still whole: a valid state restores exactly.
    restoreState (*plugin, pool.front().hostState);
    EXPECT_EQ (e2e::normalisedValues (*plugin), pool.front().values);
}

TEST_F (HostTest, DeeplyNestedStateIsIgnoredWithoutExhaustingTheStack)
{
    // A project file crafted or corrupted into one deep tree: a parser that recurses per level runs out
    // of stack long before the end. Such a block is no state of ours and changes nothing.
    struct Case
    {
        const char* name;
        const char* open;
        const char* close;
        int depth;
    };
    const Case cases[] = {
        { "elements, 5000 deep", "<a>", "</a>", 5000 },
        { "elements, 300000 deep", "<a>", "</a>", 300000 },
        { "parameters in parameters, 300000 deep", "<PARAM id=\"input\" value=\"3\">", "</PARAM>", 300000 },
        { "unclosed, 300000 deep", "<a x='/>'>", "", 300000 },
    };

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    std::mt19937 random (5u);
    setRandomGridValues (*plugin, random);
    const auto hostState = saveState (*plugin);
    const auto stream = e2e::componentStream (hostState);
    const auto blockSize = e2e::pluginBlockSize (stream);
    restoreState (*plugin, hostState); // the host now reads back the values the plug-in holds
    const auto values = e2e::normalisedValues (*plugin);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Varnelo>";
        for (int d = 0; d < c.depth; ++d)
            xml += c.open;
        for (int d = 0; d < c.depth; ++d)
            xml += c.close;
        xml += "</Varnelo>";
        auto nested = wrap (xml, static_cast<std::int32_t> (xml.size()));
        nested.append (static_cast<const char*> (stream.getData()) + blockSize, stream.getSize() - blockSize);

        restoreState (*plugin, e2e::withComponentStream (hostState, nested));
        EXPECT_EQ (e2e::normalisedValues (*plugin), values);
    }

    // A shallow state with an extra level or two inside a parameter is still ours.
    std::string shallow = "<Varnelo><PARAM id=\"input\" value=\"-12.5\"><note><more/></note></PARAM></Varnelo>";
    auto block = wrap (shallow, static_cast<std::int32_t> (shallow.size()));
    block.append (static_cast<const char*> (stream.getData()) + blockSize, stream.getSize() - blockSize);
    restoreState (*plugin, e2e::withComponentStream (hostState, block));
    EXPECT_EQ (varnelo::hosting::findParameter (*plugin, "input")->getCurrentValueAsText(), "-12.5 dB");
}
