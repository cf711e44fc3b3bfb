# Each library's include root: a folder of the build tree that holds links to the source folders (or
# single headers) of Source/ that the library's users may include, under the names they include them
# by ("engine/TapeEngine.h"), and nothing else. A target sees the roots of what it links, so a header
# of a folder it does not depend on is not found, and a wrong include fails the build.
function(varnelo_include_root target visibility)
    set(root "${CMAKE_BINARY_DIR}/include-roots/${target}")
    foreach(entry IN LISTS ARGN)
        get_filename_component(parent "${root}/${entry}" DIRECTORY)
        file(MAKE_DIRECTORY "${parent}")
        file(CREATE_LINK "${PROJECT_SOURCE_DIR}/Source/${entry}" "${root}/${entry}" SYMBOLIC)
    endforeach()
    target_include_directories(${target} ${visibility} "${root}")
endfunction()
