# The framework's VST3 client reads the host's state stream before our own reader sees it, and believes
# a size stored near the end of the stream (the "JUCEPrivateData" trailer that holds the host's bypass
# switch): a damaged or crafted project could make it read far outside the stream and crash the host.
# The code is the same in JUCE 7.0.5 and JUCE 8, so we mend it ourselves:
#
# at configure time, the one framework file that holds the VST3 client's state reading is copied into the
# build tree and edited there by the exact-text edits below (the system's framework files are never
# touched, and no copy of the framework lives in this repository). The VST3 wrapper target compiles the
# edited copy instead of the framework's file. The edits call the checks in Source/plugin/Vst3StateGuard.h:
#   1. the private data (a serialised tree) is parsed only when it is readable within its own bytes;
#   2. the trailer's marker is compared byte for byte, and its stored size is used only when the whole
#      trailer fits inside the stream; otherwise there is no private data and the whole stream goes to
#      our reader, which accepts or refuses it as always;
#   3. the chunk readers compiled with JUCE_VST3_CAN_REPLACE_VST2 (off here) trust offsets and sizes from
#      the stream: turning that option on stops the build with a message instead;
#   4. a sized stream is read in parts where the host delivers it so, and no read count a stream reports
#      is believed beyond the bytes asked for (in both of the client's stream readers).
#
# Each edit must find its framework text exactly once, or configuring stops and names the edit: a
# framework whose file has changed must be looked at again, never built silently unpatched. The edits
# apply unchanged to JUCE 7.0.5 (VST3/juce_VST3_Wrapper.cpp, included by juce_audio_plugin_client_VST3.cpp)
# and to JUCE 8 (where that code lives in juce_audio_plugin_client_VST3.cpp itself). Configuring runs again
# whenever the framework's file or this file changes, and rewrites the copy only when it differs.

if(NOT TARGET VARNELO_VST3)
    return()
endif()

