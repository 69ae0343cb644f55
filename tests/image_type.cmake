# Image kinds from the first bytes of a file: unit tests, and files written by
# netpbm and astropy whose kinds must be named.
astrokit_add_gtest(test_image_type SOURCES test_image_type.cpp LIBS imageio checkio)

add_executable(image_type_probe interop/image_type_probe.cpp)
target_link_libraries(image_type_probe PRIVATE imageio checkio astrokit_warnings)
add_test(NAME image_type_netpbm_astropy
         COMMAND ${ASTROKIT_TEST_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/interop/image_type_kinds.py
                 $<TARGET_FILE:image_type_probe>)
