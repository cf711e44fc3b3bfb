// How every fuzz target reports a broken invariant: a crash, so that libFuzzer stops, keeps the input and
// fails the run. Apart from FuzzSupport.h, so that targets which load the built bundle need no plug-in code.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz
{
inline void require (bool condition, const char* what)
{
    if (condition)
        return;
    std::fprintf (stderr, "invariant broken: %s\n", what);
    std::abort();
}
} // namespace fuzz
