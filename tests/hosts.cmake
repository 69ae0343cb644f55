# Host tests: the install tree, hosts built against an installed copy through
# find_package and through pkg-config (C and C++), a host that builds the
# source tree with add_subdirectory, a shared build with its SONAME, and the
# manual pages. Each consumer is configured with the calling build's compiler
# and flags, so the sanitizer build checks its hosts under the sanitizers too.
set(hosts_work ${CMAKE_CURRENT_BINARY_DIR}/hosts)
set(hosts_env
    HOSTS_WORK=${hosts_work}
    HOSTS_SOURCE=${PROJECT_SOURCE_DIR}
    HOSTS_BUILD=${PROJECT_BINARY_DIR}
    HOSTS_CMAKE=${CMAKE_COMMAND}
    HOSTS_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    HOSTS_CC=${CMAKE_C_COMPILER}
    HOSTS_CXX=${CMAKE_CXX_COMPILER}
    "HOSTS_CFLAGS=${CMAKE_C_FLAGS}"
    "HOSTS_CXXFLAGS=${CMAKE_CXX_FLAGS}"
    "HOSTS_LDFLAGS=${CMAKE_EXE_LINKER_FLAGS}"
    "HOSTS_SHARED_LDFLAGS=${CMAKE_SHARED_LINKER_FLAGS}")
set(hosts_run ${CMAKE_CURRENT_SOURCE_DIR}/consumers/run.sh)

foreach(mode IN ITEMS install find_package pkgconfig add_subdirectory shared)
    add_test(NAME hosts_${mode} COMMAND bash ${hosts_run} ${mode})
    set_tests_properties(hosts_${mode} PROPERTIES ENVIRONMENT "${hosts_env}" TIMEOUT 300)
endforeach()
set_tests_properties(hosts_install PROPERTIES FIXTURES_SETUP hosts_prefix)
set_tests_properties(hosts_find_package hosts_pkgconfig PROPERTIES FIXTURES_REQUIRED hosts_prefix)
# Both rebuild the library from source: keep them from running side by side.
set_tests_properties(hosts_add_subdirectory hosts_shared PROPERTIES RESOURCE_LOCK hosts_rebuild)

# The manual pages in the source tree render with man -l, without warnings.
foreach(page IN ITEMS equatorial_parse ephemeris_dump)
    add_test(NAME hosts_man_${page}
             COMMAND sh -c "MANWIDTH=80 man -l --warnings=all \"$1\" 2>&1 >/dev/null | \
                            { if read -r line; then echo \"$line\"; exit 1; fi; }"
                     sh ${PROJECT_SOURCE_DIR}/man/${page}.1)
endforeach()

# What README.md and the manual pages both say of a program (command line,
# output format, usage line, exit statuses) agrees, and the program does it.
add_test(NAME hosts_program_docs
         COMMAND ${ASTROKIT_TEST_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/consumers/check_program_docs.py
                 ${PROJECT_SOURCE_DIR} $<TARGET_FILE_DIR:equatorial_parse>)

# The example programs on real files, checked with astropy, fitsverify,
# netpbm and Ghostscript.
if(TARGET pnm2fits)
    add_test(NAME examples_interop
             COMMAND ${ASTROKIT_TEST_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/consumers/check_examples.py
                     $<TARGET_FILE_DIR:pnm2fits> ${PROJECT_SOURCE_DIR}/samples
                     ${CMAKE_CURRENT_BINARY_DIR}/examples_interop)
endif()
