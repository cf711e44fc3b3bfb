// varnelo-panel-layout: the panel's layout tables (Source/gui/PanelLayout.h) as JSON, for the artwork
// scripts, which must not read C++. Without arguments it prints the JSON; with --check FILE it compares
// FILE with what it would print and fails, naming the first line that differs, when they disagree.
#include "gui/PanelLayout.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{
namespace panel = twgui::panel;

// Only quotes and backslashes are escaped, so 5" becomes "5\"". The text must be non-null and free
// of control characters, which JSON does not allow raw inside a string.
std::string quoted (const char* text)
{
    std::string out = "\"";
    for (const char* c = text; *c != '\0'; ++c)
    {
        if (*c == '"' || *c == '\\')
            out += '\\';
        out += *c;
    }
    return out + "\"";
}

// The shortest text that reads back as the same float: 14.5 stays 14.5, 16 is written 16.
std::string number (float value)
{
    char text[32];
    // std::to_chars ignores the locale, so the decimal mark is a point on every machine. It writes
    // no terminating zero, which is why the string is built from the end pointer.
    const auto result = std::to_chars (text, text + sizeof (text), value);
    return std::string (text, result.ptr);
}

std::string box (panel::Box b)
{
    return "[" + std::to_string (b.x) + ", " + std::to_string (b.y) + ", " + std::to_string (b.w) + ", "
           + std::to_string (b.h) + "]";
}

std::string colour (std::uint32_t argb)
{
    char text[16];
    // Eight digits with leading zeros kept and alpha first: 0x00ff8000 is written "#00ff8000". CSS
    // puts alpha last, so a reader has to reorder the digits for it.
    std::snprintf (text, sizeof (text), "#%08x", static_cast<unsigned> (argb));
    return quoted (text);
}

const char* alignName (panel::TextAlign align)
{
    // There is no default case, so a compiler can warn when an enumerator is added. The centred
    // case leaves the switch for the final return, which also covers a value outside the
    // enumeration.
    switch (align)
    {
        case panel::TextAlign::centredLeft: return "centredLeft";
        case panel::TextAlign::centredRight: return "centredRight";
        case panel::TextAlign::centred: break;
    }
    return "centred";
}

// One JSON array of rows, each written by `row`, one row a line.
template <typename Table, typename Row>
void array (std::ostream& out, const char* name, const Table& table, Row row, bool last = false)
{
    out << "  " << quoted (name) << ": [\n";
    // JSON allows no comma after the last row, so a row gets one only while another follows. An
    // empty table writes just the brackets.
    for (std::size_t i = 0; i < table.size(); ++i)
        out << "    " << row (table[i]) << (i + 1 < table.size() ? ",\n" : "\n");
    // `last` does the same for the array itself: exactly the final array of the object must pass
    // true.
    out << "  ]" << (last ? "\n" : ",\n");
}

