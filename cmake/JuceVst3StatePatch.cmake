# The framework's VST3 client reads the host's state stream before our own reader sees it, and believes
# a size stored near the end of the stream (the "JUCEPrivateData" trailer that holds the host's bypass
# switch): a damaged or crafted project could make it read far outside the stream and crash the host.
# JUCE 7.0.5 and JUCE 8.0.6 have the same code there, so we mend it ourselves:
#
# at configure time, the one framework file that holds the VST3 client is copied into the build tree
# and edited there by the exact-text edits below (the system's framework files are never touched, and
# no copy of the framework lives in this repository). The VST3 wrapper target compiles the edited copy
# instead of the framework's file. The edits call the checks in Source/plugin/Vst3StateGuard.h:
#   1. the private data (a serialised tree) is parsed only when it is readable within its own bytes;
#   2. the trailer's marker is compared byte for byte, and its stored size is used only when the whole
#      trailer fits inside the stream; otherwise there is no private data and the whole stream goes to
#      our reader, which accepts or refuses it as always;
#   3. the VST2 migration path stays off: JUCE 7's chunk readers (compiled with
#      JUCE_VST3_CAN_REPLACE_VST2) trust offsets and sizes from the stream, and JUCE 8's hand the
#      stream to the SDK's VST2 state loader (with that option, or when the plug-in's VST3 client
#      extensions name compatible classes), which we have not checked; switching either on stops the
#      build with a message instead;
#   4. a sized stream is read in parts where the host delivers it so, and no read count a stream reports
#      is believed beyond the bytes asked for (in both of the client's stream readers).
# The same file holds what a host meets next, mended here too (Source/plugin/Vst3HostBlocks.h):
#   5. a block longer than the host announced in setupProcessing is processed in pieces that fit the
#      buffers sized from that announcement, each with the parameter changes inside it; a negative
#      sample count is zero;
#   6. the host hears that the values changed after setComponentState has returned, not from inside it;
#   7. a choice parameter is a list (kIsList), so that hosts show its texts;
#   8. the bypass switch the framework adds holds exactly off or on, and keeps its value when sent NaN;
#   9. the edit controller's own copy of a parameter keeps its value when the host sends NaN.
#
# The framework's layouts, and the versions each edit has been checked against:
#   juce7  JUCE 7's juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp (included by
#          juce_audio_plugin_client_VST3.cpp): checked with 7.0.5, Debian 12's.
#   juce8  JUCE 8.0.2 and later, where that code lives in juce_audio_plugin_client_VST3.cpp itself and
#          VST2 states go through the SDK's loader: checked with 8.0.6.
# Anything else (JUCE 8.0.0 and 8.0.1 among them, which still had JUCE 7's chunk readers in the new
# file) is a layout no edit knows: configuring stops and names the first edit. Each edit gives its
# framework text for each layout it knows; that text must be found exactly once, or configuring stops
# and names the edit: a framework whose file has changed must be looked at again, never built silently
# unpatched. Configuring runs again whenever the framework's file or this file changes, and rewrites the
# copy only when it differs.
#
# To see whether the edits apply to another framework tree without configuring a build against it:
#   cmake -DVARNELO_JUCE_MODULES_DIR=<its modules folder> -DVARNELO_PATCHED_DIR=<out> -P cmake/JuceVst3StatePatch.cmake
# applies them and writes the edited copy to <out>.

if(CMAKE_SCRIPT_MODE_FILE)
    set(JUCE_MODULES_DIR "${VARNELO_JUCE_MODULES_DIR}")
    set(varnelo_patched_dir "${VARNELO_PATCHED_DIR}")
    if(NOT IS_DIRECTORY "${JUCE_MODULES_DIR}" OR NOT varnelo_patched_dir)
        message(FATAL_ERROR "VST3 state patch: give -DVARNELO_JUCE_MODULES_DIR=<framework modules> and "
                            "-DVARNELO_PATCHED_DIR=<output folder>.")
    endif()
