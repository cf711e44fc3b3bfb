// Writes the seed corpus of the VST3 state-stream fuzzer (tests/fuzz/corpus/vst3-state): streams the
// built bundle saves through its component's getState for a few settings (the oversampling settings
// among them), and streams made from one of
// them with damaged trailers. With --check it writes nothing and fails when the committed files differ
// from what the bundle saves today, so the seeds stay real.
// Usage: make-vst3-seeds [--check] <folder>
#include "Vst3RawHost.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

namespace
{
using rawhost::Bytes;

bool seeds (rawhost::Library& library, rawhost::Host& host, std::map<std::string, Bytes>& files)
{
    {
        rawhost::Instance plugin (*library.factory, host);
        if (! plugin.ready)
            return false;
        files["saved-default"] = plugin.save();
    }
    rawhost::Instance plugin (*library.factory, host);
    if (! plugin.ready)
        return false;
    plugin.apply (rawhost::spread (plugin, 0.0, 0.0, false));
    files["saved-minimum"] = plugin.save();
    plugin.apply (rawhost::spread (plugin, 0.9999, 0.0, true));
    files["saved-maximum"] = plugin.save();
    plugin.apply (rawhost::spread (plugin, 0.23, 0.37, true));
    files["saved-spread-bypass-on"] = plugin.save();
    plugin.apply (rawhost::spread (plugin, 0.61, 0.29, false));
    files["saved-spread-bypass-off"] = plugin.save();
    // The oversampling settings, which only a state brings: 8x for playback, 16x offline.
    files["saved-oversampling-8x-offline-16x"] = rawhost::savedWithRootAttributes (
        plugin, R"( oversampling="8x" offlineOversampling="16x")");

    // Damaged versions of the last one: the trailer's stored size beyond the stream, the trailer
    // alone, and the private data cut short.
    rawhost::SavedStream parts;
    if (! rawhost::split (files["saved-spread-bypass-off"], parts))
        return false;
    const auto length = rawhost::withTrailer (parts.block, parts.privateData, 0).size();
    files["damaged-size-of-the-stream"] = rawhost::withTrailer (parts.block, parts.privateData, length);
    files["damaged-size-2-64-minus-1"] = rawhost::withTrailer (parts.block, parts.privateData, ~std::uint64_t { 0 });
    files["damaged-trailer-alone"] = rawhost::withTrailer ({}, parts.privateData, parts.privateData.size());
    const Bytes cut (parts.privateData.begin(), parts.privateData.end() - 3);
    files["damaged-private-data-cut-short"] = rawhost::withTrailer (parts.block, cut, cut.size());
    for (const auto& [name, bytes] : files)
        if (bytes.empty())
            return false;
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    const bool check = argc == 3 && std::string (argv[1]) == "--check";
    if (argc != 2 && ! check)
    {
        std::cerr << "usage: make-vst3-seeds [--check] <folder>\n";
        return 2;
    }
    const std::string folder = argv[argc - 1];

    std::map<std::string, Bytes> files;
    {
        rawhost::Library library (VARNELO_VST3_LIBRARY);
        rawhost::Host host;
        if (! library.error.empty() || ! seeds (library, host, files))
        {
            std::cerr << "make-vst3-seeds: the bundle did not save its states: " << library.error << "\n";
            return 1;
        }
    }

    int problems = 0;
    for (const auto& [name, bytes] : files)
    {
        const auto path = folder + "/" + name;
        if (check)
        {
            std::ifstream in (path, std::ios::binary);
            const Bytes committed { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
            if (! in.good() && ! in.eof())
                ++problems;
            if (committed != bytes)
            {
                std::cerr << "make-vst3-seeds: " << path << " is not what the bundle saves today\n";
                ++problems;
            }
        }
        else
        {
            std::ofstream out (path, std::ios::binary);
            out.write (reinterpret_cast<const char*> (bytes.data()), static_cast<std::streamsize> (bytes.size()));
            if (! out.good())
            {
                std::cerr << "make-vst3-seeds: cannot write " << path << "\n";
                ++problems;
            }
        }
    }
    if (problems == 0)
        std::cout << "make-vst3-seeds: " << files.size() << " seeds " << (check ? "match the bundle" : "written") << "\n";
    return problems == 0 ? 0 : 1;
}
