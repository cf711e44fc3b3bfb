#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "SwitchParameter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace
{
// The tree's type, and the root element name of every saved state.
const juce::Identifier stateIdentifier { "Varnelo" };

// Child elements and their attributes, as the parameter tree writes them.
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idAttribute { "id" };
const juce::Identifier valueAttribute { "value" };

// Hosts and the editor's text boxes hand over whatever the user typed: the number is read from the
// characters that can belong to it, so "1e3" keeps 13 (no exponents) and a word reads as 0.
float numberFromText (const juce::String& text, const char* allowedCharacters)
{
    return text.retainCharacters (allowedCharacters).getFloatValue();
}

juce::String decibelText (float value, int) { return TapewellProcessor::signedText (value, 1, " dB"); }
float decibelValue (const juce::String& text) { return numberFromText (text, "+-.0123456789"); }

juce::String biasText (float value, int) { return TapewellProcessor::signedText (value, 2, {}); }
float biasValue (const juce::String& text) { return numberFromText (text, "+-.0123456789"); }

juce::String wowText (float value, int) { return juce::String (value, 2) + "x"; }
float wowValue (const juce::String& text) { return numberFromText (text, ".0123456789"); }

// A continuous parameter of the table: linear range on its grid, with its own texts.
std::unique_ptr<juce::AudioParameterFloat> continuous (const tw::ParameterInfo& info,
                                                       juce::AudioParameterFloatAttributes attributes)
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { info.id, 1 }, info.name,
        juce::NormalisableRange<float> (info.minimum, info.maximum, info.step, 1.0f), info.defaultValue,
        attributes.withLabel (info.unit));
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const tw::ParameterInfo& info)
{
    using Attributes = juce::AudioParameterFloatAttributes;
    switch (info.kind)
    {
        case tw::ParameterKind::decibels:
            return continuous (info, Attributes().withStringFromValueFunction (decibelText).withValueFromStringFunction (decibelValue));
        case tw::ParameterKind::bias:
            return continuous (info, Attributes().withStringFromValueFunction (biasText).withValueFromStringFunction (biasValue));
        case tw::ParameterKind::wowFlutter:
            return continuous (info, Attributes().withStringFromValueFunction (wowText).withValueFromStringFunction (wowValue));
        case tw::ParameterKind::choice:
        {
            juce::StringArray choices;
            for (int i = 0; i < info.numChoices(); ++i)
                choices.add (info.choices[static_cast<std::size_t> (i)]);
            return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { info.id, 1 }, info.name, choices,
                                                                 tw::nearestIndex (info.defaultValue));
        }
        case tw::ParameterKind::toggle:
            return std::make_unique<SwitchParameter> (juce::ParameterID { info.id, 1 }, info.name, tw::isOn (info.defaultValue));
    }
    return nullptr;
}

// Hosts have prepared plug-ins with a rate of 0 or with an uninitialised value. Such a rate keeps the
// one the engine runs at (48 kHz before any preparation), so audio goes on and the latency the host
// is told stays true. Rates above 1.536 MHz (eight times 192 kHz, beyond any converter) are held
// there, which keeps the delay lines' size and the latency in range.
double usableSampleRate (double requested, double current) noexcept
{
    constexpr double highestRate = 1536000.0;
    if (! (requested > 0.0) || ! std::isfinite (requested))
        return current;
    return std::min (requested, highestRate);
}

// The XML text of a block in the framework's binary wrapper: magic, stored length, text.
std::string_view storedText (const void* data, int sizeInBytes)
{
    const auto* bytes = static_cast<const char*> (data);
    const auto storedLength = static_cast<std::int32_t> (juce::ByteOrder::littleEndianInt (bytes + 4));
    return { bytes + 8, static_cast<std::size_t> (std::max (0, std::min (storedLength, sizeInBytes - 8))) };
}

