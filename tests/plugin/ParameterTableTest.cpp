// The thirteen parameters as a host lists them: order, identity, ranges, grids, defaults, labels,
// and the texts shown and parsed.
#include "PluginTestSupport.h"
#include "shared/ParameterText.h"
#include "plugin/SwitchParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

using namespace plugin_test;

namespace
{
// The kind of a row decides two checks below: which parameter class the processor must have
// registered, and whether the step count comes from the grid or from the framework's default for
// continuous parameters.
enum class Kind
{
    continuous,
    choice,
    toggle
};

// One expected parameter. The position of a row in kTable is also the index the host must see, so
// moving a row changes what is tested.
struct Row
{
    const char* id;
    const char* name;
    Kind kind;
    // In plain units, not normalised. For a choice the plain value is the position in its list, so
    // speed runs from 0 to 1 in steps of 1.
    float minimum, maximum, step;
    // Equals (maximum - minimum) / step + 1, both ends included: input covers 48 dB in steps of
    // 0.1, which is 480 steps and 481 values.
    int gridSize;
    float defaultValue;
    const char* label;
    // The complete text with its unit. The label is a separate answer to the host and is compared
    // on its own.
    const char* defaultText;
};

// Written out by hand rather than read from the parameter table: saved sessions, presets and automation
// hold these IDs, ranges and grids, so this is the record the table is held to. Other tests and the tools
// take the IDs from the table.
const Row kTable[] = {
    { "input", "Input", Kind::continuous, -24.0f, 24.0f, 0.1f, 481, 0.0f, "dB", "0.0 dB" },
    { "recLevel", "Rec Level", Kind::continuous, -12.0f, 18.0f, 0.1f, 301, 0.0f, "dB", "0.0 dB" },
    { "bias", "Bias", Kind::continuous, -1.0f, 1.0f, 0.01f, 201, 0.0f, "", "0.00" },
    { "speed", "Speed", Kind::choice, 0.0f, 1.0f, 1.0f, 2, 1.0f, "", "15 ips" },
    { "formula", "Tape", Kind::choice, 0.0f, 3.0f, 1.0f, 4, 0.0f, "", "Classic" },
    { "hfRec", "HF Rec Adjust", Kind::continuous, -7.5f, 7.5f, 0.1f, 151, 0.0f, "dB", "0.0 dB" },
    { "hfPlay", "HF Play Adjust", Kind::continuous, -7.5f, 7.5f, 0.1f, 151, 0.0f, "dB", "0.0 dB" },
    { "lfPlay", "LF Play Adjust", Kind::continuous, -7.5f, 7.5f, 0.1f, 151, 0.0f, "dB", "0.0 dB" },
    { "transport", "Transport", Kind::toggle, 0.0f, 1.0f, 1.0f, 2, 1.0f, "", "On" },
    { "wowFlutter", "Wow & Flutter", Kind::continuous, 0.0f, 2.0f, 0.01f, 201, 1.0f, "", "1.00x" },
    { "hiss", "Hiss", Kind::toggle, 0.0f, 1.0f, 1.0f, 2, 0.0f, "", "Off" },
    { "trueStereo", "True Stereo", Kind::toggle, 0.0f, 1.0f, 1.0f, 2, 1.0f, "", "On" },
    { "output", "Output", Kind::continuous, -24.0f, 24.0f, 0.1f, 481, 0.0f, "dB", "0.0 dB" },
};

// The number of distinct values a parameter can hold, found by sweeping its normalised range
// far more finely than any grid.
int gridSize (const juce::RangedAudioParameter& p)
{
    // The set merges equal floats, so the count is right only if every sweep point within a grid
    // cell converts to the bit-identical value. A range that did not snap would give far more
    // entries than its grid has.
    std::set<float> held;
    // The finest grid has 480 intervals, so about 208 points fall on each inner value and about
    // 104 on each end value, which owns only half a cell.
    constexpr int points = 100000;
    // The upper bound is included so that the sweep reaches exactly 1.0 and with it the maximum.
    for (int i = 0; i <= points; ++i)
        held.insert (p.convertFrom0to1 (static_cast<float> (i) / points));
    return static_cast<int> (held.size());
}

// GoogleTest builds a new fixture object for each test, so every test here starts with a newly
// constructed processor and no value set in one can leak into another.
class ParameterLayoutTest : public testing::Test
{
protected:
    TapewellProcessor processor;