set(varnelo_client_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(varnelo_client_entry "${varnelo_client_dir}/juce_audio_plugin_client_VST3.cpp")
set(varnelo_state_reader "void setStateInformation (const void* data, int sizeAsInt)")

# Which file holds the component's state reading.
file(READ "${varnelo_client_entry}" varnelo_text)
string(FIND "${varnelo_text}" "${varnelo_state_reader}" varnelo_found)
set(varnelo_client_source "${varnelo_client_entry}")                    # JUCE 8: the entry file itself
set(varnelo_client_relative_includes "")
if(varnelo_found EQUAL -1 AND EXISTS "${varnelo_client_dir}/VST3/juce_VST3_Wrapper.cpp")
    set(varnelo_client_source "${varnelo_client_dir}/VST3/juce_VST3_Wrapper.cpp")      # JUCE 7
    file(READ "${varnelo_client_source}" varnelo_text)
    string(FIND "${varnelo_text}" "${varnelo_state_reader}" varnelo_found)
    # Its "../utility/..." includes are found from the framework's own VST3 folder.
    set(varnelo_client_relative_includes "${varnelo_client_dir}/VST3")
endif()
if(varnelo_found EQUAL -1)
    message(FATAL_ERROR "VST3 state patch: no file under ${varnelo_client_dir} holds the VST3 client's "
                        "'${varnelo_state_reader}'. The framework (JUCE ${JUCE_VERSION}) has changed its VST3 "
                        "client; review cmake/JuceVst3StatePatch.cmake against it before building.")
endif()
string(REPLACE "\r\n" "\n" varnelo_text "${varnelo_text}")

# Replaces the framework's text `before` by `after` in varnelo_text; `before` must occur exactly once.
function(varnelo_client_edit name before after)
    string(FIND "${varnelo_text}" "${before}" first)
    string(FIND "${varnelo_text}" "${before}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        if(first EQUAL -1)
            set(found "is not there")
        else()
            set(found "occurs more than once")
        endif()
        message(FATAL_ERROR "VST3 state patch, edit '${name}': the framework's text ${found} in "
                            "${varnelo_client_source} (JUCE ${JUCE_VERSION}). The framework's file has changed: "
                            "check what it does with the state stream now and bring the edit in cmake/"
                            "JuceVst3StatePatch.cmake in step with it (or drop it if the framework mends it).")
    endif()
    string(REPLACE "${before}" "${after}" edited "${varnelo_text}")
    set(varnelo_text "${edited}" PARENT_SCOPE)
endfunction()

# 1. The private data is a tree only when it reads within its own bytes.
varnelo_client_edit("private data tree"
[==[            if (comPluginInstance->getBypassParameter() != nullptr)
            {
                auto privateData = ValueTree::readFromData (data, static_cast<size_t> (sizeInBytes));
]==]
[==[            // VARNELO: the private data comes from a project file; a tree the framework cannot read
            // within its bytes (or without deep recursion or huge reservations) leaves the bypass as it is.
            if (comPluginInstance->getBypassParameter() != nullptr
                && varnelo::vst3state::ValueTreeCheck::isReadable (data, static_cast<size_t> (sizeInBytes)))
            {
                auto privateData = ValueTree::readFromData (data, static_cast<size_t> (sizeInBytes));
]==])

# 2. The trailer: marker byte for byte, and its size only when the whole trailer fits in the stream.
varnelo_client_edit("private data size"
[==[            String magic (CharPointer_UTF8 (buffer + size - jucePrivDataIdentifierSize),
                          CharPointer_UTF8 (buffer + size));

            if (magic == kJucePrivateDataIdentifier)
            {
                // found a JUCE private data section
                uint64 privateDataSize;

                std::memcpy (&privateDataSize,
                             buffer + ((size_t) size - jucePrivDataIdentifierSize - sizeof (uint64)),
                             sizeof (uint64));

                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);
]==]
[==[            // VARNELO: the marker is compared byte for byte (decoding the last bytes as UTF-8 can run
            // past the end), and the size stored before it is used only when the whole trailer fits
            // inside the stream; otherwise there is no private data and all of it goes to the plug-in.
            uint64 privateDataSize = 0;

            if (varnelo::vst3state::findPrivateData (buffer, size, kJucePrivateDataIdentifier,
                                                     jucePrivDataIdentifierSize, privateDataSize))
            {
                // found a JUCE private data section
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);
]==])

# 3. The VST2-compatible chunk readers: not compiled here, and not without checks.
varnelo_client_edit("VST2 chunk readers"
[==[   #if JUCE_VST3_CAN_REPLACE_VST2
    bool loadVST2VstWBlock (const char* data, int size)
]==]
[==[   #if JUCE_VST3_CAN_REPLACE_VST2
    // VARNELO: the chunk readers below take offsets and sizes from the stream without checking them
    // against it. They are not compiled in this plug-in; make them check before turning them on.
    #error "VARNELO: JUCE_VST3_CAN_REPLACE_VST2 compiles chunk readers that trust sizes from the stream"
    bool loadVST2VstWBlock (const char* data, int size)
]==])

# 4. Reading the host's stream: in parts, and never beyond what was asked for.
varnelo_client_edit("sized stream reads"
[==[            for (len = 0; bytesRead > 0 && len < static_cast<int> (block.getSize()); len += bytesRead)
                if (state->read (block.getData(), static_cast<int32> (block.getSize()), &bytesRead) != kResultOk)
                    break;
]==]
[==[            // VARNELO: each read continues where the last one ended (a stream may deliver its bytes in
            // parts), and a count beyond what was asked for (or below zero) is not believed.
            for (len = 0; bytesRead > 0 && len < static_cast<int> (block.getSize()); len += bytesRead)
            {
                const auto wanted = static_cast<int32> (block.getSize()) - len;

                if (state->read (static_cast<char*> (block.getData()) + len, wanted, &bytesRead) != kResultOk)
                    break;

                bytesRead = jlimit ((int32) 0, wanted, bytesRead);
            }
]==])
varnelo_client_edit("unsized stream reads"
[==[                allData.write (buffer, static_cast<size_t> (bytesRead));
]==]
[==[                // VARNELO: never more than the buffer holds, whatever count the stream reports.
                allData.write (buffer, static_cast<size_t> (jmin (bytesRead, (Steinberg::int32) bytesPerBlock)));
]==])

# The edited copy, and the translation unit compiled in place of the framework's VST3 client.
set(varnelo_patched_dir "${CMAKE_BINARY_DIR}/juce-patched")
get_filename_component(varnelo_patched_name "${varnelo_client_source}" NAME)
set(varnelo_patched_copy "${varnelo_patched_dir}/${varnelo_patched_name}")
set(varnelo_patched_client "${varnelo_patched_dir}/varnelo_vst3_client.cpp")
# Written through a scratch file and copied only when different, so that configuring again rebuilds nothing.
function(varnelo_write_if_different path content)
    file(WRITE "${path}.new" "${content}")
    file(COPY_FILE "${path}.new" "${path}" ONLY_IF_DIFFERENT)
    file(REMOVE "${path}.new")
endfunction()
varnelo_write_if_different("${varnelo_patched_copy}" "${varnelo_text}")
varnelo_write_if_different("${varnelo_patched_client}"
"// Made by cmake/JuceVst3StatePatch.cmake: the framework's VST3 client (${varnelo_client_source},
// JUCE ${JUCE_VERSION}), edited to check the sizes in a saved state before it believes them.
#include \"${PROJECT_SOURCE_DIR}/Source/plugin/Vst3StateGuard.h\"
#include \"${varnelo_patched_copy}\"
")

get_target_property(varnelo_client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(FIND varnelo_client_sources "${varnelo_client_entry}" varnelo_entry_index)
if(varnelo_entry_index EQUAL -1)
    message(FATAL_ERROR "VST3 state patch: the target juce_audio_plugin_client_VST3 no longer compiles "
                        "${varnelo_client_entry}; the framework's build files have changed, so the edited copy "
                        "could not take its place. Review cmake/JuceVst3StatePatch.cmake.")
endif()
list(REMOVE_AT varnelo_client_sources ${varnelo_entry_index})
list(APPEND varnelo_client_sources "${varnelo_patched_client}")
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${varnelo_client_sources}")

# Built as the framework's own sources are (third-party code, no project warnings).
set_source_files_properties("${varnelo_patched_client}" PROPERTIES COMPILE_OPTIONS "-w")
if(varnelo_client_relative_includes)
    set_source_files_properties("${varnelo_patched_client}" PROPERTIES INCLUDE_DIRECTORIES "${varnelo_client_relative_includes}")
endif()
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${varnelo_client_source}" "${varnelo_client_entry}" "${CMAKE_CURRENT_LIST_FILE}")
