# tw::TapeEngine: standard C++ only, no framework include anywhere.
add_library(varnelo_engine STATIC
    Source/LatencyBypass.cpp
    Source/LatencyBypass.h
    Source/FactoryPresets.h
    Source/ParameterTable.h
    Source/TapeEngine.cpp
    Source/TapeEngine.h)
target_include_directories(varnelo_engine PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/Source")
target_compile_features(varnelo_engine PUBLIC cxx_std_17)
varnelo_warnings(varnelo_engine)
