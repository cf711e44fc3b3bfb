# The nine panel images, compiled into the plug-in as the generated table `BinaryData` (target
# `varnelo_assets`). An image missing from Source/assets is replaced by an empty file of the same
# name, which decodes to nothing: the table keeps its nine names, and the editor draws every part
# that lacks its image with vector graphics. Adding, removing or replacing an image re-runs the
# generator on the next build.
set(VARNELO_ASSET_DIR "${CMAKE_CURRENT_SOURCE_DIR}/Source/assets")

# Table order = the skin's slot order.
set(VARNELO_ASSET_FILES
    plate.jpg
    controls_off.jpg
    controls_on.jpg
    knob_big.png
    knob_small.png
    knob_big_strip.png
    knob_small_strip.png
    reel.png
    reel_strip.png)

set(varnelo_placeholder_dir "${CMAKE_CURRENT_BINARY_DIR}/asset-placeholders")
set(varnelo_asset_paths)
set(varnelo_present_assets)
foreach(name IN LISTS VARNELO_ASSET_FILES)
    if(EXISTS "${VARNELO_ASSET_DIR}/${name}")
        list(APPEND varnelo_asset_paths "${VARNELO_ASSET_DIR}/${name}")
        list(APPEND varnelo_present_assets "${VARNELO_ASSET_DIR}/${name}")
    else()
        file(MAKE_DIRECTORY "${varnelo_placeholder_dir}")
        file(TOUCH "${varnelo_placeholder_dir}/${name}")
        list(APPEND varnelo_asset_paths "${varnelo_placeholder_dir}/${name}")
    endif()
endforeach()

list(LENGTH varnelo_present_assets varnelo_present_count)
message(STATUS "Panel images: ${varnelo_present_count} of 9 present in Source/assets")

# Re-configure when images appear or vanish (the folder's, or once created its parent's, time stamp).
if(EXISTS "${VARNELO_ASSET_DIR}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VARNELO_ASSET_DIR}")
else()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/Source")
endif()

juce_add_binary_data(varnelo_assets NAMESPACE BinaryData HEADER_NAME BinaryData.h SOURCES ${varnelo_asset_paths})

# The framework's generator only watches its list of file names; make it re-run when an image's
# content changes too.
set(varnelo_first_generated
    "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_varnelo_assets/JuceLibraryCode/BinaryData1.cpp")
if(varnelo_present_assets AND EXISTS "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_varnelo_assets/JuceLibraryCode")
    add_custom_command(OUTPUT "${varnelo_first_generated}" APPEND DEPENDS ${varnelo_present_assets})
endif()
