// The built VARNELO.vst3 as a host meets it at the VST3 interface, written against the SDK's interface
// headers only (no framework on the host side): the library loaded through its entry points, one
// component with its controller, state streams handed to IComponent::setState and
// IEditController::setComponentState as hosts do, parameters read and set through the controller, and
// a little audio processed. Shared by the state-stream tests and the state-stream fuzzer.
#pragma once

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace rawhost
{
using namespace Steinberg;
using namespace Steinberg::Vst;

using Bytes = std::vector<std::uint8_t>;

// Reference counting for the host's own objects, which the host owns for as long as it needs them.
template <typename Interface>
struct HostObject : Interface
{
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override { return --references; }
    std::atomic<uint32> references { 1 };
};

struct Host : HostObject<IHostApplication>
{
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, IHostApplication::iid))
        {
            addRef();
            *obj = static_cast<IHostApplication*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    tresult PLUGIN_API getName (String128 name) override
    {
        const char text[] = "VARNELO state-stream host";
        for (size_t i = 0; i < sizeof (text); ++i)
            name[i] = static_cast<char16> (text[i]);
        return kResultOk;
    }
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }
};

// How a host's stream behaves: with or without ISizeableStream (the framework reads the two kinds by
// different code), and how many bytes at most one read delivers.
struct StreamKind
{
    const char* name;
    bool sizeable;
    int32 largestRead;
};

inline const StreamKind kStreamKinds[] = {
    { "sized stream", true, 0x7fffffff },
    { "unsized stream", false, 0x7fffffff },
    { "sized stream read 7 bytes at a time", true, 7 },
};

// A host's in-memory stream over a byte vector: reads past the end deliver what is left.
struct MemoryStream : HostObject<IBStream>, ISizeableStream
{
    MemoryStream (Bytes bytes, StreamKind how = kStreamKinds[0]) : data (std::move (bytes)), kind (how) {}

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, IBStream::iid))
        {
            addRef();
            *obj = static_cast<IBStream*> (this);
            return kResultOk;
        }
        if (kind.sizeable && FUnknownPrivate::iidEqual (iid, ISizeableStream::iid))
        {
            addRef();
            *obj = static_cast<ISizeableStream*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return HostObject<IBStream>::addRef(); }
    uint32 PLUGIN_API release() override { return HostObject<IBStream>::release(); }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto available = static_cast<int64> (data.size()) - position;
        const auto count = static_cast<int32> (std::max<int64> (0, std::min<int64> ({ numBytes, available, kind.largestRead })));
        if (count > 0)
            std::memcpy (buffer, data.data() + position, static_cast<size_t> (count));
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = count;
        return kResultOk;
    }
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;
        const auto end = static_cast<size_t> (position + numBytes);
        if (data.size() < end)
            data.resize (end);
        if (numBytes > 0)
            std::memcpy (data.data() + position, buffer, static_cast<size_t> (numBytes));
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : static_cast<int64> (data.size());
        if (base + pos < 0)
            return kResultFalse;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }
    tresult PLUGIN_API tell (int64* pos) override
    {
        *pos = position;
        return kResultOk;
    }
    tresult PLUGIN_API getStreamSize (int64& size) override
    {
        size = static_cast<int64> (data.size());
        return kResultOk;
    }
    tresult PLUGIN_API setStreamSize (int64 size) override
    {
        if (size < 0)
            return kResultFalse;
        data.resize (static_cast<size_t> (size));
        return kResultOk;
    }

    Bytes data;
    StreamKind kind;
    int64 position = 0;
};

template <typename Interface>
Interface* queryFrom (FUnknown* object)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface (Interface::iid, &result) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (result);
}

// The bundle's library, entered as a host enters it; left when the last user is gone.
class Library
{
public:
    explicit Library (const std::string& path)
    {
        handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            error = dlerror();
            return;
        }
        auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
        exitModule = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit"));
        auto getFactory = reinterpret_cast<IPluginFactory* (PLUGIN_API*) ()> (dlsym (handle, "GetPluginFactory"));
        if (entry == nullptr || exitModule == nullptr || getFactory == nullptr || ! entry (handle))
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
        if (handle != nullptr)
            dlclose (handle);
    }
    Library (const Library&) = delete;
    Library& operator= (const Library&) = delete;

    IPluginFactory* factory = nullptr;
    std::string error;

private:
    void* handle = nullptr;
    bool entered = false;
    bool (*exitModule)() = nullptr;
};

// One parameter as the controller lists it.
struct Parameter
{
    ParamID id;
    int32 stepCount;
    bool isBypass;
};

