// The LV2 port contract: a host or a saved session may refer to a port by its index, so the index of
// every port (by symbol), its direction and its type are on record in tests/lv2/ports.txt, one section
// per lv2:minorVersion, the newest last. The built bundle must have exactly the ports of the newest
// section, and that section must be its minor version; between sections the LV2 rules hold: no port
// goes away or changes its direction or type (that needs a new URI), and a port that arrives is
// lv2:connectionOptional. A changed index therefore fails until a new section and a new minor version
// come together. The rules are tried on small made-up histories first, then on the file and the bundle.
#include "Lv2TestHost.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace lv2test;

namespace
{
// One port as the contract records it. The history file and the built bundle are both read into
// this type, so contractFaults can compare the two directly.
struct Port
{
    unsigned index = 0;
    std::string symbol, direction, type; // direction: in, out; type: control, audio
    bool optional = false;               // lv2:connectionOptional

    // All five fields count. Comparing two Ports maps ends here, so lists match only with the same
    // ports in the same positions, optional flag included.
    bool operator== (const Port& other) const
    {
        return index == other.index && symbol == other.symbol && direction == other.direction && type == other.type
               && optional == other.optional;
    }
};

using Ports = std::map<std::string, std::vector<Port>>; // plug-in URI -> ports in index order

// One state of the contract: a minor version and the ports of each plug-in at that version.
struct Section
{
    int minor = -1;
    Ports ports;
};

// Writes the word order that parse reads back, for example "4 tone in control optional" or "0 gain
// in control". Change both together, or pasted sections no longer load.
std::string line (const Port& p)
{
    return std::to_string (p.index) + " " + p.symbol + " " + p.direction + " " + p.type + (p.optional ? " optional" : "");
}

// A section in the file's own form, to paste when the ports change on purpose.
std::string sectionText (int minor, const Ports& ports)
{
    // The map is sorted by URI, so the same ports give the same text whatever order the plug-ins
    // were added in.
    std::string text = "minor " + std::to_string (minor) + "\n";
    for (const auto& [uri, list] : ports)
    {
        text += "plugin " + uri + "\n";
        for (const auto& p : list)
            text += line (p) + "\n";
    }
    return text;
}

// Reads the sections; a line it cannot read goes into `faults`.
std::vector<Section> parse (std::istream& in, std::vector<std::string>& faults)
{
    // The last section and the current `plugin` are the reader's whole state: each port line is
    // added to that pair, so the order of lines in the file matters.
    std::vector<Section> sections;
    std::string text, plugin;
    // Counts skipped comments and blank lines too, so the number in a fault matches the line in an
    // editor.
    for (int number = 1; std::getline (in, text); ++number)
    {
        if (text.empty() || text[0] == '#')
            continue;
        std::istringstream words (text);
        std::string first;
        words >> first;
        if (first == "minor")
        {
            sections.emplace_back();
            words >> sections.back().minor;
            // A new section must name its plug-ins again. Without this, port lines right after
            // "minor" would go to the last plug-in of the section before.
            plugin.clear();
        }
        else if (first == "plugin" && ! sections.empty())
            words >> plugin;
        else if (! sections.empty() && ! plugin.empty())
        {
            // The first word is already taken from the stream, so it is put back at the front: "0
            // gain in control" gives four fields, and a trailing "optional" makes five.
            std::vector<std::string> fields { first };
            for (std::string field; words >> field;)
                fields.push_back (field);
            // The digit check also keeps words such as "zero" or "-1" away from std::stoul, which
            // throws on the first and wraps the second around.
            const bool isPort = (fields.size() == 4 || (fields.size() == 5 && fields[4] == "optional"))
                                && fields[0].find_first_not_of ("0123456789") == std::string::npos;
            if (! isPort)
            {
                // A bad line is noted and reading goes on, so one run lists every such line.
                faults.push_back ("line " + std::to_string (number) + " is no port: " + text);
                continue;
            }
            // The plug-in's entry appears with its first port. A "plugin" line with no ports below
            // it leaves nothing in the map.
            sections.back().ports[plugin].push_back ({ static_cast<unsigned> (std::stoul (fields[0])), fields[1],
                                                       fields[2], fields[3], fields.size() == 5 });
        }
        else
            faults.push_back ("line " + std::to_string (number) + " outside a section and plug-in: " + text);
    }
    return sections;
}

// The result points into `ports` and holds only while that vector is unchanged; nullptr means no
// port has the symbol.
const Port* bySymbol (const std::vector<Port>& ports, const std::string& symbol)
{
    for (const auto& p : ports)
        if (p.symbol == symbol)
            return &p;
    return nullptr;
}

// Every way the history and the bundle break the contract; none when they keep it.
std::vector<std::string> contractFaults (const std::vector<Section>& history, int bundleMinor, const Ports& bundle)
{
    std::vector<std::string> faults;
    // The checks at the end use history.back(), which needs at least one section.
    if (history.empty())
        return { "no section" };

    // Each section is checked against the one just before it. A history of one section skips this
    // loop and is only compared with the bundle.
    for (std::size_t s = 1; s < history.size(); ++s)
    {
        const auto& older = history[s - 1];
        const auto& newer = history[s];
        const auto where = "minor " + std::to_string (older.minor) + " to " + std::to_string (newer.minor) + ": ";
        // An equal number is a fault too: 2 followed by 2 fails even when the bundle matches the
        // second section.
        if (newer.minor <= older.minor)
            faults.push_back (where + "a new section needs a higher minor version");
        for (const auto& [uri, ports] : older.ports)
        {
            const auto found = newer.ports.find (uri);
            for (const auto& p : ports)
            {
                // Ports are paired by symbol and the index is left out on purpose: swapping gain
                // and drive between minor 2 and 3 is allowed. If the whole plug-in is gone, each
                // of its ports is reported.
                const Port* next = found == newer.ports.end() ? nullptr : bySymbol (found->second, p.symbol);
                if (next == nullptr || next->direction != p.direction || next->type != p.type)
                    faults.push_back (where + uri + " loses or changes port " + p.symbol + ": that needs a new URI");
            }
        }
        for (const auto& [uri, ports] : newer.ports)
        {
            // A plug-in that the older section lacks has no saved connections to keep, so its
            // ports may all be mandatory. Only ports added to a known plug-in must be optional.
            const auto found = older.ports.find (uri);
            for (const auto& p : ports)
                if (found != older.ports.end() && bySymbol (found->second, p.symbol) == nullptr && ! p.optional)
                    faults.push_back (where + uri + " adds port " + p.symbol + " without lv2:connectionOptional");
        }
    }

    const auto& newest = history.back();
    // Ports are compared first, and the minor version only when they agree. The suggested section
    // always gets a number above the newest: with newest 2, a bundle at 2 or 3 gives "minor 3",
    // and a bundle at 5 gives "minor 5".
    if (bundle != newest.ports)
        faults.push_back ("the bundle's ports are not those of the newest section (minor " + std::to_string (newest.minor)
                          + "); if the change is meant, raise the minor version and add this section:\n"
                          + sectionText (bundleMinor > newest.minor ? bundleMinor : newest.minor + 1, bundle));
    else if (bundleMinor != newest.minor)
        faults.push_back ("the bundle is minor version " + std::to_string (bundleMinor)
                          + ", the newest section is minor " + std::to_string (newest.minor)
                          + ": add a section for the bundle's version, even with the same ports");
    return faults;
}

std::string join (const std::vector<std::string>& faults)
{
    std::string text;
    for (const auto& f : faults)
        text += f + "\n";
    return text;
}

// The ports and the minor version as a host reads them from the built bundle.
Ports bundlePorts (const World& world)
{
    // The URI node is a temporary that lives until the end of the full expression, so the pointer
    // from get() is good for the call.
    const auto is = [&] (const LilvPlugin* plugin, const LilvPort* port, const char* what) {
        return lilv_port_is_a (plugin, port, world.uri (std::string ("http://lv2plug.in/ns/lv2core#") + what).get());
    };
    const auto optional = world.uri ("http://lv2plug.in/ns/lv2core#connectionOptional");
    Ports ports;
    for (const auto& v : tw::lv2::kVariants)
    {
        const auto* plugin = world.plugin (v.uri);
        // A plug-in missing from the bundle gets no entry, which the caller notices by the size of
        // the map.
        if (plugin == nullptr)
            continue;
        auto& list = ports[v.uri];
        for (std::uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            // A port of another kind is kept with "?" instead of being skipped, so it still shows
            // up as a difference from the recorded list.
            list.push_back ({ i, lilv_node_as_string (lilv_port_get_symbol (plugin, port)),
                              is (plugin, port, "InputPort")    ? "in"
                              : is (plugin, port, "OutputPort") ? "out"
                                                                : "?",
                              is (plugin, port, "ControlPort") ? "control"
                              : is (plugin, port, "AudioPort") ? "audio"
                                                               : "?",
                              lilv_port_has_property (plugin, port, optional.get()) });
        }
    }
    return ports;
}

// Gives -1 when the plug-in has no lv2:minorVersion, a value the bundle test rejects before it
// compares anything.
int bundleMinor (const World& world, const tw::lv2::Variant& v)
{
    Node minor (lilv_world_get (world.world, world.uri (v.uri).get(),
                                world.uri ("http://lv2plug.in/ns/lv2core#minorVersion").get(), nullptr));
    return minor != nullptr ? lilv_node_as_int (minor.get()) : -1;
}

// A made-up plug-in with two controls and an audio pair.
const char* kUri = "urn:example";
// Builds a new value on each call, so a case can change its copy without touching the others.
Ports twoControls()
{
    return { { kUri,
               { { 0, "gain", "in", "control" },
                 { 1, "drive", "in", "control" },
                 { 2, "in", "in", "audio" },
                 { 3, "out", "out", "audio" } } } };
}
} // namespace

