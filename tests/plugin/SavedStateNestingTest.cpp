// A saved state nested deep enough to exhaust the stack of a parser that recurses per level is refused
// before it is parsed, however the depth is dressed up: behind comments, processing instructions or
// quoted values that look like closing tags. States of ordinary shape stay accepted, odd markup and all.
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace plugin_test;

namespace
{
// Number of times a fragment that opens one level is repeated, so a parser that calls itself per
// element would need 200,000 nested calls.
constexpr int kDeep = 200000;

std::string repeated (const std::string& text, int times)
{
    // The reserve makes room for the whole result at once; a six-byte fragment repeated kDeep
    // times is already 1.2 MB.
    std::string result;
    result.reserve (text.size() * static_cast<std::size_t> (times));
    for (int k = 0; k < times; ++k)
        result += text;
    return result;
}

std::string state (const std::string& inside)
{
    // The inner text goes in unescaped and unchecked, so a case may leave its elements open or
    // hide closing tags in odd places.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Varnelo>" + inside + "</Varnelo>";
}

TEST (StateNesting, DeepTreesAreRefusedHoweverTheyAreDressed)
{
    struct Case
    {
        const char* name;
        std::string xml;
    };
    // Only the first case closes its deep elements; the next seven leave them open. The last two
    // are shallow: a document type and character data are refused for the kind of markup, not for
    // depth.
    const Case cases[] = {
        { "plain elements", state (repeated ("<a>", kDeep) + repeated ("</a>", kDeep)) },
        { "parameters in parameters", state (repeated ("<PARAM id=\"input\" value=\"3\">", kDeep)) },
        { "closing tags inside comments", state (repeated ("<a><!-- </a> -->", kDeep)) },
        { "closing tags inside processing instructions", state (repeated ("<a><?p </a> ?>", kDeep)) },
        { "closing tags inside quoted values", state (repeated ("<a x=\"</a>\" y='/>'>", kDeep)) },
        { "a quote inside a comment inside the tag", state (repeated ("<a <!-- \" -->>", kDeep) + "\"") },
        { "a self-closing sibling on every level", state (repeated ("<a><b/>", kDeep)) },
        { "spaces and a value around the equals sign", state (repeated ("<a x = '>' >", kDeep)) },
        { "a document type", "<!DOCTYPE Varnelo [ <!ENTITY e \"1\"> ]>" + state ("<PARAM id=\"input\" value=\"3\"/>") },
        { "character data", state ("<PARAM id=\"input\" value=\"3\"><![CDATA[ </PARAM> ]]></PARAM>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TapewellProcessor processor;
        setAll (processor, kNonDefaults);
        // Taken after setAll, so falling back to defaults would show up as a change just as an
        // applied value would.
        const auto before = plainValues (processor);
        restoreState (processor, wrapXml (c.xml));
        EXPECT_EQ (plainValues (processor), before);
    }
}

TEST (StateNesting, OrdinaryStatesWithOddMarkupAreStillRead)
{
    struct Case
    {
        const char* name;
        std::string xml;
    };
    // Each case puts -6 on a PARAM directly under the root. In the last one the fourteen nested
    // elements are closed again before it, so depth must be counted down as well as up.
    const Case cases[] = {
        { "a comment and a processing instruction",
          state ("<!-- saved by hand --><?note x?><PARAM id=\"input\" value=\"-6\"/>") },
        { "tag-like text in values", state ("<PARAM id=\"input\" value=\"-6\" note=\"</Varnelo><a><a>\"/>") },
        { "a little nesting inside a parameter", state ("<PARAM id=\"input\" value=\"-6\"><x><y><z/></y></x></PARAM>") },
        { "sixteen levels", state (repeated ("<a>", 14) + repeated ("</a>", 14) + "<PARAM id=\"input\" value=\"-6\"/>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TapewellProcessor processor;
        setAll (processor, kNonDefaults);
        restoreState (processor, wrapXml (c.xml));
        EXPECT_FLOAT_EQ (plain (processor, "input"), -6.0f);
        EXPECT_FLOAT_EQ (plain (processor, "output"), kNonDefaults.at ("output")); // not named: kept
    }
}
} // namespace
