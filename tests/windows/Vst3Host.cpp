// A small VST3 host that checks VARNELO.vst3 the way a host meets it: it loads the library through its exported
// entry points, reads the factory, creates and connects the component and the controller, lists the parameters,
// processes audio with settings sent as parameter changes, and saves and restores the state. It is written
// against the VST3 interface headers only, so the same source runs the Windows library under Wine and the Linux
// library natively; the Linux run's audio is the reference that the Windows run must match.
//
// Usage: vst3-host LIBRARY [--classes N] [--write FILE | --compare FILE]
//        vst3-host LIBRARY [--classes N] --editor FOLDER [--reference FOLDER]     (Windows only)
//   LIBRARY        the library file inside the bundle (Contents/x86_64-win/VARNELO.vst3 or .../VARNELO.so)
//   --classes N    classes the factory must list (the framework's compatibility class counts when it has one)
//   --write FILE   write the processed audio (32-bit floats, interleaved stereo) to FILE
//   --compare FILE compare the processed audio with FILE, equal within 1e-5 (-100 dB)
//   --editor FOLDER instead of the audio and state checks, open the plug-in's view in a window of the host's own,
//                  as a Windows DAW does, and check what it paints (EditorView.cpp); the captures go to FOLDER
//   --reference FOLDER the Linux screenshot tool's images of the panel (editor-photographic-1x.png and -1.5x.png),
//                  which the captures must resemble region by region
// Prints one line per check and "N passed, N failed"; the exit code is 0 only when every check passed.

#include "HostSupport.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#if defined(_WIN32)
 #include "EditorView.h"
 #include <windows.h>
#endif

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst3_host;

namespace
{
// The framework numbers a parameter by the 31-multiplier hash of its string ID, top bit cleared.
ParamID parameterIdFor (const char* stringId)
{
    uint32 hash = 0;
    for (const char* c = stringId; *c != 0; ++c)
        hash = hash * 31u + static_cast<unsigned char> (*c);
    return hash & 0x7fffffffu;
}

struct Parameter
{
    const char* id;
    const char* title;
    double setting; // normalised value sent before processing: every one away from its default
};

const Parameter kParameters[] = {
    { "input", "Input", 0.6 },
    { "recLevel", "Rec Level", 0.7 },
    { "bias", "Bias", 0.35 },
    { "speed", "Speed", 0.0 },
    { "formula", "Tape", 2.0 / 3.0 },
    { "hfRec", "HF Rec Adjust", 0.6 },
    { "hfPlay", "HF Play Adjust", 0.4 },
    { "lfPlay", "LF Play Adjust", 0.7 },
    { "transport", "Transport", 1.0 },
    { "wowFlutter", "Wow & Flutter", 0.8 },
    { "hiss", "Hiss", 1.0 },
    { "trueStereo", "True Stereo", 0.0 },
    { "output", "Output", 0.45 },
};

constexpr double kSampleRate = 48000.0;
constexpr double kTwoPi = 6.283185307179586;
constexpr int kMaxBlock = 512;
// Uneven block lengths, so that the engine's 256-sample sub-blocks fall at different places in each block.
const int kBlocks[] = { 512, 1, 255, 300, 512, 64, 511, 480, 480, 200, 512, 3 };

// Deterministic stereo test signal: two tones that drive the tape into saturation, and a little noise.
std::vector<float> testSignal (int frames)
{
    std::vector<float> s (static_cast<size_t> (frames) * 2);
    uint32_t noise = 0x12345678u;
    for (int n = 0; n < frames; ++n)
    {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const double t = n / kSampleRate;
        const double white = static_cast<double> (noise) / 4294967296.0 - 0.5;
        s[2 * static_cast<size_t> (n)] = static_cast<float> (0.7 * std::sin (kTwoPi * 110.0 * t) + 0.02 * white);
        s[2 * static_cast<size_t> (n) + 1] = static_cast<float> (0.5 * std::sin (kTwoPi * 3150.0 * t + 0.3)
                                                                 + 0.02 * white);
    }
    return s;
}

#if defined(_WIN32)
// What Windows shows in the file's properties, read through the Windows version API.
void checkVersionResource (const std::string& path)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA (path.c_str(), &ignored);
    std::vector<char> block (size);
    if (size == 0 || ! GetFileVersionInfoA (path.c_str(), 0, size, block.data()))
    {
        check (false, "version resource readable");
        return;
    }
    void* value = nullptr;
    UINT length = 0;
    const auto* fixed = VerQueryValueA (block.data(), "\\", &value, &length) && length >= sizeof (VS_FIXEDFILEINFO)
                            ? static_cast<const VS_FIXEDFILEINFO*> (value)
                            : nullptr;
    check (fixed != nullptr && fixed->dwFileVersionMS == 0x00000001 && fixed->dwFileVersionLS == 0
               && fixed->dwProductVersionMS == 0 && fixed->dwProductVersionLS == 0 && fixed->dwFileFlags == 0
               && fixed->dwFileOS == 0 && fixed->dwFileType == 0 && fixed->dwFileSubtype == 0,
           "file properties: file version 0.1.0.0, product version 0.0.0.0, flags, OS, type and subtype 0");

