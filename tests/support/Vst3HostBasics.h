// The parts every VST3 test host of this tree is made of, written against the SDK's interface headers only (no
// framework on the host side): the host's own reference-counted objects, an in-memory stream, the plug-in's
// library loaded by path, one component with its controller created, connected and torn down, and stereo
// 32-bit audio handed to the processor with the block's parameter changes. Shared by the raw hosts of
// tests/e2e and tests/fuzz and the Windows test host (tests/windows), which is built for Windows with mingw
// and natively for Linux.
#pragma once

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

namespace vst3_host
{
using namespace Steinberg;
using namespace Steinberg::Vst;

using Bytes = std::vector<std::uint8_t>;

inline void copyTo (String128 target, const char* text)
{
    int i = 0;
    for (; text[i] != 0 && i < 127; ++i)
        target[i] = static_cast<char16> (text[i]);
    target[i] = 0;
}

// Reference counting for the host's own objects, which the host owns for as long as it needs them.
template <typename Interface> struct HostObject : Interface
{
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override { return --references; }
    std::atomic<uint32> references { 1 };
};

#define VARNELO_QUERY(Interface)                                                                         \
 tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override                                 \
 {                                                                                                       \
  if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, Interface::iid)) \
  {                                                                                                      \
   addRef();                                                                                             \
   *obj = static_cast<Interface*> (this);                                                                \
   return kResultOk;                                                                                     \
  }                                                                                                      \
  *obj = nullptr;                                                                                        \
  return kNoInterface;                                                                                   \
 }

struct Host : HostObject<IHostApplication>
{
    explicit Host (const char* hostName = "VARNELO test host") : name (hostName) {}

    VARNELO_QUERY (IHostApplication)
    tresult PLUGIN_API getName (String128 text) override
    {
        copyTo (text, name);
        return kResultOk;
    }
    // No host-side messages or attribute lists: the framework's component and controller talk directly.
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }

    const char* name;
};

struct ComponentHandler : HostObject<IComponentHandler>
{
    VARNELO_QUERY (IComponentHandler)
    tresult PLUGIN_API beginEdit (ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (ParamID, ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }
};

template <typename Interface> Interface* queryFrom (FUnknown* object)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface (Interface::iid, &result) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (result);
}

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
inline const StreamKind& kSizedStream = kStreamKinds[0];
inline const StreamKind& kUnsizedStream = kStreamKinds[1];

// A host's in-memory stream over a byte vector: reads past the end deliver what is left.
struct MemoryStream : HostObject<IBStream>, ISizeableStream
{
    MemoryStream (Bytes bytes, StreamKind how = kSizedStream) : data (std::move (bytes)), kind (how) {}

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
        const auto count = static_cast<int32> (
            std::max<int64> (0, std::min<int64> ({ numBytes, available, kind.largestRead })));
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

// The plug-in's library, loaded by path and unloaded with this object; entering it (ModuleEntry on Linux,
// InitDll on Windows) is left to the caller, which checks each step its own way.
struct Module
{
#if defined(_WIN32)
    explicit Module (const std::string& path) : handle (LoadLibraryA (path.c_str()))
    {
        if (handle == nullptr)
            error = "LoadLibrary failed with error " + std::to_string (GetLastError());
    }
    ~Module()
    {
        if (handle != nullptr)
            FreeLibrary (handle);
    }
    void* symbol (const char* name) const
    {
        return reinterpret_cast<void*> (GetProcAddress (handle, name));
    }

    HMODULE handle = nullptr;
#else
    explicit Module (const std::string& path) : handle (dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (handle == nullptr)
            error = dlerror();
    }
    ~Module()
    {
        if (handle != nullptr)
            dlclose (handle);
    }
    void* symbol (const char* name) const
    {
        return dlsym (handle, name);
    }

