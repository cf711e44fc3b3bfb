# The plug-in: one shared-code library (the processor and the JUCE modules, compiled once) that the
# VST3 and Standalone wrappers, the tests and the tools all link. The JUCE-free engine
# `varnelo_engine` and the tables and bypass of `varnelo_shared` stay their own targets underneath it;
# the LV2 plug-in is built on those alone (cmake/Lv2.cmake).
find_package(JUCE CONFIG REQUIRED)

# How many classes the framework's VST3 factory lists: the component and the controller, and from JUCE 8
# on a compatibility class after them. The tests of the bundle's factory expect this count.
if(JUCE_VERSION VERSION_LESS 8)
    set(VARNELO_FACTORY_CLASSES 2)
else()
    set(VARNELO_FACTORY_CLASSES 3)
endif()

juce_add_plugin(VARNELO
    PRODUCT_NAME "VARNELO"
    COMPANY_NAME "Pellam Audio"
    COMPANY_WEBSITE "https://pellam-audio.com"
    COMPANY_EMAIL ""
    BUNDLE_ID "com.pellam-audio.varnelo"
    PLUGIN_MANUFACTURER_CODE Pllm
    PLUGIN_CODE Vrn1
    VERSION ${PROJECT_VERSION}
    FORMATS VST3 Standalone
    VST3_CATEGORIES Fx
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)

# Sources of the shared code. The editor, the widgets and the image assets join this list.
set(VARNELO_PLUGIN_SOURCES
    Source/JuceCompat.h
    Source/plugin/EditorFactory.h
    Source/plugin/PluginProcessor.cpp
    Source/plugin/PluginProcessor.h
    Source/plugin/SavedState.cpp
    Source/plugin/SavedState.h
    Source/plugin/SwitchParameter.h
    Source/plugin/TableParameter.h
    # The editor and its widgets.
    Source/gui/PluginEditor.cpp
    Source/gui/PluginEditor.h
    Source/gui/Widgets.h
    Source/gui/SkinUser.h
    Source/gui/ChoiceButtons.cpp
    Source/gui/ChoiceButtons.h
    Source/gui/Drawing.h
    Source/gui/Faceplate.cpp
    Source/gui/Faceplate.h
    Source/gui/Knobs.cpp
    Source/gui/Knobs.h
    Source/gui/LayerCache.h
    Source/gui/Meters.cpp
    Source/gui/Meters.h
    Source/gui/OversamplingMenu.cpp
    Source/gui/OversamplingMenu.h
    Source/gui/Panel.cpp
    Source/gui/Panel.h
    Source/gui/PanelLayout.h
    Source/gui/Skin.cpp
    Source/gui/Skin.h
    Source/gui/Switches.cpp
    Source/gui/Switches.h
    Source/gui/TapeDeck.cpp
    Source/gui/TapeDeck.h)

target_sources(VARNELO PRIVATE ${VARNELO_PLUGIN_SOURCES})

# The editor's embedded panel images (target varnelo_assets, namespace BinaryData).
include(Assets)
target_link_libraries(VARNELO PRIVATE varnelo_assets)
# Its users include "plugin/...", "gui/..." and "JuceCompat.h".
varnelo_include_root(VARNELO PUBLIC plugin gui JuceCompat.h)

# PUBLIC, so that every target linking the shared code sees the same module configuration.
target_compile_definitions(VARNELO PUBLIC
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_VST3_CAN_REPLACE_VST2=0)

target_link_libraries(VARNELO
    PRIVATE
        juce::juce_audio_utils
    PUBLIC
        varnelo_shared
        juce::juce_recommended_config_flags)

# The project's warnings are for our own sources. JUCE's module sources, compiled into this target
# and the format wrappers, are third-party code built as JUCE ships it (GCC 12 also reports false
# dangling pointers in JUCE's ListenerList there), and JUCE's headers count as system headers.
varnelo_warnings(VARNELO)
varnelo_quiet_framework_sources(VARNELO)
target_include_directories(VARNELO SYSTEM PRIVATE "${JUCE_MODULES_DIR}")

# In a sanitizer build the plug-in module calls into the sanitizer runtime, which clang links into
# executables only; the instrumented host that loads the module provides it. JUCE links the module
# with --no-undefined, which this later option overrides.
if(VARNELO_SANITIZER AND TARGET VARNELO_VST3)
    target_link_options(VARNELO_VST3 PRIVATE "LINKER:-z,undefs")
endif()

# Links the shared code into a test or tool, with the include paths and definitions that the JUCE
# module headers need (the same way the format wrappers get them).
function(varnelo_link_plugin target)
    target_link_libraries(${target} PRIVATE VARNELO)
    target_include_directories(${target} SYSTEM PRIVATE "${JUCE_MODULES_DIR}")
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:VARNELO,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:VARNELO,COMPILE_DEFINITIONS>)
endfunction()

# The framework's VST3 client, mended so that no saved state can make it read outside the stream.
include(JuceVst3StatePatch)