    const std::pair<const char*, const char*> strings[] = {
        { "CompanyName", "VARNELO" },
        { "FileDescription", "VARNELO" },
        { "FileVersion", VARNELO_WINDOWS_FILE_VERSION },
        { "ProductName", "VARNELO" },
        { "ProductVersion", VARNELO_WINDOWS_FILE_VERSION },
    };
    for (const auto& [name, expected] : strings)
    {
        const std::string key = std::string ("\\StringFileInfo\\040904E4\\") + name;
        const bool found = VerQueryValueA (block.data(), key.c_str(), &value, &length) && length > 0;
        const std::string text = found ? static_cast<const char*> (value) : "";
        check (found && text == expected, std::string ("file properties: ") + name + " \"" + text + "\"");
    }
    const bool translated = VerQueryValueA (block.data(), "\\VarFileInfo\\Translation", &value, &length) && length >= 4;
    check (translated && static_cast<const WORD*> (value)[0] == 0x0409 && static_cast<const WORD*> (value)[1] == 0x04E4,
           "file properties: translation 0x0409, code page 0x04E4");
}
#endif

std::vector<float> process (Instance& in, const std::vector<float>& input, ParameterChanges* changes)
{
    startStereo (in, kOffline, kMaxBlock, kSampleRate);

    const int frames = static_cast<int> (input.size() / 2);
    std::vector<float> output (input.size());
    std::vector<float> inL (kMaxBlock), inR (kMaxBlock), outL (kMaxBlock), outR (kMaxBlock);
    int done = 0;
    for (int b = 0; done < frames; ++b)
    {
        const int count = std::min (kBlocks[static_cast<size_t> (b) % (sizeof (kBlocks) / sizeof (kBlocks[0]))],
                                    frames - done);
        for (int i = 0; i < count; ++i)
        {
            inL[static_cast<size_t> (i)] = input[2 * static_cast<size_t> (done + i)];
            inR[static_cast<size_t> (i)] = input[2 * static_cast<size_t> (done + i) + 1];
        }
        processStereo (*in.processor, kOffline, inL.data(), inR.data(), outL.data(), outR.data(), count,
                       b == 0 ? changes : nullptr);

        for (int i = 0; i < count; ++i)
        {
            output[2 * static_cast<size_t> (done + i)] = outL[static_cast<size_t> (i)];
            output[2 * static_cast<size_t> (done + i) + 1] = outR[static_cast<size_t> (i)];
        }
        done += count;
    }

    stopProcessing (in);
    return output;
}

// The SDK's text form of a class ID: its four words in hexadecimal, whatever the byte order in memory.
std::string idText (const TUID id)
{
    char8 text[40] = {};
    FUID::fromTUID (id).toString (text);
    return text;
}

