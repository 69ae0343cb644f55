# Fuzz replay: every fuzz target's seed corpus and the inputs of the faults
# it found, fed once through the same entry point (tests/fuzz/replay_main.cpp),
# with any compiler. Quick; the sanitize preset runs them under ASan + UBSan.
include(${CMAKE_CURRENT_LIST_DIR}/fuzz/targets.cmake)

foreach(entry IN LISTS astrokit_fuzz_targets)
    astrokit_fuzz_entry("${entry}" name libs dict max_len)
    add_executable(fuzz_replay_${name} fuzz/fuzz_${name}.cpp fuzz/replay_main.cpp)
    target_link_libraries(fuzz_replay_${name} PRIVATE ${libs} astrokit_warnings
                          astrokit_internal)
    set(inputs ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus/${name})
    if(IS_DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/fuzz/crashers/${name})
        list(APPEND inputs ${CMAKE_CURRENT_LIST_DIR}/fuzz/crashers/${name})
    endif()
    add_test(NAME fuzz_replay_${name} COMMAND fuzz_replay_${name} ${inputs})
    set_tests_properties(fuzz_replay_${name} PROPERTIES LABELS fuzz TIMEOUT 60)
endforeach()
