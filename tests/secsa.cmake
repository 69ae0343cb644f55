# Sexagesimal text of a position: unit tests, and astropy's sexagesimal text,
# which must match secsa_str and secsa_trunc_str.
astrokit_add_gtest(test_secsa SOURCES test_secsa.cpp LIBS imageio checkio)

add_executable(secsa_format interop/secsa_format.cpp)
target_link_libraries(secsa_format PRIVATE imageio checkio astrokit_warnings)
add_test(NAME secsa_astropy
         COMMAND ${ASTROKIT_TEST_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/interop/secsa_astropy.py
                 $<TARGET_FILE:secsa_format>)
