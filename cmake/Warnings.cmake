# Warnings for the project's own code only; third-party code (JUCE modules) keeps its own flags.
function(varnelo_warnings target)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow=local -Wno-missing-field-initializers)
    endif()
endfunction()
