# tw::TapeEngine: nothing of the framework (JUCE), only the C++ standard library and the compiler's
# x86 intrinsics, so the LV2 plug-in, the tools, the tests and the benchmarks build on it alone. It
# needs x86-64 and GCC or Clang: the loops are SSE2 with an AVX2/FMA copy compiled by target
# attributes and chosen at run time (Source/engine/Kernels.cpp). Its users include "engine/...".
add_library(varnelo_engine STATIC
    Source/engine/Biquad.cpp
    Source/engine/Biquad.h
    Source/engine/ChannelState.h
    Source/engine/EngineState.cpp
    Source/engine/EngineState.h
    Source/engine/KernelArgs.h
    Source/engine/KernelLoops.inl
    Source/engine/Kernels.cpp
    Source/engine/Kernels.h
    Source/engine/MathConstants.h
    Source/engine/Oversampler.cpp
    Source/engine/Oversampler.h
    Source/engine/PolynomialFits.h
    Source/engine/SimdOps.h
    Source/engine/TapeDesign.cpp
    Source/engine/TapeDesign.h
    Source/engine/TapeEngine.cpp
    Source/engine/TapeEngine.h
    Source/engine/TransportGenerator.cpp
    Source/engine/TransportGenerator.h
    Source/engine/VectorMath.h)
varnelo_include_root(varnelo_engine PUBLIC engine)
target_compile_features(varnelo_engine PUBLIC cxx_std_17)
varnelo_warnings(varnelo_engine)

# What the VST3 plug-in, the LV2 plug-in and the tools share beside the engine, framework-free as it is:
# the parameter table with its value-text rules, the factory presets, the oversampling settings, the
# host bypass and the UTF-8 check of saved texts ("shared/...").
add_library(varnelo_shared STATIC
    Source/shared/FactoryPresets.h
    Source/shared/LatencyBypass.cpp
    Source/shared/LatencyBypass.h
    Source/shared/OversamplingSettings.h
    Source/shared/ParameterTable.h
    Source/shared/ParameterText.cpp
    Source/shared/ParameterText.h
    Source/shared/Utf8.h)
varnelo_include_root(varnelo_shared PUBLIC shared)
target_link_libraries(varnelo_shared PUBLIC varnelo_engine)
varnelo_warnings(varnelo_shared)

# The panel's layout tables alone (gui/PanelLayout.h, plain C++ on the parameter table), for the
# tools and tests that read the panel without the framework.
add_library(varnelo_panel_layout INTERFACE)
varnelo_include_root(varnelo_panel_layout INTERFACE gui/PanelLayout.h)
target_link_libraries(varnelo_panel_layout INTERFACE varnelo_shared)