    // Formats a value without storing it. getText takes a normalised value, and the conversion
    // there already snaps to the grid, so the formatter receives a legal value: 0.04 on a 0.1 grid
    // arrives as 0.
    juce::String textFor (const std::string& id, float plainValue)
    {
        auto& p = parameter (processor, id);
        return p.getText (p.convertTo0to1 (plainValue), 1024);
    }

    // Parses text as a host would and returns the plain value. Nothing is stored: text that names
    // no value shows up as a result equal to the parameter's current value.
    float valueFor (const std::string& id, const juce::String& text)
    {
        auto& p = parameter (processor, id);
        return p.convertFrom0to1 (p.getValueForText (text));
    }
};

TEST_F (ParameterLayoutTest, HostSeesTheTableInRegistrationOrder)
{
    const auto& all = processor.getParameters();
    // An assertion, not an expectation, because the loop uses the host's index to read kTable and
    // would run past its end if there were more parameters than rows.
    ASSERT_EQ (all.size(), static_cast<int> (std::size (kTable)));

    for (int index = 0; index < all.size(); ++index)
    {
        const Row& row = kTable[index];
        SCOPED_TRACE (row.id);
        // The host list holds base class pointers, while the ID and the range are only reachable
        // through the derived type. A null here ends the test before anything is read through it.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[index]);
        ASSERT_NE (p, nullptr);

        EXPECT_EQ (p->getParameterIndex(), index);
        EXPECT_EQ (p->paramID, row.id);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getLabel(), row.label);

        switch (row.kind)
        {
            case Kind::continuous: EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr); break;
            case Kind::choice: EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (p), nullptr); break;
            case Kind::toggle:
                // The switch has a class of its own, not the framework's bool parameter, because
                // it must hold exactly 0 or 1 and ignore NaN; the later tests in this fixture
                // check both.
                EXPECT_NE (dynamic_cast<SwitchParameter*> (p), nullptr);
                EXPECT_TRUE (p->isBoolean());
                break;
        }

        // Automation is sent as normalised positions. A changed start, end or skew would make the
        // same position mean another plain value, so the mapping must stay linear over exactly
        // these limits.
        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.minimum);
        EXPECT_FLOAT_EQ (range.end, row.maximum);
        EXPECT_FLOAT_EQ (range.interval, row.step);
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);
        // Counts what the conversion really yields, which the declared interval alone does not
        // prove.
        EXPECT_EQ (gridSize (*p), row.gridSize);
        // Hosts see the choices and switches as steps and everything else as continuous.
        EXPECT_EQ (p->getNumSteps(),
                   row.kind == Kind::continuous ? juce::AudioProcessor::getDefaultNumParameterSteps() : row.gridSize);

        // Two separate facts: the default the parameter declares, and the value a newly built
        // processor actually holds.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue);
        EXPECT_FLOAT_EQ (plain (processor, row.id), row.defaultValue);
        EXPECT_EQ (p->getCurrentValueAsText(), row.defaultText);

        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
    }

    // No groups: the host is given one flat list.
    EXPECT_TRUE (processor.getParameterTree().getSubgroups (false).isEmpty());
}

TEST_F (ParameterLayoutTest, ChoicesAreListedInOrder)
{
    // Casting the address gives null on a type mismatch, where casting the reference would throw.
    auto* speed = dynamic_cast<juce::AudioParameterChoice*> (&parameter (processor, "speed"));
    auto* formula = dynamic_cast<juce::AudioParameterChoice*> (&parameter (processor, "formula"));
    ASSERT_NE (speed, nullptr);
    ASSERT_NE (formula, nullptr);
    // The order matters as much as the names, because a choice is held as its position: a saved
    // formula of 3 is Vintage only while Vintage stays fourth.
    EXPECT_EQ (speed->choices, juce::StringArray ({ "7.5 ips", "15 ips" }));
    EXPECT_EQ (formula->choices, juce::StringArray ({ "Classic", "Hot", "Modern", "Vintage" }));
}

