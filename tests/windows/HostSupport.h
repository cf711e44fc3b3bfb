// What the VST3 test host's programs share beyond the SDK-level host parts (Vst3HostBasics.h): the printed checks
// and their counts, and the text of the plug-in's UTF-16 strings. Written against the VST3 interface headers only.
#pragma once

#include "../support/Vst3HostBasics.h"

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
} // namespace vst3_host
