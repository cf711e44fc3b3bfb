// What an LV2 host reads from the built bundle through lilv: both plug-ins with their identity, and
// every port against the parameter table (symbol, name, range, default, unit, switch or choice with
// its labelled points), then host bypass, latency, the meters and the audio ports.
#include "Lv2TestHost.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace lv2test;

namespace
{
constexpr const char* kLv2 = "http://lv2plug.in/ns/lv2core#";
constexpr const char* kUnits = "http://lv2plug.in/ns/extensions/units#";

// A missing node becomes "(none)", so a comparison fails with readable text. The result is a copy
// and stays valid after the node is freed.
std::string text (const LilvNode* node)
{
    return node == nullptr ? std::string ("(none)") : std::string (lilv_node_as_string (node));
}

// Each test runs once per variant, with a World of its own loaded for it.
class Lv2Ports : public ::testing::TestWithParam<tw::lv2::Variant>
{
protected:
    // A fatal failure here keeps GoogleTest from running the test body, so the tests use `plugin`
    // without checking it again.
    void SetUp() override
    {
        plugin = world.plugin (GetParam().uri);
        ASSERT_NE (plugin, nullptr) << GetParam().uri << " not in " << bundlePath();
    }

    // Takes the name after the core prefix, such as "toggled". A property from another vocabulary
    // has to be asked for with its full URI.
    bool hasProperty (const LilvPort* port, const char* property) const
    {
        return lilv_port_has_property (plugin, port, world.uri (std::string (kLv2) + property).get());
    }

    // Asks for the port's class, such as "InputPort", while hasProperty asks for its port
    // properties. A port has several classes at once, so direction and type are two questions.
    bool isA (const LilvPort* port, const char* type) const
    {
        return lilv_port_is_a (plugin, port, world.uri (std::string (kLv2) + type).get());
    }

    // Takes a full predicate URI and gives the first value as text. "(none)" stands for no value,
    // so a test can also expect that a statement is absent.
    std::string portValue (const LilvPort* port, const std::string& predicate) const
    {
        auto* values = lilv_port_get_value (plugin, port, world.uri (predicate).get());
        std::string result = values != nullptr && lilv_nodes_size (values) > 0 ? text (lilv_nodes_get_first (values))
                                                                               : "(none)";
        // The collection belongs to the caller. The text was copied into `result` before, so
        // freeing it here is in order.
        lilv_nodes_free (values);
        return result;
    }

    // `hasDefault` tells a port without a default from one whose default is 0, since both read 0
    // in `defaultValue`.
    struct Range
    {
        float minimum = 0, maximum = 0, defaultValue = 0;
        bool hasDefault = false;
    };

    Range range (const LilvPort* port) const
    {
        // lilv fills these with nodes the caller owns, and leaves one null when the port does not
        // state that value.
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (plugin, port, &def, &min, &max);
        Range r;
        // A missing bound reads as plus or minus 1e30, far from the table's limits, so an exact
        // comparison with the table shows it.
        r.minimum = min != nullptr ? lilv_node_as_float (min) : -1e30f;
        r.maximum = max != nullptr ? lilv_node_as_float (max) : 1e30f;
        r.hasDefault = def != nullptr;
        r.defaultValue = def != nullptr ? lilv_node_as_float (def) : 0.0f;
        lilv_node_free (def);
        lilv_node_free (min);
        lilv_node_free (max);
        return r;
    }

    // The port's scale points: each value with its label.
    std::map<float, std::string> scalePoints (const LilvPort* port) const
    {
        // Keyed by value, so the order of the points in the bundle does not matter. Two points on
        // one value become one entry and show up as a wrong count.
        std::map<float, std::string> points;
        auto* all = lilv_port_get_scale_points (plugin, port);
        LILV_FOREACH (scale_points, i, all)
        {
            const auto* point = lilv_scale_points_get (all, i);
            points[lilv_node_as_float (lilv_scale_point_get_value (point))] = text (lilv_scale_point_get_label (point));
        }
        // The labels are copies by now, so the map outlives lilv's collection.
        lilv_scale_points_free (all);
        return points;
    }

    // `plugin` points into data this world owns and is valid only as long as it lives.
    World world;
    const LilvPlugin* plugin = nullptr;
};

// The channel count names the runs, so a failure reads as .../Stereo or .../Mono instead of a bare
// number.
INSTANTIATE_TEST_SUITE_P (BothPlugins, Lv2Ports, ::testing::Values (tw::lv2::kStereo, tw::lv2::kMono),
                          [] (const auto& test) { return std::string (test.param.channels == 2 ? "Stereo" : "Mono"); });
} // namespace

