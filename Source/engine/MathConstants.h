// The circle constants every part of the engine computes with, written once.
#pragma once

namespace tw::math
{
constexpr double twoPi = 6.283185307179586;
constexpr double pi = 3.141592653589793;
} // namespace tw::math
