// The built VARNELO.vst3's edit controller as a host sees it, from a host written against the SDK's
// headers only:
// - every choice parameter is a list (kIsList), with the step count and the texts of its choices,
//   while the switches, the continuous parameters and the bypass keep the flags they had;
// - after a restore, the controller tells the host that its values changed (restartComponent with
//   kParamValuesChanged) only once setComponentState has returned, never from inside it on the host's
//   thread (Ardour 7.3 froze there), and the values the host reads straight after the call are already
//   the restored ones.
#include "Vst3RawHost.h"

#include "shared/ParameterTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

namespace
{
using namespace Steinberg;
using namespace Steinberg::Vst;

rawhost::Library& library()
{
    static rawhost::Library instance (VARNELO_VST3_LIBRARY);
    return instance;
}

std::string text (const String128 s)
{
    std::string ascii;
    for (int i = 0; i < 128 && s[i] != 0; ++i)
        ascii += static_cast<char> (s[i]);
    return ascii;
}

// A host's component handler that notes each restart request: its flags, and whether it came from the
// host's own thread while that thread was inside setComponentState.
struct RestartLog : vst3_host::ComponentHandler
{
    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        if (inside.load() && std::this_thread::get_id() == hostThread)
            fromInside = true;
        allFlags |= flags;
        ++restarts;
        return kResultOk;
    }

    // Waits up to 10 s for a restart with kParamValuesChanged; true when one came.
    bool awaitValuesChanged()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while ((allFlags & kParamValuesChanged) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        return (allFlags & kParamValuesChanged) != 0;
    }

    std::thread::id hostThread = std::this_thread::get_id();
    std::atomic<bool> inside { false }, fromInside { false };
    std::atomic<int32> allFlags { 0 };
    std::atomic<int> restarts { 0 };
};
} // namespace

TEST (Controller, ChoicesAreListsWithTheirTextsAndEveryOtherParameterKeepsItsFlags)
{
    ASSERT_TRUE (library().error.empty()) << library().error;
    rawhost::Host host;
    rawhost::Instance plugin (*library().factory, host);
    ASSERT_TRUE (plugin.ready);
    ASSERT_EQ (plugin.parameters.size(), tw::kNumParameters + 1);

    for (size_t i = 0; i < plugin.parameters.size(); ++i)
    {
        const auto& p = plugin.parameters[i];
        const bool isBypass = i == tw::kNumParameters;
        const auto kind = isBypass ? tw::ParameterKind::toggle : tw::kParameters[i].kind;
        SCOPED_TRACE (isBypass ? "bypass" : tw::kParameters[i].id);

        int32 expected = ParameterInfo::kCanAutomate;
        if (kind == tw::ParameterKind::choice)
            expected |= ParameterInfo::kIsList;
        if (isBypass)
            expected |= ParameterInfo::kIsBypass;
        EXPECT_EQ (p.flags, expected);
        EXPECT_EQ (p.isBypass, isBypass);

        if (kind == tw::ParameterKind::choice)
        {
            const auto& info = tw::kParameters[i];
            ASSERT_EQ (p.stepCount, info.numChoices() - 1);
            for (int k = 0; k < info.numChoices(); ++k)
            {
                String128 shown {};
                ASSERT_EQ (plugin.controller->getParamStringByValue (p.id, static_cast<double> (k) / p.stepCount, shown),
                           kResultOk);
                EXPECT_EQ (text (shown), info.choices[static_cast<size_t> (k)]);
            }
        }
        else if (kind == tw::ParameterKind::toggle)
            EXPECT_EQ (p.stepCount, 1);
        else
            EXPECT_EQ (p.stepCount, 0);
    }
}

TEST (Controller, TheHostHearsOfRestoredValuesAfterSetComponentStateHasReturnedAndReadsThemExactAtOnce)
{
    ASSERT_TRUE (library().error.empty()) << library().error;
    rawhost::Host host;
    RestartLog log;
    rawhost::Instance plugin (*library().factory, host, &log);
    ASSERT_TRUE (plugin.ready);

    // A state with every parameter away from its default, and a plug-in moved elsewhere again.
    rawhost::Settings wanted, elsewhere;
    for (size_t i = 0; i < plugin.parameters.size(); ++i)
    {
        const auto steps = plugin.parameters[i].stepCount;
        const auto snap = [steps] (double v) { return steps > 0 ? std::round (v * steps) / steps : v; };
        wanted.push_back (snap (std::fmod (0.31 + 0.41 * static_cast<double> (i), 1.0)));
        elsewhere.push_back (snap (std::fmod (0.77 + 0.19 * static_cast<double> (i), 1.0)));
    }
    wanted = plugin.apply (wanted);
    const auto state = plugin.save();
    ASSERT_FALSE (state.empty());
    ASSERT_NE (plugin.apply (elsewhere), wanted);
    ASSERT_TRUE (log.awaitValuesChanged()); // the restart that moving the values asked for

    // Restored as hosts restore a preset: the component first, then the controller from the same bytes.
    rawhost::MemoryStream stream (state);
    ASSERT_EQ (plugin.component->setState (&stream), kResultOk);
    stream.seek (0, IBStream::kIBSeekSet, nullptr);
    log.restarts = 0;
    log.allFlags = 0;
    log.inside = true;
    plugin.controller->setComponentState (&stream);
    log.inside = false;

    EXPECT_FALSE (log.fromInside) << "restartComponent was called from inside setComponentState";
    EXPECT_EQ (plugin.settings(), wanted);

    EXPECT_TRUE (log.awaitValuesChanged()) << "no restartComponent (kParamValuesChanged) within 10 s";
    EXPECT_EQ (plugin.settings(), wanted);
}
