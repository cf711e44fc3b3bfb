#include "plugin/SavedState.h"

#include "shared/Utf8.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

namespace saved_state
{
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

namespace
{
// The XML text of a block in the framework's binary wrapper: magic, stored length, text.
std::string_view storedText (const void* data, int sizeInBytes)
{
    const auto* bytes = static_cast<const char*> (data);
    const auto storedLength = static_cast<std::int32_t> (juce::ByteOrder::littleEndianInt (bytes + 4));
    return { bytes + 8, static_cast<std::size_t> (std::max (0, std::min (storedLength, sizeInBytes - 8))) };
}

// The framework decodes malformed UTF-8 loosely, and not the same way twice: a stored value of
// "\xcb" "2.0" restores as 0 but reads as 2 once written back, so the next save would no longer hold
// what the plug-in holds. Text that is not well-formed UTF-8 is as unusable as text that is not XML.
// The framework reads the text up to its first zero byte, and so is it checked.
bool storedTextIsPlainUtf8 (const void* data, int sizeInBytes)
{
    const auto whole = storedText (data, sizeInBytes);
    const auto text = whole.substr (0, whole.find ('\0'));
    if (text.empty() || ! tw::isWellFormedUtf8 (text))
        return false;

    // XML allows no control characters but tab and the line ends, and the framework writes any other
    // as a character reference. Raw ones have led its parser to read past the end of the text.
    for (const char ch : text)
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
// nothing but whitespace and markup after the root, at most `deepest` levels, at most
// `limits.attributesPerElement` attributes on an element, `limits.attributes` in all and
// `limits.elements` elements. Document types and character data sections, which our states never
// hold, are refused too.
struct XmlLimits
{
    int deepest, attributesPerElement, attributes, elements;
};

bool isPlainWellFormedXml (std::string_view xml, const XmlLimits& limits)
{
    int attributesInAll = 0, elements = 0;
    std::size_t i = 0;
    const auto atEnd = [&] { return i >= xml.size() || xml[i] == '\0'; };
    const auto at = [&] (std::string_view what) { return xml.substr (i, what.size()) == what; };
    const auto isSpace = [] (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const auto isNameStart = [] (char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
    };
    const auto isNameChar = [&] (char c) { return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; };
    const auto skipSpace = [&] {
        while (! atEnd() && isSpace (xml[i]))
            ++i;
    };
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
        while (! atEnd()
               && (std::isdigit (static_cast<unsigned char> (xml[i]))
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
        if (name.empty() || static_cast<int> (open.size()) >= limits.deepest || elements++ == limits.elements)
            return false;
        bool selfClosing = false;
        for (int attributes = 0;; ++attributes)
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
            if (i == before || attributes == limits.attributesPerElement || attributesInAll++ == limits.attributes
                || readName().empty())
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
                break; // a child element
        }
    }
}

bool storedTextIsPlainWellFormedXml (const void* data, int sizeInBytes)
{
    return isPlainWellFormedXml (storedText (data, sizeInBytes),
                                 { deepestState, kMostAttributesPerElement, kMostAttributes, kMostElements });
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

juce::ValueTree read (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || storedText (data, sizeInBytes).size() > kLargestStateText
        || ! storedTextIsPlainUtf8 (data, sizeInBytes) || ! storedTextIsPlainWellFormedXml (data, sizeInBytes)
        || storedTextHasInstructionBeforeText (data, sizeInBytes))
        return {};

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (rootType.toString()))
        return {};

    auto restored = juce::ValueTree::fromXml (*xml);
    if (! restored.isValid() || hasRepeatedProperties (restored) || namesAParameterTwice (restored))
        return {};

    for (auto child : restored)
        boundExponent (child);
    return restored;
}

// The framework reads "nan" as a number and would hand it to a parameter unclamped (a NaN passes every
// range check) and save it again; a value of a child no parameter connects to reads as 0, like any
// other text that is no number.
void replaceNonNumbers (juce::ValueTree& tree)
{
    for (auto child : tree)
        if (child.hasProperty (valueAttribute) && std::isnan (static_cast<float> (child.getProperty (valueAttribute))))
            child.setProperty (valueAttribute, 0.0, nullptr);
}
} // namespace saved_state
