# Runs one libFuzzer target for a bounded time from the committed seed corpus. New inputs go to a
# scratch folder that is emptied first, so every run starts from the same corpus with the same seed.
# Called by ctest: cmake -DFUZZER=... -DCORPUS=... -DWORK_DIR=... -DSECONDS=... [-DDICTIONARY=...] -P RunFuzzer.cmake
foreach(var FUZZER CORPUS WORK_DIR SECONDS)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "RunFuzzer.cmake needs -D${var}=...")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/corpus" "${WORK_DIR}/artifacts")

set(options -seed=1 -max_total_time=${SECONDS} -max_len=4096 -timeout=20 -print_final_stats=1
    "-artifact_prefix=${WORK_DIR}/artifacts/")
if(DICTIONARY)
    list(APPEND options "-dict=${DICTIONARY}")
endif()

execute_process(COMMAND "${FUZZER}" ${options} "${WORK_DIR}/corpus" "${CORPUS}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    file(GLOB artifacts "${WORK_DIR}/artifacts/*")
    message(FATAL_ERROR "${FUZZER} failed (${result}); the input that broke it: ${artifacts}\n"
        "Reproduce with: ${FUZZER} <that file>. Fix the plug-in and add the file to ${CORPUS}.")
endif()