TEST_P (Lv2Ports, IdentityNameVendorClassLicence)
{
    const auto& v = GetParam();
    // Nodes from calls like this belong to the caller, so a Node holds them. A port's symbol is
    // only lent by lilv and goes straight to text().
    Node name (lilv_plugin_get_name (plugin));
    EXPECT_EQ (text (name.get()), v.name);
    Node author (lilv_plugin_get_author_name (plugin));
    EXPECT_EQ (text (author.get()), "Pellam Audio");
    Node homepage (lilv_plugin_get_author_homepage (plugin));
    EXPECT_EQ (text (homepage.get()), "https://pellam-audio.com");
    // No e-mail address: the maintainer is the company, reached through its homepage.
    Node email (lilv_plugin_get_author_email (plugin));
    EXPECT_EQ (email, nullptr);

    const auto subject = world.uri (v.uri);
    // Asks for this exact statement, so it holds even if the plug-in has other types beside it.
    EXPECT_TRUE (lilv_world_ask (world.world, subject.get(),
                                 world.uri ("http://www.w3.org/1999/02/22-rdf-syntax-ns#type").get(),
                                 world.uri (std::string (kLv2) + "SimulatorPlugin").get()));
    Node licence (
        lilv_world_get (world.world, subject.get(), world.uri ("http://usefulinc.com/ns/doap#license").get(), nullptr));
    EXPECT_EQ (text (licence.get()), "http://opensource.org/licenses/GPL-3.0");

    // The description speaks of the plug-in's own channel count, at its start and at its end.
    Node comment (lilv_world_get (world.world, subject.get(),
                                  world.uri ("http://www.w3.org/2000/01/rdf-schema#comment").get(), nullptr));
    const std::string description = text (comment.get());
    const bool mono = v.channels == 1;
    // rfind from position 0 can only match at the very start, so a result of 0 means "begins with"
    // and anything else gives npos.
    EXPECT_EQ (description.rfind (mono ? "A one-channel " : "A two-channel ", 0), 0u) << description;
    const std::string ending = mono ? " One channel in and out." : " Two channels in and out.";
    // Must stop the test: with a shorter description the subtraction below would wrap around and
    // substr would throw.
    ASSERT_GT (description.size(), ending.size());
    EXPECT_EQ (description.substr (description.size() - ending.size()), ending) << description;
    // Both spellings of the other count are looked for, so a text copied from the other plug-in
    // and changed only in part is caught.
    const std::vector<std::string> otherCount = mono ? std::vector<std::string> { "two-channel", "Two channels" }
                                                     : std::vector<std::string> { "one-channel", "One channel" };
    for (const auto& other : otherCount)
        EXPECT_EQ (description.find (other), std::string::npos) << other << " in: " << description;

    // Nothing the host must provide.
    auto* required = lilv_plugin_get_required_features (plugin);
    EXPECT_EQ (lilv_nodes_size (required), 0u);
    lilv_nodes_free (required);

    EXPECT_EQ (lilv_plugin_get_num_ports (plugin), tw::lv2::portCount (v));
    EXPECT_EQ (lilv_plugin_get_latency_port_index (plugin), static_cast<std::uint32_t> (tw::lv2::kLatency));
}

