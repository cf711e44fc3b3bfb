// A small LV2 host on lilv for the tests: loads the build tree's VARNELO.lv2 (and nothing else), reads
// what the bundle says about each plug-in, and runs instances with planar buffers, as a host does.
#pragma once

#include "Lv2Layout.h"
#include "shared/ParameterTable.h"

#include <lilv/lilv.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lv2test
{
// The bundle folder of this build tree, passed in by CMake.
inline std::string bundlePath()
{
    return VARNELO_LV2_BUNDLE;
}

// Owns a node lilv hands out to be freed.
struct NodeDeleter
{
    void operator() (LilvNode* node) const noexcept { lilv_node_free (node); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;

// A lilv world holding only the bundle under test.
class World
{
public:
    World()
    {
        world = lilv_world_new();
        std::string path = bundlePath();
        if (path.back() != '/')
            path += '/';
        Node bundle (lilv_new_file_uri (world, nullptr, path.c_str()));
        lilv_world_load_bundle (world, bundle.get());
    }

    ~World() { lilv_world_free (world); }
    World (const World&) = delete;
    World& operator= (const World&) = delete;

    const LilvPlugin* plugin (const char* uri) const
    {
        Node node (lilv_new_uri (world, uri));
        return lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node.get());
    }

    Node uri (const std::string& text) const { return Node (lilv_new_uri (world, text.c_str())); }
    Node string (const std::string& text) const { return Node (lilv_new_string (world, text.c_str())); }

    LilvWorld* world = nullptr;
};

// One running instance with its own port buffers: a value for every control port, and the audio
// buffers the caller points it at.
class Instance
{
public:
    Instance (const World& w, const tw::lv2::Variant& v, double rate) : variant (v)
    {
        const auto* plugin = w.plugin (v.uri);
        if (plugin == nullptr)
            return;
        instance = lilv_plugin_instantiate (plugin, rate, nullptr);
        controls.assign (tw::lv2::kFirstAudioPort, 0.0f);
        for (std::size_t i = 0; i < tw::kNumParameters; ++i)
            controls[i] = tw::kParameters[i].defaultValue;
        controls[tw::lv2::kEnabled] = 1.0f;
    }

    ~Instance()
    {
        if (instance != nullptr)
        {
            if (active)
                lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    bool valid() const noexcept { return instance != nullptr; }

    void connectControls()
    {
        for (std::uint32_t p = 0; p < tw::lv2::kFirstAudioPort; ++p)
            lilv_instance_connect_port (instance, p, &controls[p]);
    }

    void activate()
    {
        lilv_instance_activate (instance);
        active = true;
    }

    void deactivate()
    {
        lilv_instance_deactivate (instance);
        active = false;
    }

    // Runs one block: the audio ports point into the given planar buffers at `offset`, in place.
    void runInPlace (std::vector<std::vector<float>>& audio, std::size_t offset, std::uint32_t frames)
    {
        for (int c = 0; c < variant.channels; ++c)
        {
            float* data = audio[static_cast<std::size_t> (c)].data() + offset;
            lilv_instance_connect_port (instance, tw::lv2::inputPort (c), data);
            lilv_instance_connect_port (instance, tw::lv2::outputPort (variant, c), data);
        }
        lilv_instance_run (instance, frames);
    }

    void run (std::uint32_t frames) { lilv_instance_run (instance, frames); }

    void connect (std::uint32_t port, void* data) { lilv_instance_connect_port (instance, port, data); }

    float& control (std::uint32_t port) { return controls[port]; }
    float latency() const { return controls[tw::lv2::kLatency]; }

    const tw::lv2::Variant& variant;
    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    bool active = false;
};

// Processes planar audio in place through an instance, block by block in the sizes given (repeated
// as needed).
inline void processInBlocks (Instance& instance, std::vector<std::vector<float>>& audio,
                             const std::vector<std::uint32_t>& blockSizes)
{
    const auto frames = audio[0].size();
    std::size_t next = 0;
    for (std::size_t start = 0; start < frames;)
    {
        const auto n = static_cast<std::uint32_t> (
            std::min<std::size_t> (blockSizes[next++ % blockSizes.size()], frames - start));
        instance.runInPlace (audio, start, n);
        start += n;
    }
}
} // namespace lv2test
