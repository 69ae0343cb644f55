# The Python module: each tests/python/test_*.py runs under pytest against
# the module built in the build tree (python/CMakeLists.txt), and
# python_install builds and installs the module from a copy of the source
# tree with pip, as the README says, and imports it in a fresh interpreter.
if(NOT TARGET _core)
    return()
endif()

set(python_test_env
    PYTHONPATH=${ASTROKIT_PYTHON_DIR}
    PYTHONDONTWRITEBYTECODE=1
    ASTROKIT_BUILD_DIR=${PROJECT_BINARY_DIR}
    ASTROKIT_SOURCE_DIR=${PROJECT_SOURCE_DIR})

# Under the sanitizers the interpreter itself is not instrumented: the
# runtime is preloaded. LeakSanitizer stays off, since the interpreter keeps
# much of its memory until exit on purpose and every allocation's stack runs
# through it; the tests measure the C heap and the open descriptors instead.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*address")
    # The C++ runtime is preloaded too: ASan intercepts __cxa_throw only when
    # libstdc++ is there at its start, not when the module brings it later.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so
                    OUTPUT_VARIABLE cxx_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND python_test_env
         LD_PRELOAD=${asan_runtime}:${cxx_runtime}
         "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1"
         "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
elseif(CMAKE_CXX_FLAGS MATCHES "-fsanitize=thread")
    # ThreadSanitizer sees the interpreter's locks through its interceptors,
    # so the GIL orders the module's memory accesses as it does at run time.
    # The interpreters that the tests start (Dask workers, fresh processes)
    # inherit the preload; the outside tools that check the files do not
    # (TOOL_ENV in test_images.py).
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libtsan.so
                    OUTPUT_VARIABLE tsan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND python_test_env LD_PRELOAD=${tsan_runtime}
         "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
endif()

file(GLOB python_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/python/test_*.py)
foreach(test_file IN LISTS python_tests)
    get_filename_component(stem ${test_file} NAME_WE)
    add_test(NAME python_${stem}
             COMMAND ${ASTROKIT_TEST_PYTHON} -m pytest -q -p no:cacheprovider ${test_file}
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(python_${stem} PROPERTIES ENVIRONMENT "${python_test_env}"
                         LABELS python TIMEOUT 600)
endforeach()

add_test(NAME python_install
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/python/install_check.sh ${PROJECT_SOURCE_DIR}
                 ${CMAKE_CURRENT_BINARY_DIR}/python_install)
set_tests_properties(python_install PROPERTIES LABELS python TIMEOUT 900)
