# The VST3 client patch (cmake/JuceVst3StatePatch.cmake) run in its script mode on copies of the
# framework's files: every edit applies to the framework this tree builds against; a framework file in
# which one edit's text has changed stops it, naming that edit; and a layout no edit knows (JUCE 8.0.1's
# version with the client in the new file) stops it at the first edit.
# Called by ctest: cmake -DPATCH=... -DMODULES=<framework modules> -DWORK=<scratch folder> -P Vst3PatchCheck.cmake
foreach(var PATCH MODULES WORK)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "Vst3PatchCheck.cmake needs -D${var}=...")
    endif()
endforeach()

function(run_patch modules out result output)
    execute_process(COMMAND "${CMAKE_COMMAND}" -DVARNELO_JUCE_MODULES_DIR=${modules} -DVARNELO_PATCHED_DIR=${out}
                            -P "${PATCH}"
                    RESULT_VARIABLE code OUTPUT_VARIABLE text ERROR_VARIABLE text)
    string(REGEX REPLACE "[ \n]+" " " text "${text}") # CMake wraps its messages
    set(${result} "${code}" PARENT_SCOPE)
    set(${output} "${text}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK}")

# The framework as it is: every edit applies, and the copy carries them.
run_patch("${MODULES}" "${WORK}/as-is" code text)
if(NOT code EQUAL 0 OR NOT text MATCHES "every edit applies")
    message(FATAL_ERROR "the patch does not apply to ${MODULES}:\n${text}")
endif()
file(GLOB copies "${WORK}/as-is/*.cpp")
file(READ "${copies}" copy)
string(REGEX MATCHALL "// VARNELO:" marks "${copy}")
list(LENGTH marks count)
if(count LESS 10)
    message(FATAL_ERROR "the edited copy carries ${count} of our edits")
endif()

# A scratch framework tree holding the patch's inputs only: the version header and the client files.
function(make_tree dir)
    file(MAKE_DIRECTORY "${dir}/juce_core/system" "${dir}/juce_audio_plugin_client/VST3")
    file(COPY "${MODULES}/juce_core/system/juce_StandardHeader.h" DESTINATION "${dir}/juce_core/system")
    file(COPY "${MODULES}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp"
         DESTINATION "${dir}/juce_audio_plugin_client")
    if(EXISTS "${MODULES}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
        file(COPY "${MODULES}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp"
             DESTINATION "${dir}/juce_audio_plugin_client/VST3")
    endif()
endfunction()

# One edit's framework text changed: configuring stops and names that edit.
make_tree("${WORK}/changed")
foreach(candidate "${WORK}/changed/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp"
                  "${WORK}/changed/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
    if(EXISTS "${candidate}")
        file(READ "${candidate}" client)
        string(FIND "${client}" "ComponentRestarter componentRestarter { *this };" at)
        if(NOT at EQUAL -1)
            string(REPLACE "ComponentRestarter componentRestarter { *this };"
                           "ComponentRestarter restarter { *this };" client "${client}")
            file(WRITE "${candidate}" "${client}")
            break()
        endif()
    endif()
endforeach()
run_patch("${WORK}/changed" "${WORK}/changed-out" code text)
if(code EQUAL 0 OR NOT text MATCHES "edit 'later restart': the framework's text is not there")
    message(FATAL_ERROR "a changed framework text did not stop the patch at its edit:\n${text}")
endif()

# A layout no edit knows: the client in the new file, at a version before 8.0.2.
make_tree("${WORK}/unknown")
file(REMOVE_RECURSE "${WORK}/unknown/juce_audio_plugin_client/VST3")
file(READ "${MODULES}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp" entry)
if(EXISTS "${MODULES}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
    file(READ "${MODULES}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp" wrapper)
    string(APPEND entry "\n${wrapper}")
endif()
file(WRITE "${WORK}/unknown/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp" "${entry}")
file(READ "${WORK}/unknown/juce_core/system/juce_StandardHeader.h" header)
string(REGEX REPLACE "#define JUCE_MAJOR_VERSION +[0-9]+" "#define JUCE_MAJOR_VERSION      8" header "${header}")
string(REGEX REPLACE "#define JUCE_MINOR_VERSION +[0-9]+" "#define JUCE_MINOR_VERSION      0" header "${header}")
string(REGEX REPLACE "#define JUCE_BUILDNUMBER +[0-9]+" "#define JUCE_BUILDNUMBER        1" header "${header}")
file(WRITE "${WORK}/unknown/juce_core/system/juce_StandardHeader.h" "${header}")
run_patch("${WORK}/unknown" "${WORK}/unknown-out" code text)
if(code EQUAL 0 OR NOT text MATCHES "edit 'private data tree': no text for this framework's layout \\(JUCE 8.0.1")
    message(FATAL_ERROR "an unknown layout did not stop the patch at its first edit:\n${text}")
endif()

file(REMOVE_RECURSE "${WORK}")
message(STATUS "VST3 client patch: applies to ${MODULES}; stops at a changed text and at an unknown layout")
