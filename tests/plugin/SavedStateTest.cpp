// The saved state: the block a host stores, what a restore accepts and applies, and what it ignores.
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace plugin_test;

namespace
{
// The thirteen IDs in alphabetical order. A new instance writes its children in this order, and
// parameters a restored document did not name are appended in it; kParameterIds holds the
// registration order instead.
const std::vector<std::string> kIdOrder { "bias",      "formula",    "hfPlay",    "hfRec",    "hiss",
                                          "input",     "lfPlay",     "output",    "recLevel", "speed",
                                          "transport", "trueStereo", "wowFlutter" };

// Reads bytes 4 to 7, lowest byte first, so 2C 01 00 00 gives 300. Each byte is widened to
// unsigned before its shift, because a byte of 80 hex or more shifted by 24 would not fit a signed
// int. The block must hold at least eight bytes.
std::int32_t storedLength (const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
    return static_cast<std::int32_t> (
        static_cast<std::uint32_t> (bytes[4]) | (static_cast<std::uint32_t> (bytes[5]) << 8)
        | (static_cast<std::uint32_t> (bytes[6]) << 16) | (static_cast<std::uint32_t> (bytes[7]) << 24));
}

// Returns null when the text does not parse, and a block under nine bytes gives empty text, so
// callers assert on the result before using it.
std::unique_ptr<juce::XmlElement> parse (const juce::MemoryBlock& block)
{
    return juce::parseXML (juce::String::fromUTF8 (xmlText (block).c_str()));
}

// Keeps document order. A child without an "id" adds an empty string, so positions in the result
// still match positions in the document.
std::vector<std::string> childIds (const juce::XmlElement& root)
{
    std::vector<std::string> ids;
    for (auto* child : root.getChildIterator())
        ids.push_back (child->getStringAttribute ("id").toStdString());
    return ids;
}

// Returns the first match or null. The pointer belongs to the tree under root and is valid only as
// long as that tree lives.
const juce::XmlElement* childWithId (const juce::XmlElement& root, const std::string& id)
{
    for (auto* child : root.getChildIterator())
        if (child->getStringAttribute ("id") == juce::String (id))
            return child;
    return nullptr;
}

// A document with one PARAM child per (id, value) pair, in the given order.
std::string document (const std::vector<std::pair<std::string, std::string>>& children,
                      const std::string& root = "Varnelo")
{
    // IDs, values and the root name are inserted without escaping, which is what lets the tests
    // place malformed bytes inside a value.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + root + ">";
    for (const auto& [id, value] : children)
        xml += "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
    return xml + "</" + root + ">";
}

// The test framework builds a new fixture for each test, so every test starts with a processor at
// its defaults.
class StateTest : public testing::Test
{
protected:
    TapewellProcessor processor;
};

TEST_F (StateTest, NewInstanceWritesTheWrapperBlock)
{
    const auto block = saveState (processor);
    // Eight header bytes and the closing zero make nine, so anything larger has some text. The
    // byte accesses below rely on this, hence an assertion that stops the test.
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (block.getData());

    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    // The stored length counts the text alone, neither the header nor the closing zero byte.
    EXPECT_EQ (storedLength (block), static_cast<std::int32_t> (block.getSize()) - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], '\0');

    const auto text = xmlText (block);
    // A zero inside the text would end the C string that parse() reads, and the rest of the
    // document would go unchecked.
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check on the declaration, the single space after it and the root tag.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Varnelo>", 0), 0u) << text;

    const auto root = parse (block);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "Varnelo");
    EXPECT_EQ (root->getNumAttributes(), 0);
    EXPECT_EQ (childIds (*root), kIdOrder);

    for (auto* child : root->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id").toStdString();
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getNumAttributes(), 2) << id;
        ASSERT_TRUE (child->hasAttribute ("value")) << id;
        EXPECT_FLOAT_EQ (static_cast<float> (child->getDoubleAttribute ("value")), plain (processor, id)) << id;
    }
    // Fixed numbers for two defaults, since the loop above only shows that the text agrees with
    // whatever the processor holds.
    EXPECT_EQ (childWithId (*root, "formula")->getDoubleAttribute ("value"), 0.0);
    EXPECT_EQ (childWithId (*root, "speed")->getDoubleAttribute ("value"), 1.0);
}

