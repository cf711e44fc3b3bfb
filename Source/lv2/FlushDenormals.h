// The floating-point mode of the LV2 plug-in's run: denormals flushed for the scope, with the same
// register bits as the VST3 processor's juce::ScopedNoDenormals, so that both formats compute the very
// same samples. The LV2 tests' in-process reference runs under it too. x86-64 only, like the engine.
#pragma once

#include <xmmintrin.h>

namespace tw::lv2
{
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept : saved (_mm_getcsr())
    {
        _mm_setcsr (saved | 0x8040u); // flush-to-zero and denormals-are-zero
    }
    ~ScopedFlushDenormals() { _mm_setcsr (saved); }

    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;

private:
    unsigned int saved;
};
} // namespace tw::lv2
