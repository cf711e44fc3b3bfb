// The two oversampling settings saved with a project: the one real-time playback runs, and the one an
// offline render runs ("same as real-time" unless chosen). They are settings, not parameters: no host
// automates them and none sees them in its parameter list. Their names in saved states and on command
// lines: "4x", "8x", "16x", and "same" for the offline one's default.
//
// Plain C++ without the framework, so that the plug-in, the LV2 and the tools share it.
#pragma once

#include "engine/TapeDesign.h"

#include <string_view>

namespace tw
{

struct OversamplingSettings
{
    static constexpr int sameAsRealtime = -1;

    Oversampling realtime = Oversampling::x4;
    int offline = sameAsRealtime; // sameAsRealtime or an Oversampling's index

    // The oversampling a block runs with: the offline setting when the host renders offline.
    constexpr Oversampling forBlock (bool offlineRender) const noexcept
    {
        return offlineRender && offline != sameAsRealtime ? oversamplingOf (offline) : realtime;
    }

    constexpr bool isDefault() const noexcept { return realtime == Oversampling::x4 && offline == sameAsRealtime; }
};

// The saved state's root attributes that hold them, each written only when it differs from the
// default, so that a state at 4x / same is byte for byte what it was before there were settings.
inline constexpr const char* kRealtimeOversamplingKey = "oversampling";
inline constexpr const char* kOfflineOversamplingKey = "offlineOversampling";

inline constexpr std::string_view kOversamplingNames[kNumOversamplings] = { "4x", "8x", "16x" };
inline constexpr std::string_view kSameAsRealtimeName = "same";

constexpr std::string_view nameOf (Oversampling oversampling) noexcept
{
    return kOversamplingNames[indexOf (oversamplingOf (indexOf (oversampling)))];
}

// The oversampling a name stands for; false for anything else.
constexpr bool parseOversampling (std::string_view text, Oversampling& into) noexcept
{
    for (int i = 0; i < kNumOversamplings; ++i)
        if (text == kOversamplingNames[i])
        {
            into = oversamplingOf (i);
            return true;
        }
    return false;
}

// The offline setting's name ("same" or a mode), and back: false for anything else.
constexpr std::string_view offlineName (int offline) noexcept
{
    return offline == OversamplingSettings::sameAsRealtime ? kSameAsRealtimeName : nameOf (oversamplingOf (offline));
}
constexpr bool parseOffline (std::string_view text, int& into) noexcept
{
    Oversampling o = Oversampling::x4;
    if (text == kSameAsRealtimeName)
        into = OversamplingSettings::sameAsRealtime;
    else if (parseOversampling (text, o))
        into = indexOf (o);
    else
        return false;
    return true;
}

// Hands `set (key, name)` each setting that differs from its default, as the saved state holds them.
template <typename Set> void forEachSavedSetting (const OversamplingSettings& settings, Set&& set)
{
    if (settings.realtime != Oversampling::x4)
        set (kRealtimeOversamplingKey, nameOf (settings.realtime));
    if (settings.offline != OversamplingSettings::sameAsRealtime)
        set (kOfflineOversamplingKey, offlineName (settings.offline));
}

} // namespace tw