TEST_F (StateTest, WritingReplacesTheDestinationsContents)
{
    // All 32 characters of the literal go in. If the save appended to them, the magic would not be
    // at the front and the stored length would not match the block size.
    juce::MemoryBlock destination ("stale bytes from an earlier call", 32);
    processor.getStateInformation (destination);
    EXPECT_EQ (std::memcmp (destination.getData(), "VC2!", 4), 0);
    EXPECT_EQ (storedLength (destination), static_cast<std::int32_t> (destination.getSize()) - 9);
}

TEST_F (StateTest, EveryParameterRoundTrips)
{
    setAll (processor, kNonDefaults);
    const auto written = saveState (processor);
    // The reference is what the processor holds after setAll, not the table, so the exact
    // comparisons below measure the save and restore alone.
    const auto expected = plainValues (processor);

    // Back from other values on the same instance...
    for (const auto& id : kParameterIds)
        setPlain (processor, id, parameter (processor, id).convertFrom0to1 (0.77f));
    // The loop before this moved the parameters to 77 % of their normalised range, so the saved
    // values have to come from the block.
    restoreState (processor, written);
    EXPECT_EQ (plainValues (processor), expected);

    // ...and into a new instance.
    TapewellProcessor other;
    restoreState (other, written);
    EXPECT_EQ (plainValues (other), expected);
    // Equality of the bytes is stricter than equality of the values: child order and the text of
    // the numbers must also survive a restore into another instance.
    EXPECT_EQ (saveState (other), written);
}

TEST_F (StateTest, RootNameIsComparedIgnoringCase)
{
    struct Case
    {
        const char* root;
        bool accepted;
    };
    // Only letter case may differ. "Varnel" and "Varnelo2" show that neither a shortened name nor
    // one that merely begins with the right name will do.
    const Case cases[] = { { "Varnelo", true },   { "VARNELO", true }, { "varnelo", true }, { "vArNeLo", true },
                           { "Varnelo2", false }, { "Varnel", false }, { "PARAM", false },  { "Tapewell", false } };
    for (const auto& c : cases)
    {
        // A new instance per case, so values from an accepted root cannot linger and make a
        // refused one look accepted.
        TapewellProcessor fresh;
        restoreState (fresh, wrapXml (document ({ { "input", "6" }, { "formula", "1" } }, c.root)));
        EXPECT_EQ (plain (fresh, "input"), c.accepted ? 6.0f : 0.0f) << c.root;
        EXPECT_EQ (plain (fresh, "formula"), c.accepted ? 1.0f : 0.0f) << c.root;
    }
}

TEST_F (StateTest, MissingChildKeepsItsValueAndIsWrittenAgain)
{
    setPlain (processor, "hiss", 1.0f);
    setPlain (processor, "input", 4.0f);

    // Twelve children, all but "hiss", with "input" at -2 and the others at 0. Since hiss was set
    // to 1 beforehand, keeping it can be told apart from resetting it to 0.
    std::vector<std::pair<std::string, std::string>> children;
    for (const auto& id : kIdOrder)
        if (id != "hiss")
            children.emplace_back (id, id == "input" ? "-2" : "0");
    restoreState (processor, wrapXml (document (children)));

    EXPECT_EQ (plain (processor, "hiss"), 1.0f);
    EXPECT_EQ (plain (processor, "input"), -2.0f);

    const auto root = parse (saveState (processor));
    ASSERT_NE (root, nullptr);
    const auto ids = childIds (*root);
    ASSERT_EQ (ids.size(), 13u);
    // Alphabetically "hiss" would be fifth. It comes last because the restored document's children
    // keep their places and the missing one is added after them.
    EXPECT_EQ (ids.back(), "hiss");
    // The fallback of -1 makes a missing "value" attribute fail here instead of passing as some
    // plausible number.
    EXPECT_EQ (childWithId (*root, "hiss")->getDoubleAttribute ("value", -1.0), 1.0);

    // Written again, so the next restore (into a default instance) brings it back.
    TapewellProcessor other;
    restoreState (other, saveState (processor));
    EXPECT_EQ (plain (other, "hiss"), 1.0f);
}