// Parameters fill the first ports in table order, so one index serves both the table and the
// plug-in. The ports' own constants start after them.
TEST_P (Lv2Ports, ThirteenControlsFollowTheParameterTable)
{
    for (std::uint32_t index = 0; index < tw::kNumParameters; ++index)
    {
        const auto& p = tw::kParameters[index];
        SCOPED_TRACE (p.id);
        const auto* port = lilv_plugin_get_port_by_index (plugin, index);
        ASSERT_NE (port, nullptr);

        EXPECT_TRUE (isA (port, "InputPort"));
        EXPECT_TRUE (isA (port, "ControlPort"));
        EXPECT_EQ (text (lilv_port_get_symbol (plugin, port)), p.id);
        Node name (lilv_port_get_name (plugin, port));
        EXPECT_EQ (text (name.get()), p.name);

        const auto r = range (port);
        EXPECT_EQ (r.minimum, p.minimum);
        EXPECT_EQ (r.maximum, p.maximum);
        ASSERT_TRUE (r.hasDefault);
        EXPECT_EQ (r.defaultValue, p.defaultValue);

        // Only decibels are stated as a unit in the bundle. For a parameter with another unit the
        // test expects no unit at all.
        const bool decibels = std::string (p.unit) == "dB";
        EXPECT_EQ (portValue (port, std::string (kUnits) + "unit"), decibels ? std::string (kUnits) + "db" : "(none)");

        const bool choice = p.kind == tw::ParameterKind::choice;
        const bool toggle = p.kind == tw::ParameterKind::toggle;
        EXPECT_EQ (hasProperty (port, "toggled"), toggle);
        EXPECT_EQ (hasProperty (port, "enumeration"), choice);
        // Choices and switches take whole numbers only; a continuous control must have none of the
        // three properties.
        EXPECT_EQ (hasProperty (port, "integer"), choice || toggle);

        // A choice's points are its labels at 0, 1, 2, ..., exactly the values that select them.
        auto points = scalePoints (port);
        // Must hold before the labels are compared. The map is not const because operator[] adds
        // an empty label for a missing value, which then fails the comparison.
        ASSERT_EQ (points.size(), static_cast<std::size_t> (p.numChoices()));
        for (int k = 0; k < p.numChoices(); ++k)
            EXPECT_EQ (points[static_cast<float> (k)], p.choices[static_cast<std::size_t> (k)]) << "point " << k;

        // A host steps a continuous control on the plug-in's own grid.
        if (! choice && ! toggle)
        {
            // Counts the grid's points with both ends, not the gaps: a range of 0 to 10 in steps
            // of 0.5 has 20 gaps and 21 points. Rounding takes out the float error of the
            // division.
            EXPECT_EQ (portValue (port, "http://lv2plug.in/ns/ext/port-props#rangeSteps"),
                       std::to_string (std::lround ((p.maximum - p.minimum) / p.step) + 1));
        }
    }

    // The labels hosts show for the two choices, exactly.
    const auto* speed = lilv_plugin_get_port_by_index (plugin, tw::kSpeed);
    const auto* formula = lilv_plugin_get_port_by_index (plugin, tw::kFormula);
    // Written out here and not taken from the table, so a changed label or order in the table
    // fails even though the bundle agrees with it.
    const std::pair<const LilvPort*, std::vector<std::string>> expected[] = {
        { speed, { "7.5 ips", "15 ips" } },
        { formula, { "Classic", "Hot", "Modern", "Vintage" } },
    };
    for (const auto& [port, labels] : expected)
    {
        auto found = scalePoints (port);
        ASSERT_EQ (found.size(), labels.size());
        for (std::size_t k = 0; k < labels.size(); ++k)
            EXPECT_EQ (found[static_cast<float> (k)], labels[k]);
    }
}

TEST_P (Lv2Ports, BypassLatencyMetersAndAudio)
{
    const auto& v = GetParam();
    const auto designation = std::string (kLv2) + "designation";

    // Host bypass works through this port: hosts find it by its designation, and 0 means bypassed.
    const auto* enabled = lilv_plugin_get_port_by_index (plugin, tw::lv2::kEnabled);
    EXPECT_EQ (text (lilv_port_get_symbol (plugin, enabled)), "enabled");
    EXPECT_TRUE (isA (enabled, "InputPort") && isA (enabled, "ControlPort"));
    EXPECT_EQ (portValue (enabled, designation), std::string (kLv2) + "enabled");
    EXPECT_TRUE (hasProperty (enabled, "toggled"));
    const auto enabledRange = range (enabled);
    // With a default of 1, a host that never touches the port gets the plug-in processing, not
    // bypassed.
    EXPECT_EQ (enabledRange.defaultValue, 1.0f);
    EXPECT_EQ (enabledRange.minimum, 0.0f);
    EXPECT_EQ (enabledRange.maximum, 1.0f);

    const auto* latency = lilv_plugin_get_port_by_index (plugin, tw::lv2::kLatency);
    EXPECT_EQ (text (lilv_port_get_symbol (plugin, latency)), "latency");
    EXPECT_TRUE (isA (latency, "OutputPort") && isA (latency, "ControlPort"));
    EXPECT_EQ (portValue (latency, designation), std::string (kLv2) + "latency");
    // The port is marked both by designation and by this property, so a host that looks for either
    // one finds it.
    EXPECT_TRUE (hasProperty (latency, "reportsLatency"));
    // The stated maximum has to cover the engine's latency at kHighestRate, so it must follow when
    // that latency changes.
    EXPECT_EQ (range (latency).maximum, static_cast<float> (tw::engineLatencySamples (tw::lv2::kHighestRate)));

    for (const auto index : { tw::lv2::kRecordMeter, tw::lv2::kOutputMeter })
    {
        const auto* meter = lilv_plugin_get_port_by_index (plugin, index);
        EXPECT_TRUE (isA (meter, "OutputPort") && isA (meter, "ControlPort"));
        EXPECT_EQ (portValue (meter, std::string (kUnits) + "unit"), std::string (kUnits) + "db");
    }

    // Runs once for mono and twice for stereo. Output ports need the variant to find their index,
    // input ports only the channel.
    for (int c = 0; c < v.channels; ++c)
    {
        const auto* in = lilv_plugin_get_port_by_index (plugin, tw::lv2::inputPort (c));
        const auto* out = lilv_plugin_get_port_by_index (plugin, tw::lv2::outputPort (v, c));
        EXPECT_TRUE (isA (in, "InputPort") && isA (in, "AudioPort"));
        EXPECT_TRUE (isA (out, "OutputPort") && isA (out, "AudioPort"));
        EXPECT_EQ (text (lilv_port_get_symbol (plugin, in)), tw::lv2::audioInputs (v)[c].symbol);
        EXPECT_EQ (text (lilv_port_get_symbol (plugin, out)), tw::lv2::audioOutputs (v)[c].symbol);
    }
    // Every input has a default within its range, so a host that knows nothing else can start it.
    std::vector<std::uint32_t> inputs;
    // Takes in kEnabled itself, after the parameters. Ports past it are outputs or audio, up to
    // the settings added by name below.
    for (std::uint32_t index = 0; index <= tw::lv2::kEnabled; ++index)
        inputs.push_back (index);
    for (const auto index :
         { tw::lv2::oversamplingPort (v), tw::lv2::offlineOversamplingPort (v), tw::lv2::freeWheelPort (v) })
        inputs.push_back (index);
    for (const auto index : inputs)
    {
        const auto r = range (lilv_plugin_get_port_by_index (plugin, index));
        // `hasDefault` is needed here, because a missing default reads as 0 and could lie within
        // the range by chance.
        EXPECT_TRUE (r.hasDefault && r.minimum <= r.defaultValue && r.defaultValue <= r.maximum) << "port " << index;
    }
}

