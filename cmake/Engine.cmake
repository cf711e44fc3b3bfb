# tw::TapeEngine, with the host bypass and the parameter and preset tables: nothing of the framework
# (JUCE), only the C++ standard library and the compiler's x86 intrinsics, so the LV2 plug-in, the
# tools, the tests and the benchmarks build on it alone. It needs x86-64 and GCC or Clang: the loops
# are SSE2 with an AVX2/FMA copy compiled by target attributes and chosen at run time
# (Source/engine/Kernels.cpp).
add_library(varnelo_engine STATIC
    Source/plugin/LatencyBypass.cpp
    Source/plugin/LatencyBypass.h
    Source/plugin/FactoryPresets.h
    Source/plugin/ParameterTable.h
    Source/plugin/ParameterText.cpp
    Source/plugin/ParameterText.h
    Source/plugin/Utf8.h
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
target_include_directories(varnelo_engine PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/Source")
target_compile_features(varnelo_engine PUBLIC cxx_std_17)
varnelo_warnings(varnelo_engine)
