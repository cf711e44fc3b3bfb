// The bundle's library read the way a host's scanner reads it, without the framework's host in
// between: load it, call its module entry, and ask its factory for the classes it offers.
#include <juce_audio_processors/format_types/VST3_SDK/pluginterfaces/base/ipluginbase.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{
using namespace Steinberg;

// The SDK's text form of a class ID: the four 32-bit words in hexadecimal. Outside Windows the
// bytes already run in that order; in the COM layout the first word and two half-words are swapped.
std::string classIdText (const TUID id)
{
#if COM_COMPATIBLE
    const int order[16] = { 3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15 };
#else
    const int order[16] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };
#endif
    std::string text;
    for (const int index : order)
    {
        char hex[3];
        std::snprintf (hex, sizeof (hex), "%02X", static_cast<unsigned char> (id[index]));
        text += hex;
    }
    return text;
}

// The library inside the bundle: Contents/<architecture>-linux/VARNELO.so.
std::filesystem::path bundleLibrary()
{
    for (const auto& entry :
         std::filesystem::directory_iterator (std::filesystem::path (VARNELO_VST3_BUNDLE) / "Contents"))
    {
        const auto candidate = entry.path() / "VARNELO.so";
        if (std::filesystem::exists (candidate))
            return candidate;
    }
    return {};
}

// Loads the library and its factory for one test, and unloads it in the order the VST3 module
// rules ask for: release the factory, call ModuleExit, then close the library.
class Module
{
public:
    Module()
    {
        const auto path = bundleLibrary();
        if (path.empty())
            return;
        handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        using Entry = bool (*) (void*);
        // The formatter would take "(*)()" for a call.
        // clang-format off
        using GetFactory = IPluginFactory* (*)();
        // clang-format on
        auto entry = reinterpret_cast<Entry> (dlsym (handle, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
        entered = entry != nullptr && entry (handle);
        if (entered && getFactory != nullptr)
            factory = getFactory();
    }

    ~Module()
    {
        if (factory != nullptr)
            factory->release();
        if (entered)
            if (auto exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                exit();
        if (handle != nullptr)
            dlclose (handle);
    }

    void* handle = nullptr;
    bool entered = false;
    IPluginFactory* factory = nullptr;
};
} // namespace

TEST (BundleFactory, ExportsTheVst3EntryPoints)
{
    const auto path = bundleLibrary();
    ASSERT_FALSE (path.empty()) << "no VARNELO.so in " << VARNELO_VST3_BUNDLE;
    void* handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();
    for (const char* name : { "GetPluginFactory", "ModuleEntry", "ModuleExit" })
        EXPECT_NE (dlsym (handle, name), nullptr) << name;
    dlclose (handle);
}

// The component, the controller and, from JUCE 8 on, the compatibility class, in this order.
TEST (BundleFactory, OffersComponentControllerAndCompatibilityClasses)
{
    Module module;
    ASSERT_TRUE (module.entered);
    ASSERT_NE (module.factory, nullptr);

    PFactoryInfo factoryInfo {};
    ASSERT_EQ (module.factory->getFactoryInfo (&factoryInfo), kResultOk);
    EXPECT_STREQ (factoryInfo.vendor, "Pellam Audio");
    EXPECT_STREQ (factoryInfo.email, "");
    EXPECT_EQ (factoryInfo.flags, PFactoryInfo::kUnicode);

    IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (module.factory->queryInterface (IPluginFactory2_iid, reinterpret_cast<void**> (&factory2)), kResultOk);
    ASSERT_NE (factory2, nullptr);

    struct Row
    {
        const char* category;
        const char* subCategories;
        const char* classId;
    };
    const Row rows[] = {
        { "Audio Module Class", "Fx", "ABCDEF019182FAEB506C6C6D56726E31" },
        { "Component Controller Class", "Fx", "ABCDEF011234ABCD506C6C6D56726E31" },
        { "Plugin Compatibility Class", "", "ABCDEF01C0DEF00D506C6C6D56726E31" },
    };
    ASSERT_EQ (factory2->countClasses(), VARNELO_FACTORY_CLASSES);
    for (int index = 0; index < VARNELO_FACTORY_CLASSES; ++index)
    {
        SCOPED_TRACE (rows[index].category);
        PClassInfo2 info {};
        ASSERT_EQ (factory2->getClassInfo2 (index, &info), kResultOk);
        EXPECT_STREQ (info.category, rows[index].category);
        EXPECT_STREQ (info.name, "VARNELO");
        EXPECT_STREQ (info.subCategories, rows[index].subCategories);
        EXPECT_EQ (classIdText (info.cid), rows[index].classId);
        EXPECT_STREQ (info.vendor, "Pellam Audio");
        EXPECT_STREQ (info.version, VARNELO_VERSION);
        EXPECT_EQ (std::strncmp (info.sdkVersion, "VST 3.", 6), 0) << info.sdkVersion;
        EXPECT_EQ (info.classFlags, 0u);
        EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);
    }
    factory2->release();
}

// Every factory preset file names the class its chunk is for: the audio component as this bundle's
// factory lists it. A host applies a preset only to a component of that class.
TEST (BundleFactory, PresetFilesNameTheAudioComponentClass)
{
    Module module;
    ASSERT_TRUE (module.entered);
    ASSERT_NE (module.factory, nullptr);
    std::string componentId;
    for (int index = 0; index < module.factory->countClasses(); ++index)
    {
        PClassInfo info {};
        ASSERT_EQ (module.factory->getClassInfo (index, &info), kResultOk);
        if (std::strcmp (info.category, "Audio Module Class") == 0)
            componentId = classIdText (info.cid);
    }
    ASSERT_EQ (componentId.size(), 32u);

    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator (VARNELO_VST3_PRESETS))
    {
        if (entry.path().extension() != ".vstpreset")
            continue;
        ++files;
        std::FILE* file = std::fopen (entry.path().c_str(), "rb");
        ASSERT_NE (file, nullptr) << entry.path();
        char header[40] {};
        const auto read = std::fread (header, 1, sizeof (header), file);
        std::fclose (file);
        ASSERT_EQ (read, sizeof (header)) << entry.path();
        EXPECT_EQ (std::string (header, 4), "VST3") << entry.path();
        EXPECT_EQ (std::string (header + 8, 32), componentId) << entry.path();
    }
    EXPECT_GE (files, 12);
}