TEST_F (StateTest, OnlyTheUnmentionedParametersAreAppendedInIdOrder)
{
    setAll (processor, kNonDefaults);
    const auto before = plainValues (processor);
    restoreState (processor, wrapXml (document ({ { "wowFlutter", "0.5" }, { "input", "1" } })));

    const auto root = parse (saveState (processor));
    ASSERT_NE (root, nullptr);
    // The two named children stay in the order the document gave them, although "input" sorts
    // before "wowFlutter"; the other eleven follow in kIdOrder.
    std::vector<std::string> expectedOrder { "wowFlutter", "input" };
    for (const auto& id : kIdOrder)
        if (id != "wowFlutter" && id != "input")
            expectedOrder.push_back (id);
    EXPECT_EQ (childIds (*root), expectedOrder);

    for (const auto& id : kParameterIds)
        if (id != "wowFlutter" && id != "input")
        {
            EXPECT_EQ (plain (processor, id), before.at (id)) << id;
        }
    EXPECT_EQ (plain (processor, "wowFlutter"), 0.5f);
    EXPECT_EQ (plain (processor, "input"), 1.0f);
}

TEST_F (StateTest, UnknownChildrenChangeNothingAndAreWrittenBack)
{
    // The bytes C3 A4 are one two-byte UTF-8 character, so the NOTE also shows that text outside
    // ASCII survives the restore, the save and the second parse.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Varnelo>"
                            "<PARAM id=\"legacyKnob\" value=\"3\"/>"
                            "<PARAM id=\"input\" value=\"2.5\"/>"
                            "<NOTE text=\"from a later version: B\xc3\xa4nder\" rating=\"7\"/>"
                            "</Varnelo>";
    // Read before the restore, so the loop below can show that the unknown ID and the NOTE moved
    // none of the other parameters.
    const auto before = plainValues (processor);
    restoreState (processor, wrapXml (xml));

    for (const auto& id : kParameterIds)
        if (id != "input")
        {
            EXPECT_EQ (plain (processor, id), before.at (id)) << id;
        }
    EXPECT_EQ (plain (processor, "input"), 2.5f);

    const auto root = parse (saveState (processor));
    ASSERT_NE (root, nullptr);
    const auto* legacy = childWithId (*root, "legacyKnob");
    ASSERT_NE (legacy, nullptr);
    EXPECT_EQ (legacy->getTagName(), "PARAM");
    // Compared as text: the value of an unknown ID comes back as it was written, not reformatted
    // as a number.
    EXPECT_EQ (legacy->getStringAttribute ("value"), "3");
    const auto* note = root->getChildByName ("NOTE");
    ASSERT_NE (note, nullptr);
    EXPECT_EQ (note->getStringAttribute ("text"), juce::String::fromUTF8 ("from a later version: B\xc3\xa4nder"));
    EXPECT_EQ (note->getStringAttribute ("rating"), "7");
    // The unknown child also keeps its place, ahead of the known one that followed it and of the
    // appended parameters.
    EXPECT_EQ (childIds (*root).front(), "legacyKnob");
}

