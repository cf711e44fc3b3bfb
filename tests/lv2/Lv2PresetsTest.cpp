// The bundle's presets as lilv finds them: every factory preset for both plug-ins, named, described by
// its purpose, with its thirteen port values.
#include "Lv2TestHost.h"

#include "shared/FactoryPresets.h"

#include <map>
#include <string>

using namespace lv2test;

namespace
{
// Reads the preset data back through lilv and compares it with the compiled-in factory table, for
// the stereo and then the mono variant. presetsOf flattens the RDF related to one plug-in into a
// map from label to comment and port values, and the test looks up each name of
// tw::kFactoryPresets in that map. Sizes are compared as well as entries, so a surplus preset or
// port fails just as a lacking one does.
constexpr const char* kPresets = "http://lv2plug.in/ns/ext/presets#";
constexpr const char* kRdfs = "http://www.w3.org/2000/01/rdf-schema#";

struct FoundPreset
{
    std::string comment;
    std::map<std::string, float> values; // symbol -> value
};

// The presets related to a plug-in, by label, read the way a host reads them.
std::map<std::string, FoundPreset> presetsOf (const World& world, const LilvPlugin* plugin)
{
    std::map<std::string, FoundPreset> found;
    auto* presets = lilv_plugin_get_related (plugin, world.uri (std::string (kPresets) + "Preset").get());
    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        // A manifest may only point to the file that holds a preset, so the preset's own resource
        // has to be loaded before the label, comment and port queries below can find anything.
        lilv_world_load_resource (world.world, preset);
        Node label (lilv_world_get (world.world, preset, world.uri (std::string (kRdfs) + "label").get(), nullptr));
        Node comment (lilv_world_get (world.world, preset, world.uri (std::string (kRdfs) + "comment").get(), nullptr));
        // Presets with the same label land in one entry, which leaves the map smaller than the
        // number of presets found.
        auto& entry = found[label ? lilv_node_as_string (label.get()) : "(no label)"];
        entry.comment = comment ? lilv_node_as_string (comment.get()) : "(no comment)";

        auto* ports = lilv_world_find_nodes (world.world, preset, world.uri ("http://lv2plug.in/ns/lv2core#port").get(),
                                             nullptr);
        LILV_FOREACH (nodes, p, ports)
        {
            const auto* port = lilv_nodes_get (ports, p);
            Node symbol (
                lilv_world_get (world.world, port, world.uri ("http://lv2plug.in/ns/lv2core#symbol").get(), nullptr));
            Node value (lilv_world_get (world.world, port, world.uri (std::string (kPresets) + "value").get(), nullptr));
            // A port lacking its symbol or value is skipped, so it shows up later as a short count
            // in the test.
            if (symbol && value)
                entry.values[lilv_node_as_string (symbol.get())] = lilv_node_as_float (value.get());
        }
        // The collection owns the nodes that lilv_nodes_get returns, which is why port is a raw
        // pointer and not a Node, and must not be used after this.
        lilv_nodes_free (ports);
    }
    lilv_nodes_free (presets);
    return found;
}
} // namespace

TEST (Lv2Presets, EveryFactoryPresetForBothPlugins)
{
    World world;
    for (const auto* v : { &tw::lv2::kStereo, &tw::lv2::kMono })
    {
        SCOPED_TRACE (v->uri);
        const auto* plugin = world.plugin (v->uri);
        ASSERT_NE (plugin, nullptr);
        const auto found = presetsOf (world, plugin);
        ASSERT_EQ (found.size(), tw::kFactoryPresets.size());
        for (const auto& preset : tw::kFactoryPresets)
        {
            SCOPED_TRACE (preset.name);
            ASSERT_EQ (found.count (preset.name), 1u);
            const auto& entry = found.at (preset.name);
            EXPECT_EQ (entry.comment, preset.purpose);
            ASSERT_EQ (entry.values.size(), tw::kNumParameters);
            for (std::size_t i = 0; i < tw::kNumParameters; ++i)
            {
                ASSERT_EQ (entry.values.count (tw::kParameters[i].id), 1u) << tw::kParameters[i].id;
                // The comparison is exact, so the number in the bundle must read back as the very
                // same float.
                EXPECT_EQ (entry.values.at (tw::kParameters[i].id), preset.values[i]) << tw::kParameters[i].id;
            }
        }
    }
}