// Key order, spacing and line breaks all count here, because check() compares the text byte by
// byte. A change to any of them makes a stored file fail until it is written again.
std::string layoutJson()
{
    std::ostringstream out;
    out << "{\n";
    out << "  \"panel\": {\"width\": " << panel::width << ", \"height\": " << panel::height << "},\n";
    array (out, "colours", panel::kColours, [] (const panel::NamedColour& c) {
        return "{\"name\": " + quoted (c.name) + ", \"argb\": " + colour (c.argb) + "}";
    });
    array (out, "areas", panel::kAreas, [] (const panel::NamedBox& a) {
        return "{\"name\": " + quoted (a.name) + ", \"bounds\": " + box (a.box) + "}";
    });
    array (out, "knobs", panel::kKnobs, [] (const panel::Knob& k) {
        return "{\"parameter\": " + quoted (tw::idOf (k.parameter))
               + ", \"style\": " + quoted (k.style == panel::KnobStyle::big ? "big" : "small")
               + ", \"bounds\": " + box (k.bounds) + ", \"tooltip\": " + quoted (k.tooltip) + "}";
    });
    // These rows are plain strings, not objects, so the scale becomes a flat array of labels.
    array (out, "bigKnobScale", panel::kBigKnobScale, [] (const char* label) { return quoted (label); });
    array (out, "switches", panel::kSwitches, [] (const panel::Switch& s) {
        return "{\"parameter\": " + quoted (tw::idOf (s.parameter))
               + ", \"horizontal\": " + (s.horizontal ? "true" : "false") + ", \"bounds\": " + box (s.bounds)
               + ", \"tooltip\": " + quoted (s.tooltip) + "}";
    });
    array (out, "lampButtons", panel::kLampButtons, [] (const panel::LampButton& b) {
        // The lamp is an index into kColours and must lie within it. The colour's name is written
        // instead, so readers do not depend on the order of that table.
        return "{\"text\": " + quoted (b.text) + ", \"lamp\": " + quoted (panel::kColours[b.lamp].name)
               + ", \"parameter\": " + quoted (tw::idOf (b.parameter)) + ", \"choice\": " + std::to_string (b.choice)
               + ", \"bounds\": " + box (b.bounds) + ", \"tooltip\": " + quoted (b.tooltip) + "}";
    });
    array (out, "lamps", panel::kLamps, [] (const panel::Lamp& l) {
        return "{\"name\": " + quoted (l.name) + ", \"bounds\": " + box (l.bounds)
               + ", \"tooltip\": " + quoted (l.tooltip) + "}";
    });
    array (out, "legends", panel::kLegends, [] (const panel::Legend& l) {
        // Legend and bracket positions go through number(), which keeps fractions in their
        // shortest form.
        return "{\"text\": " + quoted (l.text) + ", \"rect\": [" + number (l.x) + ", " + number (l.y) + ", "
               + number (l.w) + ", " + number (l.h) + "], \"height\": " + number (l.height)
               + ", \"bold\": " + (l.bold ? "true" : "false") + ", \"dim\": " + (l.dim ? "true" : "false")
               + ", \"align\": " + quoted (alignName (l.align)) + "}";
    });
    // The last array of the object: a table added after it has to take over the `true` below, or
    // the JSON gets a missing or an extra comma.
    array (
        out, "brackets", panel::kBrackets,
        [] (const panel::Bracket& b) {
            return "{\"caption\": " + quoted (b.caption) + ", \"x1\": " + number (b.x1) + ", \"x2\": " + number (b.x2)
                   + ", \"y\": " + number (b.y) + "}";
        },
        true);
    out << "}\n";
    return out.str();
}

int check (const std::string& path, const std::string& expected)
{
    // Binary mode keeps the line ends as stored, so on Windows a file with CRLF does not pass for
    // one with LF.
    std::ifstream file (path, std::ios::binary);
    if (! file)
    {
        std::cerr << "varnelo-panel-layout: cannot read " << path << "\n";
        return 1;
    }
    std::stringstream committed;
    committed << file.rdbuf();
    if (committed.str() == expected)
        return 0;

    std::istringstream a (committed.str()), b (expected);
    std::string lineA, lineB;
    int line = 1;
    for (;; ++line)
    {
        const bool moreA = static_cast<bool> (std::getline (a, lineA));
        const bool moreB = static_cast<bool> (std::getline (b, lineB));
        // Stopping as soon as either side runs out guarantees that the loop ends. If only the
        // final newline differs, all lines match and both sides are shown as "(end of file)".
        if (! moreA || ! moreB || lineA != lineB)
        {
            std::cerr << path << ":" << line << ": differs from the editor's layout tables\n"
                      << "  file:   " << (moreA ? lineA : "(end of file)") << "\n"
                      << "  tables: " << (moreB ? lineB : "(end of file)") << "\n";
            break;
        }
    }
    std::cerr << "Refresh it from the tables with:\n"
              << "  cmake --build build --target varnelo-panel-layout && "
                 "build/tools/varnelo-panel-layout > art/panel-layout.json\n";
    return 1;
}
} // namespace

int main (int argc, char* argv[])
{
    const std::string json = layoutJson();
    if (argc == 3 && std::string (argv[1]) == "--check")
        return check (argv[2], json);
    // Anything but no arguments or exactly "--check FILE" is a usage fault with exit code 2, which
    // keeps it apart from the 1 of a file that differs or cannot be read.
    if (argc != 1)
    {
        std::cerr << "Usage: varnelo-panel-layout [--check FILE]\n"
                     "Prints the editor's panel layout as JSON; with --check, fails when FILE differs from it.\n";
        return 2;
    }
    std::cout << json;
    return std::cout.good() ? 0 : 1;
}