elseif(NOT TARGET VARNELO_VST3)
    return()
else()
    set(varnelo_patched_dir "${CMAKE_BINARY_DIR}/juce-patched")
endif()

# The framework's version, as its own header says.
file(STRINGS "${JUCE_MODULES_DIR}/juce_core/system/juce_StandardHeader.h" varnelo_version_lines
     REGEX "^#define JUCE_(MAJOR_VERSION|MINOR_VERSION|BUILDNUMBER) ")
string(REGEX REPLACE ".*JUCE_MAJOR_VERSION +([0-9]+).*JUCE_MINOR_VERSION +([0-9]+).*JUCE_BUILDNUMBER +([0-9]+).*"
       "\\1.\\2.\\3" varnelo_juce_version "${varnelo_version_lines}")

set(varnelo_client_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(varnelo_client_entry "${varnelo_client_dir}/juce_audio_plugin_client_VST3.cpp")
set(varnelo_state_reader "void setStateInformation (const void* data, int sizeAsInt)")

# Which file holds the component's state reading, and so which layout this framework has.
file(READ "${varnelo_client_entry}" varnelo_text)
string(FIND "${varnelo_text}" "${varnelo_state_reader}" varnelo_found)
set(varnelo_client_source "${varnelo_client_entry}")
set(varnelo_client_relative_includes "")
if(varnelo_found EQUAL -1 AND EXISTS "${varnelo_client_dir}/VST3/juce_VST3_Wrapper.cpp")
    set(varnelo_client_source "${varnelo_client_dir}/VST3/juce_VST3_Wrapper.cpp")
    file(READ "${varnelo_client_source}" varnelo_text)
    string(FIND "${varnelo_text}" "${varnelo_state_reader}" varnelo_found)
    # Its "../utility/..." includes are found from the framework's own VST3 folder.
    set(varnelo_client_relative_includes "${varnelo_client_dir}/VST3")
    set(varnelo_layout "juce7")
elseif(varnelo_juce_version VERSION_GREATER_EQUAL 8.0.2)
    set(varnelo_layout "juce8")
else()
    set(varnelo_layout "unknown")
endif()
if(varnelo_found EQUAL -1)
    message(FATAL_ERROR "VST3 state patch: no file under ${varnelo_client_dir} holds the VST3 client's "
                        "'${varnelo_state_reader}'. The framework (JUCE ${varnelo_juce_version}) has changed its "
                        "VST3 client; review cmake/JuceVst3StatePatch.cmake against it before building.")
endif()
string(REPLACE "\r\n" "\n" varnelo_text "${varnelo_text}")

# varnelo_client_edit(<name> <layouts> <before> <after> [<layouts> <before> <after>]...)
# Replaces the framework's text `before` by `after` in varnelo_text, taking the pair given for this
# framework's layout (<layouts>: the layouts it is for, separated by spaces); `before` must occur
# exactly once.
function(varnelo_client_edit name)
    unset(before)
    set(i 1)
    while(i LESS ARGC)
        math(EXPR b "${i} + 1")
        math(EXPR a "${i} + 2")
        string(REPLACE " " ";" layouts "${ARGV${i}}")
        list(FIND layouts "${varnelo_layout}" known)
        if(NOT known EQUAL -1)
            set(before "${ARGV${b}}")
            set(after "${ARGV${a}}")
            break()
        endif()
        math(EXPR i "${i} + 3")
    endwhile()
    if(NOT DEFINED before)
        message(FATAL_ERROR "VST3 state patch, edit '${name}': no text for this framework's layout (JUCE "
                            "${varnelo_juce_version}, ${varnelo_client_source}); the edits know JUCE 7's "
                            "VST3/juce_VST3_Wrapper.cpp (checked with 7.0.5) and JUCE 8.0.2 and later "
                            "(checked with 8.0.6). Check what this framework does with the state stream and "
                            "give each edit in cmake/JuceVst3StatePatch.cmake its text for it.")
    endif()
    string(FIND "${varnelo_text}" "${before}" first)
    string(FIND "${varnelo_text}" "${before}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
        if(first EQUAL -1)
            set(found "is not there")
        else()
            set(found "occurs more than once")
        endif()
        message(FATAL_ERROR "VST3 state patch, edit '${name}': the framework's text ${found} in "
                            "${varnelo_client_source} (JUCE ${varnelo_juce_version}, layout ${varnelo_layout}). "
                            "The framework's file has changed: check what it does with the state stream now "
                            "and bring the edit in cmake/JuceVst3StatePatch.cmake in step with it (or drop it "
                            "if the framework mends it).")
    endif()
    string(REPLACE "${before}" "${after}" edited "${varnelo_text}")
    set(varnelo_text "${edited}" PARENT_SCOPE)
endfunction()

# 1. The private data is a tree only when it reads within its own bytes.
varnelo_client_edit("private data tree" "juce7 juce8"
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
varnelo_client_edit("private data size" "juce7 juce8"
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

# 3. The VST2 migration path: off, and not without checks. JUCE 7 compiles chunk readers of its own
#    with JUCE_VST3_CAN_REPLACE_VST2; JUCE 8.0.2 and later hand the stream to the SDK's VST2 state
#    loader with that option or when the VST3 client extensions name compatible classes (the generated
#    translation unit below checks that the plug-in has no such extensions).
varnelo_client_edit("VST2 migration" "juce7"
[==[   #if JUCE_VST3_CAN_REPLACE_VST2
    bool loadVST2VstWBlock (const char* data, int size)
]==]
[==[   #if JUCE_VST3_CAN_REPLACE_VST2
    // VARNELO: the chunk readers below take offsets and sizes from the stream without checking them
    // against it. They are not compiled in this plug-in; make them check before turning them on.
    #error "VARNELO: JUCE_VST3_CAN_REPLACE_VST2 compiles chunk readers that trust sizes from the stream"
    bool loadVST2VstWBlock (const char* data, int size)
]==]
"juce8"
[==[    bool shouldTryToLoadVst2State()
    {
       #if JUCE_VST3_CAN_REPLACE_VST2
        return true;
       #else
        if (auto extensions = pluginInstance->getVST3ClientExtensions())
            return ! extensions->getCompatibleClasses().empty();

        return false;
       #endif
    }
]==]
[==[    // VARNELO: a state is never handed to the SDK's VST2 state loader, which has not been checked
    // here against damaged or crafted streams. The framework would do so for a plug-in that replaces
    // a VST2 one or whose VST3 client extensions name compatible classes; this plug-in does neither,
    // and doing either stops the build (the extensions are checked where this file is compiled).
    bool shouldTryToLoadVst2State()
    {
       #if JUCE_VST3_CAN_REPLACE_VST2
        #error "VARNELO: JUCE_VST3_CAN_REPLACE_VST2 reads VST2 states through a loader not checked against crafted streams"
       #endif
        return false;
    }
]==])

# 4. Reading the host's stream: in parts, and never beyond what was asked for.
varnelo_client_edit("sized stream reads" "juce7 juce8"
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
varnelo_client_edit("unsized stream reads" "juce7 juce8"
[==[                allData.write (buffer, static_cast<size_t> (bytesRead));
]==]
[==[                // VARNELO: never more than the buffer holds, whatever count the stream reports.
                allData.write (buffer, static_cast<size_t> (jmin (bytesRead, (Steinberg::int32) bytesPerBlock)));
]==])

# 5. Blocks the host got wrong: the framework's buffers hold the largest block announced in
#    setupProcessing. A longer block is processed in pieces of at most that size, each with the
#    parameter changes inside it, as if the host had sent them as blocks; a negative count is zero
#    (Source/plugin/Vst3HostBlocks.h).
varnelo_client_edit("host blocks" "juce7 juce8"
[==[    tresult PLUGIN_API process (Vst::ProcessData& data) override
    {
]==]
[==[    // VARNELO: a block longer than the host announced is cut into pieces that the buffers below
    // hold, and a negative count is zero; every other block goes to the framework's code as before.
    tresult PLUGIN_API process (Vst::ProcessData& data) override
    {
        using varnelo::vst3host::Blocks;

        if (Blocks::needsPieces (data.numSamples, processSetup.maxSamplesPerBlock))
            return processSetup.symbolicSampleSize == Vst::kSample64 ? processInPieces<double> (data)
                                                                     : processInPieces<float> (data);
        if (data.numSamples >= 0)
            return processHostBlock (data);

        auto empty = data;
        empty.numSamples = 0;
        return processHostBlock (empty);
    }

   #if JucePlugin_WantsMidiInput || JucePlugin_ProducesMidiOutput
    #error "VARNELO: the pieces of an over-long block would need their MIDI events cut too"
   #endif

    template <typename FloatType>
    tresult processInPieces (Vst::ProcessData& data)
    {
        using varnelo::vst3host::Blocks;
        using varnelo::vst3host::Piece;

        const auto channelsOf = [] (Vst::AudioBusBuffers& bus) -> auto& { return getAudioBusPointer (detail::Tag<FloatType>{}, bus); };
        Vst::AudioBusBuffers inputs[Blocks::kMaxBuses], outputs[Blocks::kMaxBuses];
        FloatType* inputChannels[Blocks::kMaxChannels];
        FloatType* outputChannels[Blocks::kMaxChannels];
        Vst::ProcessContext context {};

        // Announced nothing: the parameter changes still count, the audio is silence.
        if (processSetup.maxSamplesPerBlock <= 0)
        {
            auto flush = data;
            flush.numSamples = 0;
            const auto result = processHostBlock (flush);
            Blocks::clear<FloatType> (data.outputs, data.numOutputs, data.numSamples, channelsOf);
            return result;
        }

        for (auto piece = Piece::first (data.numSamples, processSetup.maxSamplesPerBlock); piece; piece = piece.next())
        {
            auto pieceData = data;
            pieceData.numSamples = piece.size();

            if (! Blocks::offset (data.inputs, data.numInputs, inputs, inputChannels, piece.begin(), channelsOf)
                || ! Blocks::offset (data.outputs, data.numOutputs, outputs, outputChannels, piece.begin(), channelsOf))
            {
                Blocks::clear<FloatType> (data.outputs, data.numOutputs, data.numSamples, channelsOf);
                return kResultTrue;
            }

            pieceData.inputs = data.inputs != nullptr ? inputs : nullptr;
            pieceData.outputs = data.outputs != nullptr ? outputs : nullptr;

            if (data.processContext != nullptr)
            {
                context = Blocks::advanced (*data.processContext, piece.begin());
                pieceData.processContext = &context;
            }

            // The host hears of the parameters the plug-in changed once, at the end of its block.
            if (! piece.isLast())
                pieceData.outputParameterChanges = nullptr;

            varneloPiece = piece;
            const auto result = processHostBlock (pieceData);
            varneloPiece = {};

            if (result != kResultTrue)
                return result;
        }

        return kResultTrue;
    }

    // The piece of the host's block being processed (whole() outside processInPieces).
    varnelo::vst3host::Piece varneloPiece;

    tresult processHostBlock (Vst::ProcessData& data)
    {
]==])
varnelo_client_edit("parameter changes in a piece" "juce7 juce8"
[==[                        if (const auto change = getPointFromQueue (paramQueue, point))
                            addParameterChangeToMidiBuffer (change->offsetSamples, vstParamID, change->value);
                    }
                }
                else
               #endif
                if (const auto change = getPointFromQueue (paramQueue, numPoints - 1))
                {
]==]
[==[                        // VARNELO: in a piece of an over-long block, the points inside it, from its start.
                        if (const auto change = getPointFromQueue (paramQueue, point); change && varneloPiece.holds (change->offsetSamples))
                            addParameterChangeToMidiBuffer (varneloPiece.fromStart (change->offsetSamples), vstParamID, change->value);
                    }
                }
                else
               #endif
                // VARNELO: the last point of the queue; in a piece of an over-long block, the last inside it.
                if (const auto change = varneloPiece.lastPointIn (numPoints, [&] (Steinberg::int32 index) { return getPointFromQueue (paramQueue, index); }))
                {
]==])

# 6. The host hears that the parameter values changed after setComponentState has returned, on the
#    message thread: Ardour 7.3 (Debian 12's) holds a lock while it restores a preset that its own
#    restartComponent handler waits for, and froze when the framework called it from inside. The values
#    are set before the call returns, so a host that reads them at once reads the restored ones.
varnelo_client_edit("restart after state" "juce7"
[==[        if (auto* handler = getComponentHandler())
            handler->restartComponent (Vst::kParamValuesChanged);

        return Vst::EditController::setComponentState (stream);
]==]
[==[        // VARNELO: the host hears of the new values once this call has returned, not from inside it.
        restartAfterState.restart (Vst::kParamValuesChanged);

        return Vst::EditController::setComponentState (stream);
]==]
"juce8"
[==[        if (auto* handler = getComponentHandler())
            handler->restartComponent (Vst::kParamValuesChanged | Vst::kParamIDMappingChanged);

        return kResultOk;
]==]
[==[        // VARNELO: the host hears of the new values once this call has returned, not from inside it.
        restartAfterState.restart (Vst::kParamValuesChanged | Vst::kParamIDMappingChanged);

        return kResultOk;
]==])
varnelo_client_edit("later restart" "juce7 juce8"
[==[    ComponentRestarter componentRestarter { *this };
]==]
[==[    ComponentRestarter componentRestarter { *this };

    // VARNELO: a restart handed to the host from the message loop, always after the call that asked
    // for it has returned (the restarter above calls the host at once when on the message thread).
    struct LaterRestart final : private AsyncUpdater
    {
        explicit LaterRestart (ComponentRestarter& r) : restarter (r) {}
        ~LaterRestart() override { cancelPendingUpdate(); }

        void restart (int32 newFlags)
        {
            flags.fetch_or (newFlags);
            triggerAsyncUpdate();
        }

    private:
        void handleAsyncUpdate() override { restarter.restart (flags.exchange (0)); }

        ComponentRestarter& restarter;
        std::atomic<int32> flags { 0 };
    };

    LaterRestart restartAfterState { componentRestarter };
]==])

# 7. A choice parameter is a list (kIsList), so that hosts show its texts as a menu, not as a slider
#    or, with two choices, a switch. Its step count and texts stay the framework's.
varnelo_client_edit("choice lists" "juce7 juce8"
[==[            if (isBypassParameter)
                info.flags |= Vst::ParameterInfo::kIsBypass;

            valueNormalized = info.defaultNormalizedValue;
]==]
[==[            if (isBypassParameter)
                info.flags |= Vst::ParameterInfo::kIsBypass;

            // VARNELO: a choice is a list of its texts.
            if (dynamic_cast<const AudioParameterChoice*> (&param) != nullptr)
                info.flags |= Vst::ParameterInfo::kIsList;

            valueNormalized = info.defaultNormalizedValue;
]==])

# 8. The host's bypass switch, which the framework adds when the plug-in has none of its own, holds
#    exactly off or on (from 0.5 up it is on, where the framework's code acts on it as on), and a value
#    that is no number leaves it as it was: the framework's boolean parameter kept whatever a host sent,
#    NaN included, and showed it back. Its ID, name, default and texts stay the framework's.
varnelo_client_edit("bypass switch values" "juce7 juce8"
[==[            ownedBypassParameter.reset (new AudioParameterBool ("byps", "Bypass", false));
]==]
[==[            // VARNELO: a switch that holds exactly 0 or 1, and keeps its value when sent NaN.
            struct BypassSwitch final : public AudioParameterBool
            {
                BypassSwitch() : AudioParameterBool ("byps", "Bypass", false) {}

                float getValue() const override { return value.load (std::memory_order_relaxed); }
                void setValue (float newValue) override
                {
                    if (! std::isnan (newValue))
                        value.store (newValue >= 0.5f ? 1.0f : 0.0f, std::memory_order_relaxed);
                }

                std::atomic<float> value { 0.0f };
            };

            ownedBypassParameter.reset (new BypassSwitch());
]==])

# 9. The edit controller keeps a copy of every parameter's normalised value, which hosts read back and
#    show. The framework clamps what a host sends into it, which leaves a NaN as it is: the host then
#    read NaN back until the next restore, while the processor kept the last good value. A value that is
#    no number now leaves the copy as it was (the host's call returns as for an unchanged value).
varnelo_client_edit("controller values" "juce7 juce8"
[==[        bool setNormalized (Vst::ParamValue v) override
        {
            v = jlimit (0.0, 1.0, v);
]==]
[==[        bool setNormalized (Vst::ParamValue v) override
        {
            // VARNELO: a value that is no number leaves the parameter as it was.
            if (std::isnan (v))
                return false;

            v = jlimit (0.0, 1.0, v);
]==])

# The edited copy, and the translation unit compiled in place of the framework's VST3 client.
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
if(CMAKE_SCRIPT_MODE_FILE)
    message(STATUS "VST3 state patch: every edit applies to JUCE ${varnelo_juce_version} (layout "
                   "${varnelo_layout}); edited copy: ${varnelo_patched_copy}")
    return()
endif()
# JUCE 8.0.2 and later read a state through the SDK's VST2 loader when the VST3 client extensions
# name compatible classes: the processor offers no extensions at all, so none can (JUCE 7 finds its
# extensions as a base class of the processor, JUCE 8 also through getVST3ClientExtensions).
set(varnelo_no_extensions "!std::is_base_of_v<juce::VST3ClientExtensions, TapewellProcessor>")
if(varnelo_layout STREQUAL "juce8")
    string(APPEND varnelo_no_extensions "
                   && std::is_same_v<decltype (&TapewellProcessor::getVST3ClientExtensions),
                                     juce::VST3ClientExtensions* (juce::AudioProcessor::*)()>")
endif()
varnelo_write_if_different("${varnelo_patched_client}"
"// Made by cmake/JuceVst3StatePatch.cmake: the framework's VST3 client (${varnelo_client_source},
// JUCE ${varnelo_juce_version}), edited so that no saved state, block or value from a host can bring it down.
#include \"${PROJECT_SOURCE_DIR}/Source/plugin/Vst3HostBlocks.h\"
#include \"${PROJECT_SOURCE_DIR}/Source/plugin/Vst3StateGuard.h\"
#include \"${varnelo_patched_copy}\"

#include \"${PROJECT_SOURCE_DIR}/Source/plugin/PluginProcessor.h\"

#include <type_traits>

static_assert (${varnelo_no_extensions},
               \"VARNELO: the processor offers VST3 client extensions; if they name compatible classes, \"
               \"JUCE 8 reads states through a VST2 loader not checked against crafted streams \"
               \"(see cmake/JuceVst3StatePatch.cmake)\");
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
    "${varnelo_client_source}" "${varnelo_client_entry}" "${CMAKE_CURRENT_LIST_FILE}"
    "${JUCE_MODULES_DIR}/juce_core/system/juce_StandardHeader.h")