// The framework decodes malformed UTF-8 loosely, and not the same way twice: a stored value of
// "\xcb" "2.0" restores as 0 but reads as 2 once written back, so the next save would no longer hold
// what the plug-in holds. Text that is not valid UTF-8 is as unusable as text that is not XML.
bool storedTextIsPlainUtf8 (const void* data, int sizeInBytes)
{
    const auto text = storedText (data, sizeInBytes);
    if (text.empty() || ! juce::CharPointer_UTF8::isValidString (text.data(), static_cast<int> (text.size())))
        return false;

    // XML allows no control characters but tab and the line ends, and the framework writes any other
    // as a character reference. Raw ones have led its parser to read past the end of the text.
    for (const char ch : text.substr (0, text.find ('\0')))
    {
        const auto c = static_cast<unsigned char> (ch);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
    }
    return true;
}

// Well-formed XML names an attribute once per element, and "base64:value" and "value" both become
// the property "value". The framework keeps such repeats, connects a child by the first "id" and
// writes the last one back, so a saved state would name another parameter than the one restored.
bool hasRepeatedProperties (const juce::ValueTree& tree)
{
    std::vector<juce::String> names;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.push_back (tree.getPropertyName (i).toString());
    std::sort (names.begin(), names.end());
    if (std::adjacent_find (names.begin(), names.end()) != names.end())
        return true;

    for (const auto& child : tree)
        if (hasRepeatedProperties (child))
            return true;
    return false;
}

// The framework's XML parser, its conversion to a tree and the checks above recurse once per element
// level, so a block nested a few hundred thousand levels deep (a corrupted or crafted project)
// exhausts the stack. A state of ours is two levels deep; a deeper one is none of ours.
constexpr int deepestState = 16;

// The framework's XML parser never returns from a processing instruction followed by text inside an
// element ("<Varnelo><?x?>text"): it skips the instruction (and any whitespace, comments and further
// instructions), finds text, steps back before the instruction to read the text from there, and
// starts over, adding an empty text element each time until memory runs out. Our states have one
// instruction, the declaration, and an element follows it.
bool storedTextHasInstructionBeforeText (const void* data, int sizeInBytes)
{
    const auto text = storedText (data, sizeInBytes);
    const auto skipPast = [&text] (std::size_t from, std::string_view end) {
        const auto found = text.find (end, from);
        return found == std::string_view::npos ? text.size() : found + end.size();
    };

    for (auto i = text.find ("<?"); i != std::string_view::npos; i = text.find ("<?", i))
    {
        i = skipPast (i + 2, "?>");
        for (;;)
        {
            i = std::min (text.find_first_not_of (" \t\n\r\v\f", i), text.size());
            if (text.substr (i, 4) == "<!--")
                i = skipPast (i + 4, "-->");
            else if (text.substr (i, 2) == "<?")
                i = skipPast (i + 2, "?>");
            else
                break;
        }
        if (i < text.size() && text[i] != '<' && text[i] != '\0')
            return true;
    }
    return false;
}

