# The native LV2 plug-in (Linux): tw::TapeEngine behind the plain LV2 C interface, without the
# framework. One bundle, VARNELO.lv2, with a stereo and a mono plug-in; its Turtle files are written at
# build time from the parameter table by varnelo-lv2-turtle, so they always describe the library
# beside them. The bundle lands where the other formats land: VARNELO_artefacts/<config>/LV2.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LV2 REQUIRED IMPORTED_TARGET lv2)

set(VARNELO_LV2_BUNDLE "${CMAKE_BINARY_DIR}/VARNELO_artefacts/$<CONFIG>/LV2/VARNELO.lv2"
    CACHE INTERNAL "LV2 bundle of the build tree")

# The generator runs on the build machine: it links the engine only for the latency figures.
add_executable(varnelo-lv2-turtle
    Source/lv2/GenerateTurtle.cpp
    Source/lv2/Lv2Layout.h
    Source/lv2/Lv2Turtle.cpp
    Source/lv2/Lv2Turtle.h)
target_link_libraries(varnelo-lv2-turtle PRIVATE varnelo_shared)
varnelo_warnings(varnelo-lv2-turtle)

add_library(VARNELO_LV2 MODULE Source/lv2/Lv2Plugin.cpp Source/lv2/Lv2Layout.h Source/lv2/FlushDenormals.h)
target_link_libraries(VARNELO_LV2 PRIVATE varnelo_shared PkgConfig::LV2)
set_target_properties(VARNELO_LV2 PROPERTIES
    OUTPUT_NAME VARNELO
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY "${VARNELO_LV2_BUNDLE}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
# Only lv2_descriptor is exported: the engine's symbols stay inside, so two plug-ins built on other
# versions of it never meet in a host's process.
target_link_options(VARNELO_LV2 PRIVATE "LINKER:--exclude-libs,ALL")
# In a sanitizer build the runtime comes from the (instrumented) host that loads the library.
if(VARNELO_SANITIZER)
    target_link_options(VARNELO_LV2 PRIVATE "LINKER:-z,undefs")
else()
    target_link_options(VARNELO_LV2 PRIVATE "LINKER:--no-undefined")
endif()
varnelo_warnings(VARNELO_LV2)

set(lv2_turtle_files "${VARNELO_LV2_BUNDLE}/manifest.ttl" "${VARNELO_LV2_BUNDLE}/VARNELO.ttl")
add_custom_command(
    OUTPUT ${lv2_turtle_files}
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${VARNELO_LV2_BUNDLE}"
    COMMAND varnelo-lv2-turtle "${VARNELO_LV2_BUNDLE}" ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH}
    DEPENDS varnelo-lv2-turtle
    BYPRODUCTS "${VARNELO_LV2_BUNDLE}/presets.ttl"
    COMMENT "Writing the LV2 bundle's Turtle files"
    VERBATIM)
add_custom_target(VARNELO_LV2_turtle DEPENDS ${lv2_turtle_files})
add_dependencies(VARNELO_LV2 VARNELO_LV2_turtle)
