# Configures a ThreadSanitizer build tree, builds the plug-in's concurrency test in it and runs it.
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
run("build" "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target PluginConcurrencyTest -j 2)

# halt_on_error: the first race fails the run with the report of both stacks.
run("test" "${CMAKE_COMMAND}" -E env "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1"
    "${BUILD_DIR}/tests/plugin/PluginConcurrencyTest")
