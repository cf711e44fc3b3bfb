// The built VARNELO.vst3 as a host meets it at the VST3 interface, written against the SDK's interface
// headers only (no framework on the host side): the library loaded through its entry points, one
// component with its controller, state streams handed to IComponent::setState and
// IEditController::setComponentState as hosts do, parameters read and set through the controller, and
// a little audio processed. Shared by the state-stream tests and the state-stream fuzzer.
#pragma once

#include "../support/Vst3HostBasics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace rawhost
{
using namespace Steinberg;
using namespace Steinberg::Vst;

using vst3_host::Bytes;
using vst3_host::kStreamKinds;
using vst3_host::MemoryStream;
using vst3_host::queryFrom;
using vst3_host::StreamKind;

struct Host : vst3_host::Host
{
    Host() : vst3_host::Host ("VARNELO state-stream host") {}
};

// The bundle's library, entered as a host enters it; left when the last user is gone.
class Library
{
public:
    explicit Library (const std::string& path) : module (path)
    {
        if (module.handle == nullptr)
        {
            error = module.error;
            return;
        }
        auto entry = reinterpret_cast<bool (*) (void*)> (module.symbol ("ModuleEntry"));
        exitModule = reinterpret_cast<bool (*)()> (module.symbol ("ModuleExit"));
        auto getFactory = reinterpret_cast<vst3_host::GetFactoryProc> (module.symbol ("GetPluginFactory"));
        if (entry == nullptr || exitModule == nullptr || getFactory == nullptr || ! entry (module.handle))
        {
            error = "the library lacks or fails its VST3 entry points";
            return;
        }
        entered = true;
        factory = getFactory();
        if (factory == nullptr)
            error = "GetPluginFactory returned no factory";
    }
    ~Library()
    {
        if (factory != nullptr)
            factory->release();
        if (entered)
            exitModule();
    }
    Library (const Library&) = delete;
    Library& operator= (const Library&) = delete;

    IPluginFactory* factory = nullptr;
    std::string error;

private:
    vst3_host::Module module;
    bool entered = false;
    bool (*exitModule)() = nullptr;
};

// One parameter as the controller lists it.
struct Parameter
{
    ParamID id;
    int32 stepCount;
    bool isBypass;
    int32 flags; // ParameterInfo's
};

// What a host holds of the plug-in's settings: every parameter's normalised value, in the
// controller's order (the bypass switch included).
using Settings = std::vector<double>;

// One component with its controller, created, initialised and connected as hosts do.
class Instance : private vst3_host::Instance
{
public:
    Instance (IPluginFactory& factory, Host& host, IComponentHandler* handler = nullptr)
    {
        TUID componentId {};
        bool found = false;
        for (int32 i = 0; i < factory.countClasses() && ! found; ++i)
        {
            PClassInfo info;
            if (factory.getClassInfo (i, &info) == kResultOk && std::string (info.category) == kVstAudioEffectClass)
            {
                std::memcpy (componentId, info.cid, sizeof (TUID));
                found = true;
            }
        }
        if (! found || ! vst3_host::create (factory, componentId, host, handler, *this))
            return;

        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            ParameterInfo info {};
            controller->getParameterInfo (i, info);
            parameters.push_back ({ info.id, info.stepCount, (info.flags & ParameterInfo::kIsBypass) != 0, info.flags });
        }
        ready = ! parameters.empty();
    }

    ~Instance() { vst3_host::destroy (*this); }
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    // Hands a stream to the component, then the same stream to the controller, as hosts restore a
    // project; returns the component's answer.
    tresult restore (const Bytes& bytes, StreamKind kind = kStreamKinds[0])
    {
        MemoryStream stream (bytes, kind);
        const auto result = component->setState (&stream);
        stream.seek (0, IBStream::kIBSeekSet, nullptr);
        controller->setComponentState (&stream);
        return result;
    }

    Bytes save()
    {
        MemoryStream stream ({});
        if (component->getState (&stream) != kResultOk)
            return {};
        return stream.data;
    }

    // The values the controller shows (after restore, which has it take them from the component).
    Settings settings()
    {
        Settings values;
        for (const auto& p : parameters)
            values.push_back (controller->getParamNormalized (p.id));
        return values;
    }

    // Sets every parameter through the controller, as a host does while stopped, and returns the
    // values the plug-in then holds (snapped to its grids), read back after syncing the controller.
    Settings apply (const Settings& values)
    {
        for (size_t i = 0; i < parameters.size() && i < values.size(); ++i)
            controller->setParamNormalized (parameters[i].id, values[i]);
        MemoryStream empty ({});
        controller->setComponentState (&empty);
        return settings();
    }

    int bypassIndex() const
    {
        for (size_t i = 0; i < parameters.size(); ++i)
            if (parameters[i].isBypass)
                return static_cast<int> (i);
        return -1;
    }

    // Active and processing stereo blocks of up to `maxBlock` samples at `rate` in `processMode` (real
    // time unless told), as a host starts playback; stop() deactivates it again.
    void start (int32 maxBlock, double rate, int32 processMode = kRealtime)
    {
        vst3_host::startStereo (*this, processMode, maxBlock, rate);
    }
    void stop() { vst3_host::stopProcessing (*this); }

    // Runs a few blocks of a loud stereo signal; true when every output sample is finite and within
    // the plug-in's +12 dBFS ceiling.
    bool processesCleanly()
    {
        constexpr int32 block = 256;
        start (block, 48000.0);

        std::vector<float> inL (block), inR (block), outL (block), outR (block);
        bool clean = true;
        for (int b = 0; b < 4; ++b)
        {
            for (int i = 0; i < block; ++i)
            {
                const double t = (b * block + i) / 48000.0;
                inL[static_cast<size_t> (i)] = static_cast<float> (0.8 * std::sin (6.283185307179586 * 220.0 * t));
                inR[static_cast<size_t> (i)] = static_cast<float> (0.5 * std::sin (6.283185307179586 * 3100.0 * t));
            }
            clean = clean
                    && vst3_host::processStereo (*processor, kRealtime, inL.data(), inR.data(), outL.data(),
                                                 outR.data(), block)
                           == kResultOk;
            for (int i = 0; i < block; ++i)
                for (float v : { outL[static_cast<size_t> (i)], outR[static_cast<size_t> (i)] })
                    clean = clean && std::isfinite (v) && std::fabs (v) <= 4.0f;
        }
        stop();
        return clean;
    }

    using vst3_host::Instance::component;
    using vst3_host::Instance::controller;
    using vst3_host::Instance::processor;
    std::vector<Parameter> parameters;
    bool ready = false;
};

