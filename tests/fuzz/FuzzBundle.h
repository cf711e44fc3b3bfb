// What the fuzz targets that load the built bundle share: waiting until the plug-in's background work
// after it is created is over, before fuzzing starts.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace fuzz
{
// The number of threads in this process.
inline int threadCount()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("Threads:", 0) == 0)
            return std::atoi (line.c_str() + 8);
    return 0;
}

// The plug-in decodes its editor's images on a thread of its own half a second after it is created.
// libFuzzer takes every thread's allocations for the input's and stops the process for leak checks
// while that thread works, which LeakSanitizer's tracer does not survive; so fuzzing starts once a
// thread has come and gone, or after 30 s.
inline void waitForTheImagesToDecode()
{
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
    int most = threadCount(), last = most;
    auto lastChange = start;
    while (elapsed() < std::chrono::seconds (30))
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        const int now = threadCount();
        if (now != last)
        {
            last = now;
            lastChange = std::chrono::steady_clock::now();
        }
        most = std::max (most, now);
        if (now < most && std::chrono::steady_clock::now() - lastChange > std::chrono::seconds (1))
            return;
    }
}

} // namespace fuzz
