# Configures a ThreadSanitizer build tree, builds the plug-in's concurrency test and the editor threads
# test in it and runs them.
# Called by ctest: cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DGENERATOR=... -P RunThreadSanitizer.cmake
foreach(var SOURCE_DIR BUILD_DIR GENERATOR)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "RunThreadSanitizer.cmake needs -D${var}=...")
    endif()
endforeach()

function(run step)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "ThreadSanitizer run: ${step} failed (${result})")
    endif()
endfunction()

run("configure" "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BUILD_DIR}" -G "${GENERATOR}"
    -DCMAKE_BUILD_TYPE=Release -DVARNELO_SANITIZER=thread -DVARNELO_WITH_BENCH=OFF)
run("build" "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target PluginConcurrencyTest editor_thread_tests -j 2)

# halt_on_error: the first race fails the run with the report of both stacks.
run("test" "${CMAKE_COMMAND}" -E env "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1"
    "${BUILD_DIR}/tests/plugin/PluginConcurrencyTest")

# The threads around open editors, on a virtual display of their own. The display runs without the
# shared-memory extension: ThreadSanitizer does not see an X shared-memory segment mapped where a
# finished thread's stack was and reports the window's pixels as raced; without it the framework
# draws into ordinary memory, which ThreadSanitizer tracks.
run("editor threads test" "${CMAKE_COMMAND}" -E env "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1"
    xvfb-run -a -s "-screen 0 1280x1024x24 -extension MIT-SHM" "${BUILD_DIR}/tests/editor/editor_thread_tests")