TEST_P (Lv2Ports, OversamplingSettingsAndFreewheelingAreAppendedAfterTheAudio)
{
    const auto& v = GetParam();
    const std::string pprops = "http://lv2plug.in/ns/ext/port-props#";
    // The first setting follows the last audio output directly. Coming at the end, these ports
    // leave the indexes before them as they were.
    EXPECT_EQ (tw::lv2::oversamplingPort (v), tw::lv2::outputPort (v, v.channels - 1) + 1);

    struct Expected
    {
        std::uint32_t index;
        const char* symbol;
        std::vector<std::string> labels;
    };
    // The offline list has one entry more at the front, so the same label has another value: "8x"
    // is 1 for playback and 2 offline.
    const Expected enumerations[] = {
        { tw::lv2::oversamplingPort (v), "oversampling", { "4x", "8x", "16x" } },
        { tw::lv2::offlineOversamplingPort (v), "offlineOversampling", { "Same as playback", "4x", "8x", "16x" } },
    };
    for (const auto& e : enumerations)
    {
        SCOPED_TRACE (e.symbol);
        const auto* port = lilv_plugin_get_port_by_index (plugin, e.index);
        ASSERT_NE (port, nullptr);
        EXPECT_EQ (text (lilv_port_get_symbol (plugin, port)), e.symbol);
        EXPECT_TRUE (isA (port, "InputPort") && isA (port, "ControlPort"));
        EXPECT_TRUE (hasProperty (port, "integer"));
        EXPECT_TRUE (hasProperty (port, "enumeration"));
        // Asked of lilv directly, since hasProperty would put the core prefix in front of a name
        // from port-props.
        EXPECT_TRUE (lilv_port_has_property (plugin, port, world.uri (pprops + "notAutomatic").get()));
        const auto r = range (port);
        EXPECT_EQ (r.defaultValue, 0.0f);
        EXPECT_EQ (r.minimum, 0.0f);
        // Values start at 0, so three labels end at 2 and four at 3.
        EXPECT_EQ (r.maximum, static_cast<float> (e.labels.size() - 1));
        auto points = scalePoints (port);
        ASSERT_EQ (points.size(), e.labels.size());
        for (std::size_t k = 0; k < e.labels.size(); ++k)
            EXPECT_EQ (points[static_cast<float> (k)], e.labels[k]) << k;
    }

    const auto* freeWheel = lilv_plugin_get_port_by_index (plugin, tw::lv2::freeWheelPort (v));
    ASSERT_NE (freeWheel, nullptr);
    EXPECT_TRUE (isA (freeWheel, "InputPort") && isA (freeWheel, "ControlPort"));
    // A host recognises the port by this designation, whatever its symbol, and uses it to tell the
    // plug-in about offline rendering.
    EXPECT_EQ (portValue (freeWheel, std::string (kLv2) + "designation"), std::string (kLv2) + "freeWheeling");
    EXPECT_TRUE (hasProperty (freeWheel, "toggled"));
}
