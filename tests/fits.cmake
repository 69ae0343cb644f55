# FITS routines and the default checked I/O calls.

# test_fits supplies its own checked I/O calls (short reads, read counts).
astrokit_add_gtest(test_fits SOURCES test_fits.cpp LIBS imageio)
astrokit_add_gtest(test_fits_typed SOURCES test_fits_typed.cpp LIBS imageio checkio)

find_package(Threads REQUIRED)
astrokit_add_gtest(test_checkio SOURCES test_checkio.cpp LIBS checkio Threads::Threads)

# Interop: files checked by fitsverify and astropy, files from astropy read back.
add_executable(fits_tool interop/fits_tool.cpp)
target_link_libraries(fits_tool PRIVATE imageio checkio astrokit_warnings)
find_program(FITSVERIFY fitsverify REQUIRED)
foreach(case dumps write images sets)
    add_test(NAME fits_interop_${case}
             COMMAND ${ASTROKIT_TEST_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/interop/fits_interop.py
                     $<TARGET_FILE:fits_tool> ${case})
    set_tests_properties(fits_interop_${case} PROPERTIES LABELS "interop;fits" TIMEOUT 120)
endforeach()