// Stored values are snapped and clamped like any other value; text that is no number reads as 0, and
// "nan" (which the framework reads as a number) keeps the value the parameter held, as a NaN from the
// host does, and is never saved again.
TEST_F (StateTest, StoredValuesAreSnappedAndClamped)
{
    struct Case
    {
        const char* id;
        const char* stored;
        float restored;
    };
    // Values are clamped to the range and snapped to the grid: formula "2.6" becomes 3 and "17"
    // stops at 3, while hfRec "1e1" is read as 10 and stops at 7.5. For "nan" the expected value
    // is the one set beforehand: formula has default 0 and four choices, so kNonDefaults gives (0
    // + 5 / 2) % 4 = 2.
    const Case cases[] = {
        { "input", "99", 24.0f },
        { "input", "-99", -24.0f },
        { "formula", "2.6", 3.0f },
        { "formula", "2.4", 2.0f },
        { "formula", "17", 3.0f },
        { "speed", "-3", 0.0f },
        { "input", "3.46", 3.5f },
        { "bias", "0.123", 0.12f },
        { "wowFlutter", "abc", 0.0f },
        { "recLevel", "loud", 0.0f },
        { "hiss", "0.9", 1.0f },
        { "transport", "0.2", 0.0f },
        { "input", "inf", 24.0f },
        { "output", "-inf", -24.0f },
        { "input", "nan", kNonDefaults.at ("input") },
        { "formula", "nan", 2.0f },
        { "wowFlutter", "NaN", kNonDefaults.at ("wowFlutter") },
        { "bias", "-nan", kNonDefaults.at ("bias") },
        { "hiss", "nan", 1.0f },
        { "trueStereo", "NAN", 0.0f },
        { "speed", "nan", 0.0f },
        { "hfRec", "1e1", 7.5f },
        { "lfPlay", "", 0.0f },
    };
    for (const auto& c : cases)
    {
        TapewellProcessor fresh;
        // With non-default values in place, a "nan" that keeps the old value gives a different
        // result from one that resets to the default.
        setAll (fresh, kNonDefaults);
        restoreState (fresh, wrapXml (document ({ { c.id, c.stored } })));
        const float value = plain (fresh, c.id);
        EXPECT_NEAR (value, c.restored, 1.0e-6f) << c.id << " stored as \"" << c.stored << "\"";
        EXPECT_TRUE (std::isfinite (value));
        EXPECT_FALSE (saveState (fresh).toString().containsIgnoreCase ("nan")) << c.id << " stored as " << c.stored;
    }

    TapewellProcessor fresh;
    restoreState (fresh, wrapXml (document ({ { "formula", "2.6" } })));
    // The text shown for the parameter follows the snapped choice: 2.6 becomes 3, and choice 3
    // reads "Vintage".
    EXPECT_EQ (parameter (fresh, "formula").getCurrentValueAsText(), "Vintage");
}

// A restore leaves every parameter at the value the state holds, whatever it held before: also when
// the value before was off the grid on the same side of the stored one, where the framework's tree,
// comparing plain values, would see no change to pass on.
TEST_F (StateTest, RestoreIsExactWhateverEachParameterHeldBefore)
{
    struct Case
    {
        const char* id;
        float before; // normalised, as a host sends it
        const char* stored;
        float restored;
    };
    // Each earlier value lies near the stored one but off the grid. On the 0 to 1 switch,
    // transport at 0.746 already rounds to the stored 1; on the 0 to 3 choice, formula at 0.6 is
    // 1.8 and rounds to the stored 2.
    const Case cases[] = {
        { "transport", 0.746f, "1", 1.0f }, { "transport", 0.2f, "0", 0.0f },    { "hiss", 0.37f, "0", 0.0f },
        { "hiss", 0.51f, "1", 1.0f },       { "trueStereo", 0.6f, "0.7", 1.0f }, { "speed", 0.4f, "0", 0.0f },
        { "formula", 0.6f, "2", 2.0f },     { "input", 0.50104f, "0.0", 0.0f },  { "bias", 0.2512f, "-0.5", -0.5f },
    };
    for (const auto& c : cases)
    {
        TapewellProcessor fresh;
        auto& p = parameter (fresh, c.id);
        // Set directly and not through setPlain, which would take the number for a plain value and
        // convert it first.
        p.setValueNotifyingHost (c.before);
        restoreState (fresh, wrapXml (document ({ { c.id, c.stored } })));
        EXPECT_EQ (plain (fresh, c.id), c.restored) << c.id << " held " << c.before << ", stored \"" << c.stored << "\"";
        // The plain value and the normalised one are read by separate routes, so both must have
        // arrived at the stored value.
        EXPECT_EQ (p.getValue(), p.convertTo0to1 (c.restored)) << c.id << " held " << c.before;
    }
}

TEST_F (StateTest, ChildWithoutValueGivesTheDefault)
{
    setAll (processor, kNonDefaults);
    // The document has no XML declaration and is still accepted. A child without a value resets
    // its parameter, whereas "bias", which has no child at all, keeps what it held.
    restoreState (processor, wrapXml ("<Varnelo><PARAM id=\"input\"/><PARAM id=\"speed\"/></Varnelo>"));
    EXPECT_EQ (plain (processor, "input"), 0.0f);
    EXPECT_EQ (plain (processor, "speed"), 1.0f);
    EXPECT_EQ (plain (processor, "bias"), kNonDefaults.at ("bias"));
}

