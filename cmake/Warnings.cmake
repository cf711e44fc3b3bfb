# Warnings for the project's own code only; third-party code (JUCE modules) keeps its own flags.
function(varnelo_warnings target)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow=local -Wno-missing-field-initializers)
    endif()
endfunction()

# The framework's module sources (each module's juce_*.cpp and .c files, such as the top-level ones that
# include the rest, and JUCE 8's VST3 manifest helper in a subfolder) are third-party code built as JUCE ships it: -w for them in the named targets, and for nobody else's code.
# A source file's properties hold only in the directory that sets them, and every target that links a
# module compiles the module's sources itself, so each such target's own directory is named.
function(varnelo_quiet_framework_sources)
    file(GLOB_RECURSE sources "${JUCE_MODULES_DIR}/juce_*.cpp" "${JUCE_MODULES_DIR}/juce_*.c")
    set_source_files_properties(${sources} TARGET_DIRECTORY ${ARGN} PROPERTIES COMPILE_OPTIONS "-w")
endfunction()