    void* handle = nullptr;
#endif
    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    std::string error; // why it did not load
};

using GetFactoryProc = IPluginFactory*(PLUGIN_API*) ();

// One component with its controller, as create() leaves them and destroy() takes them down.
struct Instance
{
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    IConnectionPoint* componentPoint = nullptr;
    IConnectionPoint* controllerPoint = nullptr;
    IComponentHandler* handler = nullptr;
};

// Creates the component of class `componentId` and its controller, initialises both with `host`, gives the
// controller `handler` (when there is one) and connects the two, as hosts do. False when a step fails; what was
// made is in `in` for destroy() either way.
inline bool create (IPluginFactory& factory, const TUID componentId, Host& host, IComponentHandler* handler, Instance& in)
{
    void* object = nullptr;
    if (factory.createInstance (componentId, IComponent::iid, &object) != kResultOk || object == nullptr)
        return false;
    in.component = static_cast<IComponent*> (object);
    if (in.component->initialize (&host) != kResultOk)
        return false;
    in.processor = queryFrom<IAudioProcessor> (in.component);

    TUID controllerId;
    if (in.component->getControllerClassId (controllerId) != kResultOk)
        return false;
    object = nullptr;
    if (factory.createInstance (controllerId, IEditController::iid, &object) != kResultOk || object == nullptr)
        return false;
    in.controller = static_cast<IEditController*> (object);
    if (in.controller->initialize (&host) != kResultOk)
        return false;
    if (handler != nullptr)
    {
        in.controller->setComponentHandler (handler);
        in.handler = handler;
    }

    in.componentPoint = queryFrom<IConnectionPoint> (in.component);
    in.controllerPoint = queryFrom<IConnectionPoint> (in.controller);
    if (in.componentPoint == nullptr || in.controllerPoint == nullptr)
        return false;
    in.componentPoint->connect (in.controllerPoint);
    in.controllerPoint->connect (in.componentPoint);
    return in.processor != nullptr;
}

inline void destroy (Instance& in)
{
    if (in.componentPoint != nullptr && in.controllerPoint != nullptr)
    {
        in.componentPoint->disconnect (in.controllerPoint);
        in.controllerPoint->disconnect (in.componentPoint);
    }
    for (FUnknown* p : { static_cast<FUnknown*> (in.componentPoint), static_cast<FUnknown*> (in.controllerPoint),
                         static_cast<FUnknown*> (in.processor) })
        if (p != nullptr)
            p->release();
    if (in.controller != nullptr)
    {
        if (in.handler != nullptr)
            in.controller->setComponentHandler (nullptr);
        in.controller->terminate();
        in.controller->release();
    }
    if (in.component != nullptr)
    {
        in.component->terminate();
        in.component->release();
    }
    in = {};
}

// Stereo in and out, set up for 32-bit blocks of up to `maxBlock` samples at `sampleRate`, active and processing.
inline void startStereo (Instance& in, int32 processMode, int32 maxBlock, double sampleRate)
{
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    in.processor->setBusArrangements (&stereo, 1, &stereo, 1);
    in.component->activateBus (kAudio, kInput, 0, true);
    in.component->activateBus (kAudio, kOutput, 0, true);
    ProcessSetup setup { processMode, kSample32, maxBlock, sampleRate };
    in.processor->setupProcessing (setup);
    in.component->setActive (true);
    in.processor->setProcessing (true);
}

inline void stopProcessing (Instance& in)
{
    in.processor->setProcessing (false);
    in.component->setActive (false);
}

// A block's parameter changes: any number of points per parameter, each at its own sample offset (as
// automation arrives within a block), or one at the first sample as most hosts send them.
struct ParameterChanges final : HostObject<IParameterChanges>
{
    struct Queue final : HostObject<IParamValueQueue>
    {
        VARNELO_QUERY (IParamValueQueue)
        ParamID id = 0;
        std::vector<std::pair<int32, ParamValue>> points;

        ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return static_cast<int32> (points.size()); }
        tresult PLUGIN_API getPoint (int32 index, int32& offset, ParamValue& value) override
        {
            if (index < 0 || index >= getPointCount())
                return kResultFalse;
            offset = points[static_cast<size_t> (index)].first;
            value = points[static_cast<size_t> (index)].second;
            return kResultOk;
        }
        tresult PLUGIN_API addPoint (int32, ParamValue, int32&) override { return kResultFalse; }
    };

    VARNELO_QUERY (IParameterChanges)
    std::deque<Queue> queues; // host objects stay where they were made

    void add (ParamID id, int32 offset, ParamValue value)
    {
        auto queue = std::find_if (queues.begin(), queues.end(), [id] (const Queue& q) { return q.id == id; });
        if (queue == queues.end())
        {
            queues.emplace_back();
            queues.back().id = id;
            queue = std::prev (queues.end());
        }
        queue->points.emplace_back (offset, value);
    }

    int32 PLUGIN_API getParameterCount() override { return static_cast<int32> (queues.size()); }
    IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? &queues[static_cast<size_t> (index)] : nullptr;
    }
    IParamValueQueue* PLUGIN_API addParameterData (const ParamID&, int32&) override { return nullptr; }
};

// One block of `samples` stereo 32-bit samples through the processor, with the parameter changes given.
inline tresult processStereo (IAudioProcessor& processor, int32 processMode, float* inL, float* inR, float* outL,
                              float* outR, int32 samples, IParameterChanges* changes = nullptr)
{
    float* inChannels[] = { inL, inR };
    float* outChannels[] = { outL, outR };
    AudioBusBuffers inBus, outBus;
    inBus.numChannels = outBus.numChannels = 2;
    inBus.channelBuffers32 = inChannels;
    outBus.channelBuffers32 = outChannels;
    ProcessData data;
    data.processMode = processMode;
    data.symbolicSampleSize = kSample32;
    data.numSamples = samples;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = changes;
    return processor.process (data);
}
} // namespace vst3_host
