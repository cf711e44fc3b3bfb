// Saved states far larger than any this plug-in writes: many attributes on one element, many
// attributes and elements in all, many bytes. The framework keeps an element's attributes and a tree's
// properties in lists it searches on every addition, so restoring (and every later save) cost time in
// the square of the attributes per element: 60,000 attributes in a 650 KB state took 9 s to restore
// here and 5 s to save, 100,000 took 26 s and 21 s. The reader refuses a block beyond its bounds
// (attributes per element and in all, elements, bytes of text) before the framework parses anything,
// and restores what fits within them, one step inside each bound. The time limits are generous (over
// a hundredfold what the bounded work costs in the release build, tenfold in the sanitizer build)
// and catch only a return of the quadratic cost, not a slowdown.
#include "PluginTestSupport.h"
#include "plugin/SavedState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

using namespace plugin_test;

namespace
{
constexpr double kQuadraticWouldTake = 1.0; // seconds; the refused and bounded cases take milliseconds

std::string state (const std::string& inside)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Varnelo>" + inside + "</Varnelo>";
}

// A parameter's element with `count` attributes in all: its "id" and "value", then distinctly named ones
// (a later version's, as far as this one knows).
std::string elementWithAttributes (const std::string& id, int count)
{
    std::string element = "<PARAM id=\"" + id + "\" value=\"3\"";
    for (int k = 2; k < count; ++k)
        element += " a" + std::to_string (k) + "=\"0\"";
    return element + "/>";
}

// `xml` padded with spaces after the root to exactly `size` bytes.
std::string paddedTo (std::string xml, std::size_t size)
{
    if (xml.size() < size)
        xml.append (size - xml.size(), ' ');
    return xml;
}

double secondsToRestore (TapewellProcessor& processor, const std::string& xml)
{
    const auto block = wrapXml (xml);
    const auto start = std::chrono::steady_clock::now();
    restoreState (processor, block);
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

double secondsToSave (TapewellProcessor& processor)
{
    const auto start = std::chrono::steady_clock::now();
    saveState (processor);
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// Elements of `perElement` attributes each, every name its own, `total` attributes in all; the first
// is the input parameter's.
std::string elementsWithAttributes (int total, int perElement)
{
    std::string inside = elementWithAttributes ("input", perElement);
    for (int e = 0, left = total - perElement; left > 0; ++e, left -= perElement)
    {
        inside += "<e" + std::to_string (e);
        for (int k = 0; k < std::min (left, perElement); ++k)
            inside += " n" + std::to_string (e) + "_" + std::to_string (k) + "=\"0\"";
        inside += "/>";
    }
    return inside;
}

// `count` empty elements of distinct names.
std::string distinctElements (int count)
{
    std::string elements;
    for (int e = 0; e < count; ++e)
        elements += "<t" + std::to_string (e) + "/>";
    return elements;
}

// The largest state the reader accepts that costs the framework most: the most attributes allowed,
// each element at its most, the most elements, every name its own, padded to the size bound.
std::string largestAcceptedState()
{
    using namespace saved_state;
    const int withAttributes = kMostAttributes / kMostAttributesPerElement;
    return paddedTo (state (elementsWithAttributes (kMostAttributes, kMostAttributesPerElement)
                            + distinctElements (kMostElements - 1 - withAttributes)),
                     kLargestStateText);
}
} // namespace

TEST (StateSize, OneStepInsideEachBoundIsRestoredOneStepPastItChangesNothing)
{
    using saved_state::kLargestStateText;
    using saved_state::kMostAttributes;
    using saved_state::kMostAttributesPerElement;
    using saved_state::kMostElements;
    struct Case
    {
        const char* name;
        std::string xml;
        bool accepted;
    };
    const std::string one = elementWithAttributes ("input", 2);
    const Case cases[] = {
        { "the most attributes on a parameter", state (elementWithAttributes ("input", kMostAttributesPerElement)), true },
        { "one attribute more", state (elementWithAttributes ("input", kMostAttributesPerElement + 1)), false },
        { "the most attributes on another element",
          state (one + "<NOTE>" + elementWithAttributes ("x", kMostAttributesPerElement) + "</NOTE>"), true },
        { "one more there",
          state (one + "<NOTE>" + elementWithAttributes ("x", kMostAttributesPerElement + 1) + "</NOTE>"), false },
        { "the most attributes in all", state (elementsWithAttributes (kMostAttributes, kMostAttributesPerElement)),
          true },
        { "one attribute more in all", state (elementsWithAttributes (kMostAttributes + 1, kMostAttributesPerElement)),
          false },
        { "the most elements", state (one + distinctElements (kMostElements - 2)), true },
        { "one element more", state (one + distinctElements (kMostElements - 1)), false },
        { "the largest text", paddedTo (state (one), kLargestStateText), true },
        { "one byte more", paddedTo (state (one), kLargestStateText + 1), false },
        { "100,000 attributes", state (elementWithAttributes ("input", 100000)), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TapewellProcessor processor;
        setAll (processor, kNonDefaults);
        auto expected = plainValues (processor);
        if (c.accepted)
            expected["input"] = 3.0f;
        restoreState (processor, wrapXml (c.xml));
        EXPECT_EQ (plainValues (processor), expected);
    }
}

TEST (StateSize, TheLargestAcceptedStateRestoresAndSavesQuickly)
{
    const auto xml = largestAcceptedState();
    ASSERT_EQ (xml.size(), saved_state::kLargestStateText);

    TapewellProcessor processor;
    const double restore = secondsToRestore (processor, xml);
    EXPECT_EQ (plain (processor, "input"), 3.0f) << "the state was not accepted";
    const double save = secondsToSave (processor);
    EXPECT_LT (restore, kQuadraticWouldTake);
    EXPECT_LT (save, kQuadraticWouldTake);
    std::printf ("largest accepted state (%zu bytes): restored in %.1f ms, saved in %.1f ms\n", xml.size(),
                 1000.0 * restore, 1000.0 * save);
}

// Beyond the size bound, and within it but beyond the attributes per element.
TEST (StateSize, ManyAttributesAreRefusedQuickly)
{
    for (const int count : { 100000, 20000 })
    {
        const auto xml = state (elementWithAttributes ("input", count));
        TapewellProcessor processor;
        setAll (processor, kNonDefaults);
        const double restore = secondsToRestore (processor, xml);
        EXPECT_EQ (plain (processor, "input"), kNonDefaults.at ("input"));
        EXPECT_LT (restore, kQuadraticWouldTake);
        std::printf ("%d attributes on one element (%zu bytes): refused in %.2f ms\n", count, xml.size(),
                     1000.0 * restore);
    }
}