// Each row changes one thing from the same starting point. A renumbered port passes only when the
// new section, its higher number and the bundle's minor version are all there.
TEST (Lv2PortContract, AChangedIndexFailsUntilANewSectionAndANewMinorVersionComeTogether)
{
    auto renumbered = twoControls();
    // The first swap exchanges the numbers, the second the positions. The result is drive at 0 and
    // gain at 1, still in index order as bundlePorts would list it.
    std::swap (renumbered[kUri][0].index, renumbered[kUri][1].index);
    std::swap (renumbered[kUri][0], renumbered[kUri][1]);
    auto added = twoControls();
    added[kUri].push_back ({ 4, "tone", "in", "control", true });
    auto addedMandatory = added;
    addedMandatory[kUri][4].optional = false;
    auto removed = twoControls();
    removed[kUri].pop_back();
    auto turned = twoControls();
    turned[kUri][1].direction = "out";

    struct Case
    {
        const char* name;
        std::vector<Section> history;
        int bundleMinor;
        Ports bundle;
        bool keeps;
    };
    const Case cases[] = {
        { "unchanged", { { 2, twoControls() } }, 2, twoControls(), true },
        { "index changed, nothing else", { { 2, twoControls() } }, 2, renumbered, false },
        { "index changed, minor raised, no section", { { 2, twoControls() } }, 3, renumbered, false },
        { "index changed, section added, minor not raised", { { 2, twoControls() }, { 3, renumbered } }, 2, renumbered, false },
        { "index changed, section added with the same minor",
          { { 2, twoControls() }, { 2, renumbered } },
          2,
          renumbered,
          false },
        { "index changed, section added and minor raised", { { 2, twoControls() }, { 3, renumbered } }, 3, renumbered, true },
        { "minor raised without a section", { { 2, twoControls() } }, 3, twoControls(), false },
        { "optional port added at the end, with its section", { { 2, twoControls() }, { 4, added } }, 4, added, true },
        { "mandatory port added", { { 2, twoControls() }, { 4, addedMandatory } }, 4, addedMandatory, false },
        { "port removed", { { 2, twoControls() }, { 4, removed } }, 4, removed, false },
        { "port turned from input to output", { { 2, twoControls() }, { 4, turned } }, 4, turned, false },
        { "no section", {}, 2, twoControls(), false },
    };
    for (const auto& c : cases)
    {
        const auto faults = contractFaults (c.history, c.bundleMinor, c.bundle);
        // Fails both ways, on a fault that was not expected and on a missing one; the text shows
        // which rule spoke.
        EXPECT_EQ (faults.empty(), c.keeps) << c.name << ":\n" << join (faults);
    }

    // The file's form reads back as written.
    std::vector<std::string> faults;
    // The comment and the blank line in front try the skipping as well, and two sections in a row
    // try the reset between them.
    std::istringstream text ("# a comment\n\n" + sectionText (2, twoControls()) + sectionText (4, added));
    const auto sections = parse (text, faults);
    EXPECT_TRUE (faults.empty()) << join (faults);
    ASSERT_EQ (sections.size(), 2u);
    EXPECT_EQ (sections[0].minor, 2);
    EXPECT_TRUE (sections[0].ports == twoControls());
    EXPECT_TRUE (sections[1].ports == added);
    // The section and plug-in lines are good, so the last line reaches the port check and fails
    // there, on "zero" as an index.
    std::istringstream broken ("minor 1\nplugin urn:example\nzero gain in control\n");
    parse (broken, faults);
    EXPECT_EQ (faults.size(), 1u);
}

TEST (Lv2PortContract, TheBuiltBundleKeepsTheCommittedPortList)
{
    std::ifstream file (VARNELO_LV2_PORT_CONTRACT);
    ASSERT_TRUE (file) << VARNELO_LV2_PORT_CONTRACT;
    std::vector<std::string> faults;
    const auto history = parse (file, faults);
    ASSERT_TRUE (faults.empty()) << join (faults);

    World world;
    const auto ports = bundlePorts (world);
    // The map is keyed by URI, so equal counts show that no variant was absent from the bundle.
    ASSERT_EQ (ports.size(), std::size (tw::lv2::kVariants));
    const int minor = bundleMinor (world, tw::lv2::kStereo);
    // A section has one minor version for both plug-ins, so the two must agree before the stereo
    // one can stand for the bundle.
    EXPECT_EQ (bundleMinor (world, tw::lv2::kMono), minor);
    ASSERT_GE (minor, 0) << "no lv2:minorVersion in the bundle";
    faults = contractFaults (history, minor, ports);
    EXPECT_TRUE (faults.empty()) << VARNELO_LV2_PORT_CONTRACT << ":\n" << join (faults);
}
