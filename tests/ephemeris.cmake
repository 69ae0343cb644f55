# Tests of the ephemeris area: line parsing, loading and the summary, the
# ephemeris_dump program as a process, and the astropy interop check.
astrokit_add_gtest(test_eph
    SOURCES test_eph_parse.cpp test_eph_load.cpp
    LIBS ephemeris)
target_compile_definitions(test_eph PRIVATE ASTROKIT_SAMPLES="${PROJECT_SOURCE_DIR}/samples")

# Before any load in the process: its own executable.
astrokit_add_gtest(test_eph_fresh SOURCES test_eph_fresh.cpp LIBS ephemeris)

# The program: stdout and stderr bytes, exit status, the sample against
# tests/golden/ephemeris_dump_sample.txt.
astrokit_add_gtest(test_eph_dump SOURCES test_eph_dump.cpp LIBS ephemeris)
target_compile_definitions(test_eph_dump PRIVATE
    EPHEMERIS_DUMP="$<TARGET_FILE:ephemeris_dump>"
    ASTROKIT_SAMPLES="${PROJECT_SOURCE_DIR}/samples")
add_dependencies(test_eph_dump ephemeris_dump)

# Ephemeris files in several column layouts, written by Python, dumped by
# the program, and the positions checked against astropy's reading of the
# same columns.
add_test(NAME ephemeris_interop
    COMMAND ${ASTROKIT_TEST_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/interop/ephemeris_interop.py
            $<TARGET_FILE:ephemeris_dump>)
