// What the VST3 test host's programs share: the printed checks and their counts, the host's own reference-counted
// objects (host application, component handler), and creating, connecting and destroying one plug-in instance
// from its factory. Written against the VST3 interface headers only.
#pragma once

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace vst3_host
{
using namespace Steinberg;
using namespace Steinberg::Vst;

// One printed line per check: "ok   what" or "FAIL what".
inline int passed = 0, failed = 0;
// When set, failed checks are also listed here (the checks' own tests read them).
inline std::vector<std::string>* failures = nullptr;

inline void check (bool ok, const std::string& what)
{
    std::printf ("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    ++(ok ? passed : failed);
    if (! ok && failures != nullptr)
        failures->push_back (what);
}

inline std::string narrow (const char16* text)
{
    std::string s;
    for (; *text != 0; ++text)
        s += *text < 128 ? static_cast<char> (*text) : '?';
    return s;
}

inline void copyTo (String128 target, const char* text)
{
    int i = 0;
    for (; text[i] != 0 && i < 127; ++i)
        target[i] = static_cast<char16> (text[i]);
    target[i] = 0;
}

// Reference counting for the host's own objects, which live on the stack for the whole run.
template <typename Interface>
struct HostObject : Interface
{
    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override { return --references; }
    std::atomic<uint32> references { 1 };
};

#define VARNELO_QUERY(Interface)                                                                                  \
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override                                       \
    {                                                                                                             \
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, Interface::iid))    \
        {                                                                                                         \
            addRef();                                                                                             \
            *obj = static_cast<Interface*> (this);                                                                \
            return kResultOk;                                                                                     \
        }                                                                                                         \
        *obj = nullptr;                                                                                           \
        return kNoInterface;                                                                                      \
    }

struct Host : HostObject<IHostApplication>
{
    VARNELO_QUERY (IHostApplication)
    tresult PLUGIN_API getName (String128 name) override
    {
        copyTo (name, "VARNELO test host");
        return kResultOk;
    }
    // No host-side messages or attribute lists: the framework's component and controller talk directly.
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }
};

struct ComponentHandler : HostObject<IComponentHandler>
{
    VARNELO_QUERY (IComponentHandler)
    tresult PLUGIN_API beginEdit (ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (ParamID, ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }
};

template <typename Interface>
Interface* queryFrom (FUnknown* object)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface (Interface::iid, &result) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (result);
}

struct Instance
{
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    IConnectionPoint* componentPoint = nullptr;
    IConnectionPoint* controllerPoint = nullptr;
};

inline bool create (IPluginFactory* factory, const TUID componentId, Host& host, ComponentHandler& handler, Instance& in)
{
    void* object = nullptr;
    if (factory->createInstance (componentId, IComponent::iid, &object) != kResultOk || object == nullptr)
        return false;
    in.component = static_cast<IComponent*> (object);
    if (in.component->initialize (&host) != kResultOk)
        return false;
    in.processor = queryFrom<IAudioProcessor> (in.component);

    TUID controllerId;
    if (in.component->getControllerClassId (controllerId) != kResultOk)
        return false;
    object = nullptr;
    if (factory->createInstance (controllerId, IEditController::iid, &object) != kResultOk || object == nullptr)
        return false;
    in.controller = static_cast<IEditController*> (object);
    if (in.controller->initialize (&host) != kResultOk)
        return false;
    in.controller->setComponentHandler (&handler);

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
} // namespace vst3_host