// The framework's XML parser trusts its input: on some malformed documents (an attribute value
// without quotes, attributes without space between them) it steps past the end of the text and
// reads memory that is not its own. Only text that is well-formed in the plain form the framework
// writes reaches it: an optional declaration, comments and processing instructions between
// elements, elements with quoted attributes and the five named or numeric character references,
// nothing but whitespace and markup after the root, at most `deepest` levels. Document types and
// character data sections, which our states never hold, are refused too.
bool isPlainWellFormedXml (std::string_view xml, int deepest)
{
    std::size_t i = 0;
    const auto atEnd = [&] { return i >= xml.size() || xml[i] == '\0'; };
    const auto at = [&] (std::string_view what) { return xml.substr (i, what.size()) == what; };
    const auto isSpace = [] (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const auto isNameStart = [] (char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
    };
    const auto isNameChar = [&] (char c) { return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; };
    const auto skipSpace = [&] { while (! atEnd() && isSpace (xml[i])) ++i; };
    const auto readName = [&] {
        const auto start = i;
        if (atEnd() || ! isNameStart (xml[i]))
            return std::string_view();
        while (! atEnd() && isNameChar (xml[i]))
            ++i;
        return xml.substr (start, i - start);
    };
    const auto skipPast = [&] (std::string_view end) {
        const auto found = xml.find (end, i);
        if (found == std::string_view::npos)
            return false;
        i = found + end.size();
        return true;
    };
    // A reference after '&': a named one of the five, or a number of at most eight digits.
    const auto readReference = [&] {
        ++i;
        for (const std::string_view name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
            if (at (name))
            {
                i += name.size();
                return true;
            }
        if (! at ("#"))
            return false;
        ++i;
        const bool hex = at ("x");
        if (hex)
            ++i;
        std::size_t digits = 0;
        while (! atEnd() && (std::isdigit (static_cast<unsigned char> (xml[i]))
                             || (hex && std::isxdigit (static_cast<unsigned char> (xml[i])))))
            ++i, ++digits;
        if (digits == 0 || digits > 8 || ! at (";"))
            return false;
        ++i;
        return true;
    };
    // Whitespace, comments and processing instructions, as between elements.
    const auto skipMisc = [&] {
        for (;;)
        {
            skipSpace();
            if (at ("<!--"))
            {
                if (! skipPast ("-->"))
                    return false;
            }
            else if (at ("<?"))
            {
                if (! skipPast ("?>"))
                    return false;
            }
            else
                return true;
        }
    };

    std::vector<std::string_view> open;
    if (! skipMisc() || ! at ("<"))
        return false;
    for (;;)
    {
        // An element's opening tag; i is at its '<'.
        ++i;
        const auto name = readName();
        if (name.empty() || static_cast<int> (open.size()) >= deepest)
            return false;
        bool selfClosing = false;
        for (;;)
        {
            const auto before = i;
            skipSpace();
            if (at ("/>"))
            {
                i += 2;
                selfClosing = true;
                break;
            }
            if (at (">"))
            {
                ++i;
                break;
            }
            if (i == before || readName().empty())
                return false;
            skipSpace();
            if (! at ("="))
                return false;
            ++i;
            skipSpace();
            if (atEnd() || (xml[i] != '"' && xml[i] != '\''))
                return false;
            const char quote = xml[i++];
            while (! atEnd() && xml[i] != quote)
            {
                if (xml[i] == '&')
                {
                    if (! readReference())
                        return false;
                }
                else
                    ++i;
            }
            if (atEnd())
                return false;
            ++i;
        }
        if (! selfClosing)
            open.push_back (name);

        // Content up to the next child's opening tag, or closing tags until the root closes.
        for (;;)
        {
            if (open.empty())
            {
                // The root has closed: only whitespace, comments and instructions may follow.
                return skipMisc() && atEnd();
            }
            if (atEnd())
                return false;
            if (xml[i] == '&')
            {
                if (! readReference())
                    return false;
            }
            else if (xml[i] != '<')
                ++i;
            else if (at ("<!--"))
            {
                if (! skipPast ("-->"))
                    return false;
            }
            else if (at ("<?"))
            {
                if (! skipPast ("?>"))
                    return false;
            }
            else if (at ("</"))
            {
                i += 2;
                if (readName() != open.back())
                    return false;
                skipSpace();
                if (! at (">"))
                    return false;
                ++i;
                open.pop_back();
            }
            else if (at ("<!"))
                return false;
            else
                break;   // a child element
        }
    }
}

bool storedTextIsPlainWellFormedXml (const void* data, int sizeInBytes)
{
    return isPlainWellFormedXml (storedText (data, sizeInBytes), deepestState);
}

// The framework reads a number's exponent into an int without bound, so "1e3899999237060547"
// overflows it (undefined behaviour, and a meaningless value). An exponent of five digits or more
// makes any number infinite or zero; it is replaced by a value that clamps the same way.
void boundExponent (juce::ValueTree& child)
{
    const auto text = child.getProperty (valueAttribute).toString().trimStart().toStdString();
    std::size_t i = (! text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    const bool negative = i == 1 && text[0] == '-';
    const auto mantissaStart = i;
    bool nonZero = false;
    for (; i < text.size() && (std::isdigit (static_cast<unsigned char> (text[i])) || text[i] == '.'); ++i)
        nonZero = nonZero || (text[i] >= '1' && text[i] <= '9');
    if (i == mantissaStart || i >= text.size() || (text[i] != 'e' && text[i] != 'E'))
        return;

    ++i;
    const bool negativeExponent = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    while (i < text.size() && text[i] == '0')
        ++i;
    std::size_t digits = 0;
    while (i + digits < text.size() && std::isdigit (static_cast<unsigned char> (text[i + digits])))
        ++digits;
    if (digits < 5)
        return;

    const double bounded = (negativeExponent || ! nonZero) ? 0.0 : (negative ? -1.0e300 : 1.0e300);
    child.setProperty (valueAttribute, bounded, nullptr);
}

// The framework reads some names and texts loosely (overlong UTF-8 sequences, malformed character
// references) into a tree that it then writes in a form it reads differently, so the next save would
// not restore what the plug-in holds. A tree that does not survive its own writing is none of ours.
bool survivesWriting (const juce::ValueTree& tree)
{
    const auto xml = tree.createXml();
    if (xml == nullptr)
        return false;
    const auto reread = juce::parseXML (xml->toString (juce::XmlElement::TextFormat().singleLine()));
    return reread != nullptr && juce::ValueTree::fromXml (*reread).isEquivalentTo (tree);
}

// Any child element, whatever its type, connects to the parameter its "id" names.
bool namesParameter (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
        if (child.getProperty (idAttribute).toString() == id)
            return true;
    return false;
}

// Two children naming the same parameter: the framework connects the parameter to the first and
// writes both back, so what a later save holds would depend on which one the next restore reads.
// A state of ours names each parameter once.
bool namesAParameterTwice (const juce::ValueTree& tree)
{
    std::vector<juce::String> ids;
    for (const auto& child : tree)
        if (child.hasProperty (idAttribute))
            ids.push_back (child.getProperty (idAttribute).toString());
    std::sort (ids.begin(), ids.end());
    return std::adjacent_find (ids.begin(), ids.end()) != ids.end();
}
} // namespace

TapewellProcessor::TapewellProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, stateIdentifier, createLayout())
{
    for (std::size_t i = 0; i < tw::kNumParameters; ++i)
        rawValues[i] = parameters.getRawParameterValue (tw::kParameters[i].id);
}

TapewellProcessor::~TapewellProcessor() = default;

// Grid values such as -1 + 100 * 0.01 land a few single-precision units off zero; shown with a
// sign they would read "-0.00".
juce::String TapewellProcessor::signedText (float value, int decimals, const juce::String& suffix)
{
    const float threshold = 0.5f * std::pow (10.0f, static_cast<float> (-decimals));
    if (std::abs (value) < threshold)
        value = 0.0f;

    const juce::String number (value, decimals);
    return (value > 0.0f ? "+" : "") + number + suffix;
}

juce::AudioProcessorValueTreeState::ParameterLayout TapewellProcessor::createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& info : tw::kParameters)
        layout.add (makeParameter (info));

    return layout;
}

