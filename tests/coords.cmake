# Tests of the coords area: the tokeniser, the date and coordinate readers,
# the equatorial_parse program, and the astropy/ERFA interop check.
astrokit_add_gtest(test_coords_readers
    SOURCES test_tokenise.cpp test_date.cpp test_equatorial.cpp
    LIBS coords)

# The program as a process: stdout and stderr bytes, exit status, and the
# bundled samples against tests/golden/equatorial_parse_samples.txt.
astrokit_add_gtest(test_equatorial_parse SOURCES test_equatorial_parse.cpp)
target_compile_definitions(test_equatorial_parse PRIVATE
    EQUATORIAL_PARSE="$<TARGET_FILE:equatorial_parse>"
    ASTROKIT_SAMPLES="${PROJECT_SOURCE_DIR}/samples")
add_dependencies(test_equatorial_parse equatorial_parse)

# Interop: a few thousand random valid coordinate and date texts (fixed
# seed) against astropy's Angle and Time and ERFA's cal2jd and dtf2d.
# Python only writes the cases; the C++ checker runs the project's code.
add_executable(coords_interop_check interop/coords_interop_check.cpp)
target_link_libraries(coords_interop_check PRIVATE coords astrokit_warnings)
add_test(NAME coords_interop_astropy
    COMMAND ${ASTROKIT_TEST_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/interop/coords_astropy.py
            $<TARGET_FILE:coords_interop_check> ${CMAKE_CURRENT_BINARY_DIR}/coords_interop)