// The stored length is cut to the bytes present: a complete document is still read...
TEST_F (StateTest, LengthBeyondTheDataIsCutToTheData)
{
    const auto xml = document ({ { "input", "5" } });
    // The header claims 1000 bytes more than the text has, which must neither cause a refusal nor
    // a read past the block.
    restoreState (processor, wrapXml (xml, static_cast<std::int32_t> (xml.size()) + 1000));
    EXPECT_EQ (plain (processor, "input"), 5.0f);

    // ...and a length shorter than the text reads only that much.
    TapewellProcessor other;
    // Half the text leaves the root unclosed, so the document is refused as a whole and "input"
    // stays at its default of 0.
    restoreState (other, wrapXml (xml, static_cast<std::int32_t> (xml.size()) / 2));
    EXPECT_EQ (plain (other, "input"), 0.0f);
}

TEST_F (StateTest, UnusableBlocksChangeNothing)
{
    setAll (processor, kNonDefaults);
    const auto before = plainValues (processor);
    const auto good = saveState (processor);
    // A usable document on its own. After setAll "hiss" stands at 1, so if a damaged wrapper
    // around this text were let through, the 0 here would show.
    const auto xml = document ({ { "input", "9" }, { "hiss", "0" } });

    // Takes the block by value, so the four bytes are replaced in a copy. The block must hold at
    // least four bytes.
    auto withMagic = [] (juce::MemoryBlock block, const char* magic) {
        std::memcpy (block.getData(), magic, 4);
        return block;
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };
    // A fault anywhere refuses the whole block, even when it sits in an unknown child beside a
    // valid "input". The byte cases are picked to tempt a lenient decoder: C0 B9 is an overlong
    // spelling of the digit 9, ED A0 80 encodes the surrogate D800, F4 90 80 80 is 110000 hex, one
    // past the last code point, and E2 82 is the start of a three-byte character.
    const Case cases[] = {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "header and zero byte only", juce::MemoryBlock (good.getData(), 9) },
        { "wrong magic", withMagic (wrapXml (xml), "VC1!") },
        { "magic in the wrong byte order", withMagic (wrapXml (xml), "!2CV") },
        { "stored length 0", wrapXml (xml, 0) },
        { "stored length -1", wrapXml (xml, -1) },
        { "stored length most negative", wrapXml (xml, std::numeric_limits<std::int32_t>::min()) },
        { "truncated document with a long stored length",
          juce::MemoryBlock (wrapXml (xml, 100000).getData(), 8 + xml.size() / 2) },
        { "text that is not XML", wrapXml ("input=9, hiss=0") },
        // Unformatted: "\xcb" "9" is one value, a lone lead byte before a digit.
        // clang-format off
        { "malformed UTF-8 in a value", wrapXml (document ({ { "input", "\xcb" "9" }, { "hiss", "0" } })) },
        // clang-format on
        { "malformed UTF-8 in an unknown child",
          wrapXml ("<Varnelo><PARAM id=\"input\" value=\"9\"/><X t=\"\xff\"/></Varnelo>") },
        { "an overlong form in a value", wrapXml (document ({ { "input", "\xc0\xb9" }, { "hiss", "0" } })) },
        { "a surrogate half in an unknown child",
          wrapXml ("<Varnelo><PARAM id=\"input\" value=\"9\"/><X t=\"\xed\xa0\x80\"/></Varnelo>") },
        { "a code point beyond U+10FFFF in an unknown child",
          wrapXml ("<Varnelo><PARAM id=\"input\" value=\"9\"/><X t=\"\xf4\x90\x80\x80\"/></Varnelo>") },
        { "a sequence cut short by the end of the value",
          wrapXml ("<Varnelo><PARAM id=\"input\" value=\"9\xe2\x82\"/></Varnelo>") },
        { "raw control characters in the declaration, an unquoted value",
          wrapXml ("<?xml vers\x01\x01ion=\"1.0\"?> <Varnelo><PARAM id=\"input\" value=9/></Varnelo>") },
        { "attributes without space between them", wrapXml ("<Varnelo><PARAM id=\"input\"value=\"9\"/></Varnelo>") },
        { "an unknown character reference", wrapXml ("<Varnelo><PARAM id=\"input\" value=\"9&e;\"/></Varnelo>") },
        { "a raw control character in a value", wrapXml (document ({ { "input", "9\x02" }, { "hiss", "0" } })) },
        { "unclosed root", wrapXml ("<Varnelo><PARAM id=\"input\" value=\"9\"/>") },
        { "foreign root", wrapXml (document ({ { "input", "9" } }, "Preset")) },
        { "a parameter named twice",
          wrapXml ("<Varnelo><PARAM id=\"input\" value=\"9\"/><PARAM id=\"input\" value=\"3\"/></Varnelo>") },
        { "an attribute named twice",
          wrapXml ("<Varnelo><PARAM id=\"bias\" value=\"0.5\" id=\"input\" value=\"9\"/></Varnelo>") },
        { "a value given plainly and in base64",
          wrapXml ("<Varnelo><PARAM id=\"input\" value=\"9\" base64:value=\"8.AAAA\"/></Varnelo>") },
        { "plain XML without the wrapper", juce::MemoryBlock (xml.data(), xml.size()) },
        { "the root as text", wrapXml ("Varnelo") },
    };
    for (const auto& c : cases)
    {
        // The cases share one processor, so each must leave it just as the next one expects to
        // find it.
        restoreState (processor, c.block);
        EXPECT_EQ (plainValues (processor), before) << c.name;
    }

    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation (nullptr, 1000);
    // A negative size turned into an unsigned length would become enormous, so it has to be
    // refused before any such conversion.
    processor.setStateInformation (good.getData(), -5);
    EXPECT_EQ (plainValues (processor), before);

    // Still the plug-in's own state afterwards.
    EXPECT_EQ (saveState (processor), good);
}

