// The built-in demo: about ten seconds of stereo music synthesised in code, so that the plug-in can
// be heard without any sound file. Each part shows one side of the tape: the drum pulse its
// transients and saturation, the bass line the head bump, the sweep the high-frequency roll-off
// and the wow and flutter.
#pragma once

#include <vector>

namespace varnelo::render
{

inline constexpr double kDemoSeconds = 10.0;

// Interleaved stereo at `sampleRate`, peaking at -6 dBFS, identical on every call.
std::vector<float> makeDemoSignal (double sampleRate);

} // namespace varnelo::render