// What a host holds of the plug-in's settings: every parameter's normalised value, in the
// controller's order (the bypass switch included).
using Settings = std::vector<double>;

// One component with its controller, created, initialised and connected as hosts do.
class Instance
{
public:
    Instance (IPluginFactory& factory, Host& host)
    {
        for (int32 i = 0; i < factory.countClasses(); ++i)
        {
            PClassInfo info;
            if (factory.getClassInfo (i, &info) == kResultOk && std::string (info.category) == kVstAudioEffectClass)
            {
                void* object = nullptr;
                if (factory.createInstance (info.cid, IComponent::iid, &object) == kResultOk)
                    component = static_cast<IComponent*> (object);
                break;
            }
        }
        if (component == nullptr || component->initialize (&host) != kResultOk)
            return;
        processor = queryFrom<IAudioProcessor> (component);

        TUID controllerId;
        void* object = nullptr;
        if (component->getControllerClassId (controllerId) != kResultOk
            || factory.createInstance (controllerId, IEditController::iid, &object) != kResultOk)
            return;
        controller = static_cast<IEditController*> (object);
        if (controller->initialize (&host) != kResultOk)
            return;
        componentPoint = queryFrom<IConnectionPoint> (component);
        controllerPoint = queryFrom<IConnectionPoint> (controller);
        if (componentPoint == nullptr || controllerPoint == nullptr || processor == nullptr)
            return;
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);

        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            ParameterInfo info {};
            controller->getParameterInfo (i, info);
            parameters.push_back ({ info.id, info.stepCount, (info.flags & ParameterInfo::kIsBypass) != 0 });
        }
        ready = ! parameters.empty();
    }

    ~Instance()
    {
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        for (FUnknown* p : { static_cast<FUnknown*> (componentPoint), static_cast<FUnknown*> (controllerPoint),
                             static_cast<FUnknown*> (processor) })
            if (p != nullptr)
                p->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }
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

    // Runs a few blocks of a loud stereo signal; true when every output sample is finite and within
    // the plug-in's +12 dBFS ceiling.
    bool processesCleanly()
    {
        constexpr int32 block = 256;
        SpeakerArrangement stereo = SpeakerArr::kStereo;
        processor->setBusArrangements (&stereo, 1, &stereo, 1);
        component->activateBus (kAudio, kInput, 0, true);
        component->activateBus (kAudio, kOutput, 0, true);
        ProcessSetup setup { kRealtime, kSample32, block, 48000.0 };
        processor->setupProcessing (setup);
        component->setActive (true);
        processor->setProcessing (true);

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
            float* inChannels[] = { inL.data(), inR.data() };
            float* outChannels[] = { outL.data(), outR.data() };
            AudioBusBuffers inBus, outBus;
            inBus.numChannels = outBus.numChannels = 2;
            inBus.channelBuffers32 = inChannels;
            outBus.channelBuffers32 = outChannels;
            ProcessData data;
            data.processMode = kRealtime;
            data.symbolicSampleSize = kSample32;
            data.numSamples = block;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            clean = clean && processor->process (data) == kResultOk;
            for (int i = 0; i < block; ++i)
                for (float v : { outL[static_cast<size_t> (i)], outR[static_cast<size_t> (i)] })
                    clean = clean && std::isfinite (v) && std::fabs (v) <= 4.0f;
        }
        processor->setProcessing (false);
        component->setActive (false);
        return clean;
    }

    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    std::vector<Parameter> parameters;
    bool ready = false;

private:
    IConnectionPoint* componentPoint = nullptr;
    IConnectionPoint* controllerPoint = nullptr;
};

// The framework's VST3 layer ends the component's stream with a trailer after the plug-in's own block:
//   [plug-in block][8 zero bytes][private data][private-data size, 8 bytes LE]["JUCEPrivateData"]
inline constexpr char kMarker[] = "JUCEPrivateData";
inline constexpr size_t kMarkerSize = sizeof (kMarker) - 1;
inline constexpr size_t kFixedTrailer = 8 + 8 + kMarkerSize;

struct SavedStream
{
    Bytes block;        // the plug-in's own block
    Bytes privateData;  // the framework's private data (the bypass switch)
};

// Takes a stream the plug-in saved apart; false when it is not block + trailer.
inline bool split (const Bytes& stream, SavedStream& parts)
{
    if (stream.size() < kFixedTrailer || std::memcmp (stream.data() + stream.size() - kMarkerSize, kMarker, kMarkerSize) != 0)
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

} // namespace rawhost