// Settings spread over every parameter's range: parameter i at (start + i * step) modulo 1, on its steps,
// and the bypass switch as asked.
inline Settings spread (const Instance& plugin, double start, double step, bool bypassOn)
{
    Settings values;
    for (const auto& p : plugin.parameters)
    {
        const auto v = p.isBypass ? (bypassOn ? 1.0 : 0.0)
                                  : std::fmod (start + step * static_cast<double> (values.size()), 1.0);
        values.push_back (p.stepCount > 0 ? std::round (v * p.stepCount) / p.stepCount : v);
    }
    return values;
}

// The framework's VST3 layer ends the component's stream with a trailer after the plug-in's own block:
//   [plug-in block][8 zero bytes][private data][private-data size, 8 bytes LE]["JUCEPrivateData"]
inline constexpr char kMarker[] = "JUCEPrivateData";
inline constexpr size_t kMarkerSize = sizeof (kMarker) - 1;
inline constexpr size_t kFixedTrailer = 8 + 8 + kMarkerSize;

struct SavedStream
{
    Bytes block;       // the plug-in's own block
    Bytes privateData; // the framework's private data (the bypass switch)
};

// Takes a stream the plug-in saved apart; false when it is not block + trailer.
inline bool split (const Bytes& stream, SavedStream& parts)
{
    if (stream.size() < kFixedTrailer
        || std::memcmp (stream.data() + stream.size() - kMarkerSize, kMarker, kMarkerSize) != 0)
        return false;
    std::uint64_t size = 0;
    for (size_t i = 0; i < 8; ++i)
        size |= static_cast<std::uint64_t> (stream[stream.size() - kMarkerSize - 8 + i]) << (8 * i);
    if (size > stream.size() - kFixedTrailer)
        return false;
    const auto blockSize = stream.size() - kFixedTrailer - static_cast<size_t> (size);
    parts.block.assign (stream.begin(), stream.begin() + static_cast<std::ptrdiff_t> (blockSize));
    parts.privateData.assign (stream.begin() + static_cast<std::ptrdiff_t> (blockSize + 8),
                              stream.end() - static_cast<std::ptrdiff_t> (8 + kMarkerSize));
    return std::all_of (stream.begin() + static_cast<std::ptrdiff_t> (blockSize),
                        stream.begin() + static_cast<std::ptrdiff_t> (blockSize + 8), [] (auto b) { return b == 0; });
}

