# The Windows build, cross-built with mingw-w64 (cmake/toolchains, scripts/build-windows): the library facts
# of VARNELO.vst3 and the Windows test programs that run under Wine.

if(TARGET VARNELO_VST3)
    # Only the VST3 is a Windows deliverable: the stand-alone program is left out of the default build
    # (the native LV2 plug-in is a Linux target only, cmake/Lv2.cmake).
    if(TARGET VARNELO_Standalone)
        set_target_properties(VARNELO_Standalone PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()

    # Debian's JUCE leaves its bundled libpng and libjpeg out; scripts/build-windows builds them for mingw
    # from Debian's source packages. zlib is Debian's mingw build, linked statically: its import library
    # would tie the plug-in to a zlib1.dll that no host provides.
    set(VARNELO_WINDOWS_DEPS "" CACHE PATH "Install folder of libpng and libjpeg built for mingw")
    find_library(VARNELO_MINGW_ZLIB NAMES libz.a)
    if(NOT EXISTS "${VARNELO_WINDOWS_DEPS}/lib/libpng16.a" OR NOT EXISTS "${VARNELO_WINDOWS_DEPS}/lib/libjpeg.a"
       OR NOT VARNELO_MINGW_ZLIB)
        message(FATAL_ERROR "The Windows plug-in needs libpng, libjpeg and zlib built for mingw: configure "
                            "with scripts/build-windows, or point VARNELO_WINDOWS_DEPS at their install folder")
    endif()
    target_include_directories(VARNELO PRIVATE "${VARNELO_WINDOWS_DEPS}/include")
    target_link_libraries(VARNELO PRIVATE
        "${VARNELO_WINDOWS_DEPS}/lib/libpng16.a" "${VARNELO_WINDOWS_DEPS}/lib/libjpeg.a" "${VARNELO_MINGW_ZLIB}")

    # The DLL: version resource, runtime linked in (a host has no libstdc++ or winpthread DLL), high-entropy
    # ASLR and DEP. JUCE's VST3 wrapper supplies DllMain and the three exports.
    string(REPLACE "." ", " VARNELO_WINDOWS_FILE_VERSION_WORDS "${VARNELO_WINDOWS_FILE_VERSION}")
    configure_file("${CMAKE_CURRENT_SOURCE_DIR}/Source/plugin/PluginVersion.rc.in"
        "${CMAKE_CURRENT_BINARY_DIR}/PluginVersion.rc" @ONLY)
    target_sources(VARNELO_VST3 PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/PluginVersion.rc")
    target_link_options(VARNELO_VST3 PRIVATE -static -s
        -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
endif()

# Windows test programs, and the tests that check the binaries and run them under Wine.
enable_testing()
add_subdirectory(tests/windows)