tw::TapeParams TapewellProcessor::readParams() const noexcept
{
    tw::ParameterValues values;
    for (std::size_t i = 0; i < tw::kNumParameters; ++i)
        values[i] = rawValues[i]->load (std::memory_order_relaxed);
    return tw::toTapeParams (values);
}

const juce::String TapewellProcessor::getName() const { return JucePlugin_Name; }

void TapewellProcessor::prepareToPlay (double sampleRate, int)
{
    engine.prepare (usableSampleRate (sampleRate, engine.sampleRate));
    engine.params = readParams();
    engine.reset();  // gains start at their targets: no ramp when playback starts
    bypass.prepare (engine.sampleRate);
    setLatencySamples (bypass.latencySamples());
}

void TapewellProcessor::releaseResources() {}

void TapewellProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    render (buffer, false);
}

void TapewellProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    render (buffer, true);
}

void TapewellProcessor::render (juce::AudioBuffer<float>& buffer, bool bypassed) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int outputChannels = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());
    for (int channel = getTotalNumInputChannels(); channel < outputChannels; ++channel)
        buffer.clear (channel, 0, numSamples);

    engine.params = readParams();
    bypass.process (engine, buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples, bypassed);

    recordLevel.store (engine.lastRecordRms, std::memory_order_relaxed);
    outputLevel.store (engine.lastOutputRms, std::memory_order_relaxed);

    const float peak = engine.lastPeak;
    float stored = outputPeak.load();
    while (peak > stored && ! outputPeak.compare_exchange_weak (stored, peak))
    {
    }

    blockCounter.fetch_add (1);
}