// A fresh instance with the parameters, audio and state checks; the audio is written or compared when asked.
void checkAudioAndState (IPluginFactory* factory, const TUID componentId, const std::string& writeFile,
                         const std::string& compareFile)
{
    Host host;
    ComponentHandler handler;
    Instance first;
    const bool created = create (*factory, componentId, host, &handler, first);
    check (created, "component and controller created, initialised and connected");

    if (created)
    {
        check (first.component->getBusCount (kEvent, kInput) == 0 && first.component->getBusCount (kEvent, kOutput) == 0,
               "no event (MIDI) buses");
        check (first.processor->canProcessSampleSize (kSample32) == kResultTrue
                   && first.processor->canProcessSampleSize (kSample64) != kResultTrue,
               "processes 32-bit samples only");
        check (first.processor->getTailSamples() == 0, "tail of 0 samples");

        const int count = first.controller->getParameterCount();
        check (count == 14, "parameter count " + std::to_string (count) + " (thirteen and the bypass)");
        for (int i = 0; i < std::min (count, 14); ++i)
        {
            ParameterInfo p;
            first.controller->getParameterInfo (i, p);
            const std::string title = narrow (p.title);
            if (i < 13)
                check (title == kParameters[i].title && p.id == parameterIdFor (kParameters[i].id),
                       "parameter " + std::to_string (i) + " \"" + title + "\" id " + std::to_string (p.id));
            else
                check (title == "Bypass" && (p.flags & ParameterInfo::kIsBypass) != 0,
                       "parameter 13 \"" + title + "\" is the bypass switch");
        }
        auto* units = queryFrom<IUnitInfo> (first.controller);
        ProgramListInfo programs {};
        const bool singleProgram = units == nullptr || units->getProgramListCount() == 0
                                   || (units->getProgramListCount() == 1
                                       && units->getProgramListInfo (0, programs) == kResultOk
                                       && programs.programCount == 1);
        check (singleProgram, "no program beyond the single one");
        if (units != nullptr)
            units->release();

        ParameterChanges changes;
        for (const auto& parameter : kParameters)
            changes.add (parameterIdFor (parameter.id), 0, parameter.setting);
        int total = 0;
        for (int b : kBlocks)
            total += b;
        total *= 2;
        const auto input = testSignal (total);
        const auto output = process (first, input, &changes);

        double peak = 0.0;
        bool finite = true;
        for (float v : output)
        {
            finite = finite && std::isfinite (v);
            peak = std::max (peak, static_cast<double> (std::fabs (v)));
        }
        check (finite && peak > 0.01 && peak <= 1.0 + 1e-6,
               "processed " + std::to_string (output.size() / 2) + " frames, finite, peak " + std::to_string (peak));

        if (! writeFile.empty())
        {
            std::ofstream out (writeFile, std::ios::binary);
            out.write (reinterpret_cast<const char*> (output.data()),
                       static_cast<std::streamsize> (output.size() * sizeof (float)));
            check (out.good(), "wrote " + writeFile);
        }
        if (! compareFile.empty())
        {
            std::ifstream in (compareFile, std::ios::binary);
            std::vector<float> reference (output.size());
            in.read (reinterpret_cast<char*> (reference.data()),
                     static_cast<std::streamsize> (reference.size() * sizeof (float)));
            const bool complete = in.gcount() == static_cast<std::streamsize> (reference.size() * sizeof (float))
                                  && in.peek() == std::char_traits<char>::eof();
            double worst = 0.0;
            for (size_t i = 0; i < output.size(); ++i)
                worst = std::max (worst, static_cast<double> (std::fabs (output[i] - reference[i])));
            char difference[32];
            std::snprintf (difference, sizeof (difference), "%.2e", worst);
            check (complete && worst <= 1e-5,
                   "output equals the reference within 1e-5 (largest difference " + std::string (difference) + ")");
        }

        // State: save, restore into a second instance, and save again.
        // A stream without ISizeableStream, so that the state is read as hosts of plain streams hand it over.
        MemoryStream saved ({}, kUnsizedStream);
        const bool stateSaved = first.component->getState (&saved) == kResultOk && ! saved.data.empty();
        check (stateSaved, "component state saved (" + std::to_string (saved.data.size()) + " bytes)");
        Instance second;
        const bool again = create (*factory, componentId, host, &handler, second);
        saved.position = 0;
        const bool restored = again && second.component->setState (&saved) == kResultOk;
        saved.position = 0;
        if (restored)
            second.controller->setComponentState (&saved);
        check (restored, "state restored into a second instance");
        if (restored)
        {
            // Every setting lies on its parameter's step grid, so it survives the round trip unchanged.
            bool same = true;
            for (const auto& p : kParameters)
                same = same
                       && std::fabs (second.controller->getParamNormalized (parameterIdFor (p.id)) - p.setting) < 1e-6;
            check (same, "restored controller shows the settings sent before processing");
            MemoryStream resaved ({}, kUnsizedStream);
            second.component->getState (&resaved);
            check (resaved.data == saved.data, "state saved again is byte for byte the same");
            // Activation prepares and resets the engine with the current settings, so the restored instance
            // and the first one, activated again, must agree sample for sample.
            const auto restoredOutput = process (second, input, nullptr);
            const auto reactivatedOutput = process (first, input, nullptr);
            check (restoredOutput == reactivatedOutput, "restored instance processes the same audio as the first");
        }
        destroy (second);
    }
    destroy (first);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "vst3-host: usage: vst3-host LIBRARY [--classes N] [--write FILE | --compare FILE]\n");
        return 2;
    }
    const std::string path = argv[1];
    int expectedClasses = 2;
    std::string writeFile, compareFile, editorFolder, referenceFolder;
    for (int i = 2; i < argc; ++i)
    {
        const std::string option = argv[i];
        if (i + 1 >= argc)
        {
            std::fprintf (stderr, "vst3-host: option '%s' needs a value\n", option.c_str());
            return 2;
        }
        const std::string value = argv[++i];
        if (option == "--classes")
        {
            expectedClasses = std::atoi (value.c_str());
            if (expectedClasses < 1 || expectedClasses > 3)
            {
                std::fprintf (stderr, "vst3-host: --classes takes 1 to 3, not '%s'\n", value.c_str());
                return 2;
            }
        }
        else if (option == "--write")
            writeFile = value;
        else if (option == "--compare")
            compareFile = value;
#if defined(_WIN32)
        else if (option == "--editor")
            editorFolder = value;
        else if (option == "--reference")
            referenceFolder = value;
#endif
        else
        {
            std::fprintf (stderr, "vst3-host: unknown option '%s'\n", option.c_str());
            return 2;
        }
    }

    Module library (path);
    if (library.handle == nullptr)
    {
        std::fprintf (stderr, "vst3-host: cannot load '%s'\n", path.c_str());
        return 1;
    }