// Calls the formatter directly, so values that no parameter grid would let through reach it too.
TEST (SignedText, PlusSignFixedDecimalsAndPlainZero)
{
    struct Case
    {
        float value;
        int decimals;
        const char* suffix;
        const char* expected;
    };
    // The sign must follow the rounded number and not the input. With two decimals 0.0049 rounds
    // to 0.00 and gets no plus, while 0.006 rounds to 0.01 and becomes +0.01. Negative zero and
    // tiny negative values must likewise lose their minus.
    const Case cases[] = {
        { 3.5f, 1, " dB", "+3.5 dB" },   { 0.0f, 1, " dB", "0.0 dB" },      { -12.0f, 1, " dB", "-12.0 dB" },
        { 0.04f, 1, " dB", "0.0 dB" },   { -0.04f, 1, " dB", "0.0 dB" },    { -0.0f, 1, " dB", "0.0 dB" },
        { 0.25f, 2, "", "+0.25" },       { 0.0f, 2, "", "0.00" },           { -1.0f, 2, "", "-1.00" },
        { -0.0049f, 2, "", "0.00" },     { 0.0049f, 2, "", "0.00" },        { 0.006f, 2, "", "+0.01" },
        { 24.0f, 1, " dB", "+24.0 dB" }, { 123456.7f, 1, "", "+123456.7" }, { -2.0e-7f, 1, " dB", "0.0 dB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tw::signedNumber (c.value, c.decimals, c.suffix), c.expected)
            << c.value << " with " << c.decimals << " decimals";
}

TEST_F (ParameterLayoutTest, ValueToTextCases)
{
    struct Case
    {
        const char* id;
        float value;
        const char* expected;
    };
    // Gains and bias carry a plus sign when positive; wowFlutter is a factor, so it has none and
    // ends in "x". Choices and switches show their names.
    const Case cases[] = {
        { "input", 3.5f, "+3.5 dB" },    { "input", 0.0f, "0.0 dB" },        { "input", -12.0f, "-12.0 dB" },
        { "output", 24.0f, "+24.0 dB" }, { "recLevel", -12.0f, "-12.0 dB" }, { "hfRec", -7.5f, "-7.5 dB" },
        { "lfPlay", 0.04f, "0.0 dB" },   { "bias", 0.5f, "+0.50" },          { "bias", -1.0f, "-1.00" },
        { "bias", 0.25f, "+0.25" },      { "bias", 0.0f, "0.00" },           { "wowFlutter", 1.0f, "1.00x" },
        { "wowFlutter", 0.0f, "0.00x" }, { "wowFlutter", 2.0f, "2.00x" },    { "speed", 0.0f, "7.5 ips" },
        { "formula", 3.0f, "Vintage" },  { "transport", 0.0f, "Off" },       { "hiss", 1.0f, "On" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (textFor (c.id, c.value), c.expected) << c.id << " at " << c.value;
}

TEST_F (ParameterLayoutTest, TextIsNeverShortenedToTheHostsLength)
{
    // The second argument of getText is the length the host asks for. "-12.0 dB" has eight
    // characters and must come back whole although only three are requested, since a cut number
    // could read as a different value.
    auto& input = parameter (processor, "input");
    EXPECT_EQ (input.getText (input.convertTo0to1 (-12.0f), 3), "-12.0 dB");
    auto& wow = parameter (processor, "wowFlutter");
    EXPECT_EQ (wow.getText (wow.convertTo0to1 (1.5f), 2), "1.50x");
}

// Every grid value, compared with its exact decimal text: no "+0.0", no "-0.00", no drift in the
// last digit however start + k * step rounds in single precision.
TEST_F (ParameterLayoutTest, EveryGridValueShowsItsExactDecimal)
{
    struct Case
    {
        const char* id;
        // Limits counted in whole grid steps: -240 to 240 tenths stand for -24.0 to 24.0. Whole
        // numbers let the expected text be built without any floating-point rounding of its own.
        int firstUnit, lastUnit, decimals;
        const char* suffix;
        bool sign;
    };
    const Case cases[] = {
        { "input", -240, 240, 1, " dB", true }, { "recLevel", -120, 180, 1, " dB", true },
        { "hfRec", -75, 75, 1, " dB", true },   { "hfPlay", -75, 75, 1, " dB", true },
        { "lfPlay", -75, 75, 1, " dB", true },  { "output", -240, 240, 1, " dB", true },
        { "bias", -100, 100, 2, "", true },     { "wowFlutter", 0, 200, 2, "x", false },
    };
    for (const auto& c : cases)
    {
        auto& p = parameter (processor, c.id);
        const int scale = c.decimals == 1 ? 10 : 100;
        for (int units = c.firstUnit; units <= c.lastUnit; ++units)
        {
            setPlain (processor, c.id, static_cast<float> (units) / static_cast<float> (scale));
            // The sign is taken off first because integer division drops it: -5 / 10 is 0, so -0.5
            // would otherwise lose its minus.
            const int magnitude = std::abs (units);
            // The remainder is padded to the number of decimals. For bias at 7 units, 7 / 100 is 0
            // and 7 % 100 is 7, padded to "07", which gives "0.07" and not "0.7".
            juce::String expected = juce::String (magnitude / scale) + "."
                                    + juce::String (magnitude % scale).paddedLeft ('0', c.decimals) + c.suffix;
            // Strictly above zero, so zero itself is expected without any sign.
            if (c.sign && units > 0)
                expected = "+" + expected;
            if (units < 0)
                expected = "-" + expected;
            ASSERT_EQ (p.getCurrentValueAsText(), expected) << c.id << " grid unit " << units;
        }
    }
}

TEST_F (ParameterLayoutTest, TextToValueCases)
{
    struct Case
    {
        const char* id;
        const char* text;
        float expected;
    };
    // Typed numbers are clamped and then held to the grid: "30" becomes 24, "+2.04" becomes 2.0
    // and "-0.06dB" becomes -0.1. An exponent too large for a double still counts as a very large
    // number and ends at the limit. The unit may be missing, joined to the number or in another
    // case.
    const Case cases[] = {
        { "input", "-3.5 dB", -3.5f },
        { "input", "6", 6.0f },
        { "input", "30", 24.0f },
        { "input", "-100 dB", -24.0f },
        { "input", "1e3", 24.0f },
        { "input", "+2.04", 2.0f },
        { "input", "  -0.06dB", -0.1f },
        { "input", "1e-1 DB", 0.1f },
        { "input", "1e999", 24.0f },
        { "input", "-1e999 dB", -24.0f },
        { "recLevel", "18.5", 18.0f },
        { "hfPlay", "-7.5 dB", -7.5f },
        { "bias", "+0.25", 0.25f },
        { "bias", "-0.5", -0.5f },
        { "bias", "2", 1.0f },
        { "bias", ".5", 0.5f },
        { "wowFlutter", "-0.5x", 0.0f },
        { "wowFlutter", "3", 2.0f },
        { "wowFlutter", "1.25x", 1.25f },
        { "wowFlutter", "1.25 X", 1.25f },
        { "speed", "7.5 ips", 0.0f },
        { "speed", "15 ips", 1.0f },
        { "formula", "Modern", 2.0f },
        { "transport", "Off", 0.0f },
        { "hiss", "On", 1.0f },
    };
    // The value passes through its normalised form and back, so exact equality is not required;
    // the tolerance is a thousandth of the finest grid step.
    for (const auto& c : cases)
        EXPECT_NEAR (valueFor (c.id, c.text), c.expected, 1.0e-5f) << c.id << " from \"" << c.text << "\"";
}

// What users type into a host's field for a choice or a switch, and text that names no value, from
// values away from the defaults (so that "unchanged" and "the first choice" differ).
TEST_F (ParameterLayoutTest, TypedTextNamesAValueOrLeavesItAsItWas)
{
    struct Case
    {
        const char* id;
        const char* text;
        float expected; // plain; kNonDefaults' value where the text names none
    };
    // A number typed for a choice may be the number in its label or its position: "15" and "1"
    // both select 15 ips, while "2" is neither and leaves speed alone. For the continuous
    // parameters the whole text must be a decimal number with at most the parameter's own unit, so
    // "nan", "inf" and "0x10" are refused although the C library's number parser accepts them.
    const Case cases[] = {
        // Choices: the label in any case, with or without its unit or spaces, the label's number, the position.
        { "speed", "15", 1.0f },
        { "speed", "15 IPS", 1.0f },
        { "speed", "15ips", 1.0f },
        { "speed", "15.0", 1.0f },
        { "speed", "7.5", 0.0f },
        { "speed", "1", 1.0f },
        { "speed", "0", 0.0f },
        { "formula", "hot", 1.0f },
        { "formula", "VINTAGE", 3.0f },
        { "formula", " modern ", 2.0f },
        { "formula", "2", 2.0f },
        { "formula", "3", 3.0f },
        { "formula", "0", 0.0f },
        // Switches: on/off, yes/no, true/false, 1/0.
        { "transport", "on", 1.0f },
        { "transport", "TRUE", 1.0f },
        { "transport", "1", 1.0f },
        { "transport", "yes", 1.0f },
        { "hiss", "off", 0.0f },
        { "hiss", "False", 0.0f },
        { "hiss", "0", 0.0f },
        { "hiss", "no", 0.0f },
        // Nothing named: the value stays (the one kNonDefaults set).
        { "speed", "9 ips", 0.0f },
        { "speed", "2", 0.0f },
        { "speed", "", 0.0f },
        { "formula", "Loud", 2.0f },
        { "formula", "4", 2.0f },
        { "formula", "-1", 2.0f },
        { "formula", "Classical", 2.0f },
        { "hiss", "maybe", 1.0f },
        { "hiss", "2", 1.0f },
        { "hiss", "0.7", 1.0f },
        { "trueStereo", "", 0.0f },
        { "input", "loud", kNonDefaults.at ("input") },
        { "input", "", kNonDefaults.at ("input") },
        { "input", "3,5", kNonDefaults.at ("input") },
        { "input", "3.5 ips", kNonDefaults.at ("input") },
        { "input", "nan", kNonDefaults.at ("input") },
        { "input", "inf", kNonDefaults.at ("input") },
        { "input", "e3", kNonDefaults.at ("input") },
        { "input", "-", kNonDefaults.at ("input") },
        { "input", "0x10", kNonDefaults.at ("input") },
        { "bias", "half", kNonDefaults.at ("bias") },
        { "bias", "0.5 dB", kNonDefaults.at ("bias") },
        { "wowFlutter", "none", kNonDefaults.at ("wowFlutter") },
        { "wowFlutter", "1.5xx", kNonDefaults.at ("wowFlutter") },
        { "recLevel", "6 dB!", kNonDefaults.at ("recLevel") },
    };
    // Set once before the loop. valueFor only parses, so no case changes the value that a later
    // one expects to find unchanged.
    setAll (processor, kNonDefaults);
    for (const auto& c : cases)
        EXPECT_NEAR (valueFor (c.id, c.text), c.expected, 1.0e-5f) << c.id << " from \"" << c.text << "\"";
}

TEST_F (ParameterLayoutTest, HostValuesSnapToTheGridAndClampIntoTheRange)
{
    struct Case
    {
        const char* id;
        float requested, held;
    };
    // Here the value is really stored and read back. 3.46 goes to the nearest tenth, 3.5; 99 stops
    // at the maximum; a choice goes to the nearest position, so 2.4 holds 2 and 2.6 holds 3.
    const Case cases[] = {
        { "input", 3.46f, 3.5f },       { "input", 99.0f, 24.0f },     { "output", -30.0f, -24.0f },
        { "recLevel", 17.96f, 18.0f },  { "bias", 0.123f, 0.12f },     { "bias", -5.0f, -1.0f },
        { "wowFlutter", 1.004f, 1.0f }, { "wowFlutter", -1.0f, 0.0f }, { "formula", 2.4f, 2.0f },
        { "formula", 2.6f, 3.0f },      { "speed", 0.3f, 0.0f },       { "hiss", 0.7f, 1.0f },
    };
    for (const auto& c : cases)
    {
        setPlain (processor, c.id, c.requested);
        EXPECT_NEAR (plain (processor, c.id), c.held, 1.0e-5f) << c.id << " set to " << c.requested;
    }
}
// A normalised value that is no number, as a host's VST3 layer hands it on unchecked, leaves each
// parameter at its last good value: what the host reads back, what the audio thread reads, its text
// and the next save. NaNs of either sign and with a payload (as a double narrowed to a float keeps its
// upper bits) included: the framework's choice parameter would turn some into an arbitrary choice.
TEST_F (ParameterLayoutTest, ValuesThatAreNoNumbersKeepTheLastGoodValue)
{
    // In single precision an exponent of all ones with a non-zero fraction is a NaN. The list
    // mixes both signs, several payloads, and two patterns with the quiet bit clear.
    std::uint32_t patterns[] = { 0x7fc00000u, 0xffc00000u, 0x7fc00001u, 0x7fffffffu, 0xffa00007u, 0x7f800001u };
    setAll (processor, kNonDefaults);
    const auto saved = saveState (processor);
    for (const auto& id : kParameterIds)
    {
        auto& p = parameter (processor, id);
        // Both views are kept: the normalised value the host reads, and the plain value in the
        // atomic that readParams loads.
        const float before = p.getValue();
        const float raw = processor.parameters.getRawParameterValue (id)->load();
        const auto text = p.getCurrentValueAsText();
        for (const auto bits : patterns)
        {
            float nan = 0.0f;
            // Copies the bits as they are; a numeric conversion of the integer would produce an
            // ordinary large number.
            std::memcpy (&nan, &bits, sizeof nan);
            ASSERT_TRUE (std::isnan (nan));
            p.setValueNotifyingHost (nan);
            // A stored NaN could not slip through this comparison, because a NaN is unequal to
            // everything, itself included.
            EXPECT_EQ (p.getValue(), before) << id << " sent NaN 0x" << std::hex << bits;
            EXPECT_EQ (processor.parameters.getRawParameterValue (id)->load(), raw) << id;
            EXPECT_EQ (p.getCurrentValueAsText(), text) << id;
            // Asking for the text of a NaN without setting it must also answer with the text of
            // the current value.
            EXPECT_EQ (p.getText (nan, 128), text) << id;
        }
    }
    // Compared once after all parameters have received all patterns, so a side effect on any other
    // saved value would show here as well.
    EXPECT_EQ (saveState (processor), saved);
    const auto params = processor.readParams();
    EXPECT_TRUE (std::isfinite (params.input) && std::isfinite (params.wowFlutter) && std::isfinite (params.output));
}

// A host may send a switch any normalised value. It holds exactly 0 or 1 from that moment, as the
// host, the audio thread and the next save all see it.
TEST_F (ParameterLayoutTest, SwitchesHoldExactlyOffOrOnWhateverTheHostSends)
{
    struct Case
    {
        float sent, held;
    };
    // The switch point is 0.5, and 0.5 itself is on: 0.4999 holds 0 and 0.5 holds 1.
    const Case cases[] = { { 0.0f, 0.0f }, { 0.2f, 0.0f },   { 0.37f, 0.0f }, { 0.4999f, 0.0f },
                           { 0.5f, 1.0f }, { 0.746f, 1.0f }, { 0.9f, 1.0f },  { 1.0f, 1.0f } };
    for (const char* id : { "transport", "hiss", "trueStereo" })
        for (const auto& c : cases)
        {
            auto& p = parameter (processor, id);
            p.setValueNotifyingHost (c.sent);
            // Exact equality on purpose: a switch that only displayed "On" while still holding
            // 0.746 must fail.
            EXPECT_EQ (p.getValue(), c.held) << id << " sent " << c.sent;
            EXPECT_EQ (plain (processor, id), c.held) << id << " sent " << c.sent;
            EXPECT_EQ (p.getCurrentValueAsText(), c.held == 1.0f ? "On" : "Off") << id << " sent " << c.sent;
        }
}
} // namespace