double TapewellProcessor::getTailLengthSeconds() const { return 0.0; }
bool TapewellProcessor::acceptsMidi() const { return false; }
bool TapewellProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* TapewellProcessor::createEditor() { return new TapewellEditor (*this); }
bool TapewellProcessor::hasEditor() const { return true; }

int TapewellProcessor::getNumPrograms() { return 1; }
int TapewellProcessor::getCurrentProgram() { return 0; }
void TapewellProcessor::setCurrentProgram (int) {}
const juce::String TapewellProcessor::getProgramName (int) { return {}; }
void TapewellProcessor::changeProgramName (int, const juce::String&) {}

void TapewellProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    const auto state = parameters.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destination);
}

void TapewellProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || ! storedTextIsPlainUtf8 (data, sizeInBytes)
        || ! storedTextIsPlainWellFormedXml (data, sizeInBytes) || storedTextHasInstructionBeforeText (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateIdentifier.toString()))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);
    if (! restored.isValid() || hasRepeatedProperties (restored) || namesAParameterTwice (restored))
        return;

    // The framework reads "nan" as a number and would hand it to the parameter unclamped (a NaN
    // passes every range check); like any other text that is no number it reads as 0.
    for (auto child : restored)
        boundExponent (child);
    for (auto child : restored)
        if (child.hasProperty (valueAttribute) && std::isnan (static_cast<float> (child.getProperty (valueAttribute))))
            child.setProperty (valueAttribute, 0.0, nullptr);

    // The framework writes a parameter's value into the tree only when the restore changed it, so a
    // stored value off the grid would be saved again as it came whenever it snaps to the value the
    // parameter already had. Each connected child is given the value the parameter will hold, in the
    // framework's own form, so that the next save holds exactly what the plug-in holds.
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            auto child = restored.getChildWithProperty (idAttribute, ranged->paramID);
            if (child.hasProperty (valueAttribute))
            {
                const auto stored = static_cast<float> (child.getProperty (valueAttribute));
                child.setProperty (valueAttribute, static_cast<double> (ranged->convertFrom0to1 (ranged->convertTo0to1 (stored))), nullptr);
            }
        }

    // A parameter that the restored data does not mention keeps its current value. The framework
    // would append an empty child for it and thereby reset the parameter to its default, so the
    // child is appended here with the current value, in the order the framework appends (by ID).
    juce::StringArray missing;
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (! namesParameter (restored, ranged->paramID))
                missing.add (ranged->paramID);
    missing.sort (false);

    for (const auto& id : missing)
    {
        juce::ValueTree child (paramType);
        child.setProperty (idAttribute, id, nullptr);
        child.setProperty (valueAttribute, parameters.getRawParameterValue (id)->load(), nullptr);
        restored.appendChild (child, nullptr);
    }

    if (! survivesWriting (restored))
        return;

    parameters.replaceState (restored);
}

bool TapewellProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainOutput = layouts.getMainOutputChannelSet();
    if (mainOutput != juce::AudioChannelSet::mono() && mainOutput != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == mainOutput;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TapewellProcessor();
}