#if defined(_WIN32)
    checkVersionResource (path);
    using EntryProc = bool (*)();
    auto initModule = reinterpret_cast<EntryProc> (library.symbol ("InitDll"));
    auto exitModule = reinterpret_cast<EntryProc> (library.symbol ("ExitDll"));
    check (initModule != nullptr && exitModule != nullptr, "exports InitDll and ExitDll");
    check (initModule != nullptr && initModule(), "InitDll returns true");
#else
    using EntryProc = bool (*) (void*);
    using ExitProc = bool (*)();
    auto initModule = reinterpret_cast<EntryProc> (library.symbol ("ModuleEntry"));
    auto exitModule = reinterpret_cast<ExitProc> (library.symbol ("ModuleExit"));
    check (initModule != nullptr && exitModule != nullptr, "exports ModuleEntry and ModuleExit");
    check (initModule != nullptr && initModule (library.handle), "ModuleEntry returns true");
#endif

    auto getFactory = reinterpret_cast<GetFactoryProc> (library.symbol ("GetPluginFactory"));
    check (getFactory != nullptr, "exports GetPluginFactory");
    IPluginFactory* factory = getFactory != nullptr ? getFactory() : nullptr;
    if (factory == nullptr)
    {
        check (false, "GetPluginFactory returns a factory");
        std::printf ("%d passed, %d failed\n", passed, failed);
        return 1;
    }

    PFactoryInfo info;
    factory->getFactoryInfo (&info);
    check (std::string (info.vendor) == "Pellam Audio", "factory vendor \"" + std::string (info.vendor) + "\"");
    check (std::string (info.email).empty(), "factory e-mail is empty");
    check (info.flags == PFactoryInfo::kUnicode, "factory flags " + std::to_string (info.flags) + " (Unicode, 16)");

    struct ExpectedClass
    {
        const char* category;
        const char* subCategories;
        uint32 word2;
    };
    const ExpectedClass expected[] = {
        { "Audio Module Class", "Fx", 0x9182FAEB },
        { "Component Controller Class", "Fx", 0x1234ABCD },
        { "Plugin Compatibility Class", "", 0xC0DEF00D },
    };
    check (factory->countClasses() == expectedClasses, "factory lists " + std::to_string (factory->countClasses())
                                                           + " classes, expected " + std::to_string (expectedClasses));

    auto* factory2 = queryFrom<IPluginFactory2> (factory);
    auto* factory3 = queryFrom<IPluginFactory3> (factory);
    check (factory2 != nullptr && factory3 != nullptr, "factory offers the extended and Unicode class info");
    TUID componentId {};
    for (int i = 0; i < std::min (factory->countClasses(), 3); ++i)
    {
        const auto& e = expected[i];
        const TUID wanted = INLINE_UID (0xABCDEF01, e.word2, 0x506C6C6D, 0x56726E31);
        PClassInfo plain;
        factory->getClassInfo (i, &plain);
        const std::string at = "class " + std::to_string (i) + ": ";
        check (std::string (plain.category) == e.category, at + "category \"" + plain.category + "\"");
        check (std::string (plain.name) == "VARNELO", at + "name \"" + plain.name + "\"");
        check (std::memcmp (plain.cid, wanted, sizeof (TUID)) == 0, at + "ID " + idText (plain.cid));
        check (plain.cardinality == PClassInfo::kManyInstances, at + "many instances");
        if (i == 0)
            std::memcpy (componentId, plain.cid, sizeof (TUID));

        if (factory2 != nullptr)
        {
            PClassInfo2 info2;
            factory2->getClassInfo2 (i, &info2);
            check (std::string (info2.subCategories) == e.subCategories,
                   at + "sub-category \"" + info2.subCategories + "\"");
            check (std::string (info2.vendor) == "Pellam Audio", at + "vendor \"" + info2.vendor + "\"");
            check (std::string (info2.version) == VARNELO_VERSION, at + "version \"" + info2.version + "\"");
            check (info2.classFlags == 0, at + "class flags 0");
            std::printf ("     %ssdk version \"%s\"\n", at.c_str(), info2.sdkVersion);
        }
        if (factory3 != nullptr)
        {
            PClassInfoW infoW;
            factory3->getClassInfoUnicode (i, &infoW);
            check (narrow (infoW.name) == "VARNELO", at + "Unicode name \"" + narrow (infoW.name) + "\"");
        }
    }

#if defined(_WIN32)
    if (! editorFolder.empty())
        editor_view::checkEditor (factory, componentId, editorFolder, referenceFolder);
    else
#endif
        checkAudioAndState (factory, componentId, writeFile, compareFile);

    if (factory2 != nullptr)
        factory2->release();
    if (factory3 != nullptr)
        factory3->release();
    factory->release();
#if defined(_WIN32)
    check (exitModule != nullptr && exitModule(), "ExitDll returns true");
#else
    check (exitModule != nullptr && exitModule(), "ModuleExit returns true");
#endif

    std::printf ("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