inline void appendWord (Bytes& bytes, std::uint64_t value)
{
    for (size_t i = 0; i < 8; ++i)
        bytes.push_back (static_cast<std::uint8_t> (value >> (8 * i)));
}

// block + zero word + private data + the given size word + marker.
inline Bytes withTrailer (const Bytes& block, const Bytes& privateData, std::uint64_t storedSize)
{
    Bytes bytes = block;
    appendWord (bytes, 0);
    bytes.insert (bytes.end(), privateData.begin(), privateData.end());
    appendWord (bytes, storedSize);
    bytes.insert (bytes.end(), kMarker, kMarker + kMarkerSize);
    return bytes;
}

// The XML text of the plug-in's block in a stream it saved (empty when the stream is no block and
// trailer), and a block around a text as the framework writes one: magic, the text's length, the text,
// a zero byte.
inline std::string xmlOf (const Bytes& stream)
{
    SavedStream parts;
    if (! split (stream, parts) || parts.block.size() < 9)
        return {};
    return std::string (parts.block.begin() + 8, parts.block.end() - 1);
}

inline Bytes blockOf (const std::string& xml)
{
    Bytes block { 'V', 'C', '2', '!' };
    const auto length = static_cast<std::uint32_t> (xml.size());
    for (int i = 0; i < 4; ++i)
        block.push_back (static_cast<std::uint8_t> (length >> (8 * i)));
    block.insert (block.end(), xml.begin(), xml.end());
    block.push_back (0);
    return block;
}

// The text with `attributes` (each with its leading space) on the root element, where the oversampling
// settings live.
inline std::string withRootAttributes (std::string xml, const std::string& attributes)
{
    const std::string root = "<Varnelo";
    const auto at = xml.find (root);
    if (at != std::string::npos)
        xml.insert (at + root.size(), attributes);
    return xml;
}

// A stream the plug-in saved with its oversampling settings given as the root's attributes: the
// stream's block handed back with them, and the state saved again.
inline Bytes savedWithRootAttributes (Instance& plugin, const std::string& attributes)
{
    plugin.restore (blockOf (withRootAttributes (xmlOf (plugin.save()), attributes)));
    return plugin.save();
}

// The value of the root element's attribute `name` in a saved text; empty when it has none.
inline std::string rootAttribute (const std::string& xml, const std::string& name)
{
    const auto root = xml.find ("<Varnelo");
    const auto end = xml.find ('>', root);
    if (root == std::string::npos || end == std::string::npos)
        return {};
    const auto at = xml.substr (root, end - root).find (" " + name + "=\"");
    if (at == std::string::npos)
        return {};
    const auto from = root + at + name.size() + 3;
    return xml.substr (from, xml.find ('"', from) - from);
}

} // namespace rawhost