// Makes damaged bytes readable in failure messages: a byte 9 is shown as a backslash, x and 09.
// Looping over unsigned char keeps bytes from 80 hex upwards positive, so they get two hex digits.
std::string printable (const std::string& bytes)
{
    std::string text;
    for (unsigned char c : bytes)
        text += (c >= 32 && c < 127) ? std::string (1, static_cast<char> (c))
                                     : "\\x" + juce::String::toHexString (c).paddedLeft ('0', 2).toStdString();
    return text;
}

// A value is on the grid if going to the normalised form and back returns exactly the same float;
// for "input", 3.46 would come back as 3.5 and fail.
bool onGrid (TapewellProcessor& processor, const std::string& id, float value)
{
    const auto& p = parameter (processor, id);
    const auto& range = p.getNormalisableRange();
    if (! std::isfinite (value) || value < range.start || value > range.end)
        return false;
    return p.convertFrom0to1 (p.convertTo0to1 (value)) == value;
}

// Random blocks, and valid blocks with random damage: nothing crashes, a rejected block changes
// nothing, an accepted one leaves every parameter finite, in range and on its grid, and whatever
// the plug-in holds afterwards survives its own save and restore.
TEST_F (StateTest, RandomAndDamagedBlocks)
{
    // The fixed seed repeats the same blocks on every run with the same standard library, so the
    // round number in a failure message is enough to find the case again.
    std::mt19937 rng (20240611u);
    auto randomInt = [&rng] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); };

    setAll (processor, kNonDefaults);
    const auto good = saveState (processor);
    const auto goodBytes = std::string (static_cast<const char*> (good.getData()), good.getSize());

    int accepted = 0, rejected = 0;
    // The processor is not reset between calls, so an accepted block becomes the starting point
    // for the next and "before" is read anew each time.
    auto check = [&] (const std::string& bytes, const char* kind, int round) {
        const auto before = plainValues (processor);
        processor.setStateInformation (bytes.data(), static_cast<int> (bytes.size()));
        const auto after = plainValues (processor);
        if (after == before)
        {
            // Acceptance is judged by the values alone, so a block that was read but moved no
            // parameter is counted here as well.
            ++rejected;
            return;
        }
        ++accepted;
        for (const auto& [id, value] : after)
            ASSERT_TRUE (onGrid (processor, id, value)) << kind << " round " << round << ": " << id << " = " << value;

        // Saves whatever the accepted block left, unknown or altered children included, and
        // requires a new instance to reach the same values from it.
        TapewellProcessor copy;
        restoreState (copy, saveState (processor));
        ASSERT_EQ (plainValues (copy), after) << kind << " round " << round << ": " << printable (bytes)
                                              << "\nsaved as " << xmlText (saveState (processor));
    };

    for (int round = 0; round < 1500; ++round)
    {
        // Lengths from 0 to 700 bytes, so blocks too short to hold the header occur too.
        std::string bytes (static_cast<size_t> (randomInt (0, 700)), '\0');
        for (auto& b : bytes)
            b = static_cast<char> (randomInt (0, 255));
        // Every other round gets the magic and stored length of a good block. Without them the
        // wrapper check would turn the bytes away and the text behind it would never be looked at.
        if (round % 2 == 0 && bytes.size() >= 8)
            bytes.replace (0, 8, goodBytes.substr (0, 8)); // valid header: the parser sees the junk
        check (bytes, "random", round);
        // A failed ASSERT inside the lambda only leaves the lambda, so the loop has to ask for it
        // and stop by itself.
        if (testing::Test::HasFatalFailure())
            return;
    }
    // Holds before the damaged rounds begin, as both loops add to the same counters.
    EXPECT_EQ (accepted, 0) << "random bytes were taken for a state";

    // Characters that occur in real states, so that a replaced byte often leaves something close
    // to valid XML and gets past the first checks.
    const std::string xmlAlphabet = "<>/=\" PARAMidvaluesVarnelo0123456789.-+e";
    for (int round = 0; round < 3000; ++round)
    {
        // Each round damages a fresh copy of the good block, so one to four edits are all that
        // separate it from a valid state.
        std::string bytes = goodBytes;
        const int edits = randomInt (1, 4);
        for (int e = 0; e < edits; ++e)
        {
            const auto size = static_cast<int> (bytes.size());
            // An earlier edit may have emptied the string; the maximum keeps the upper bound at 0,
            // since the distribution needs a lower bound no greater than the upper.
            const int at = randomInt (0, std::max (0, size - 1));
            switch (randomInt (0, 5))
            {
                case 0: bytes[static_cast<size_t> (at)] ^= static_cast<char> (1 << randomInt (0, 7)); break;
                case 1:
                    bytes[static_cast<size_t> (at)] =
                        xmlAlphabet[static_cast<size_t> (randomInt (0, static_cast<int> (xmlAlphabet.size()) - 1))];
                    break;
                // Cutting the end off leaves a stored length larger than the data, the case in
                // which the reader has to go by the bytes present.
                case 2: bytes.resize (static_cast<size_t> (randomInt (0, size))); break;
                case 3: bytes.insert (static_cast<size_t> (at), 1, static_cast<char> (randomInt (0, 255))); break;
                // Up to twelve bytes go at once, enough to take out an attribute name or a whole
                // tag ending; erase stops at the end of the string by itself.
                case 4: bytes.erase (static_cast<size_t> (at), static_cast<size_t> (randomInt (1, 12))); break;
                default:
                {
                    // Swap a value for another number, possibly far outside the range.
                    const auto pos = bytes.find ("value=\"", static_cast<size_t> (at));
                    // The search runs forward from the random position and may find nothing, in
                    // which case this edit does nothing. The 7 skips past the opening quote, and
                    // the new digits go in front of the old ones, so inserting -37 before 0.5
                    // gives -370.5.
                    if (pos != std::string::npos)
                        bytes.insert (pos + 7, std::to_string (randomInt (-500, 500)));
                }
            }
        }
        check (bytes, "damaged", round);
        if (testing::Test::HasFatalFailure())
            return;
    }
    // The damage must reach both outcomes, or this test proves less than it claims.
    EXPECT_GT (accepted, 100);
    EXPECT_GT (rejected, 100);
}
} // namespace
