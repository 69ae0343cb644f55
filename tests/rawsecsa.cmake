# Raw 16-bit reader, image kinds, sexagesimal text.

astrokit_add_gtest(test_secsa SOURCES test_secsa.cpp LIBS imageio checkio)
astrokit_add_gtest(test_image_type SOURCES test_image_type.cpp LIBS imageio checkio)

# The raw reader's test builds raw16.cpp in, with read() and realloc() wrapped
# at link time so that it can split, interrupt and fail them.
astrokit_add_gtest(test_raw16 SOURCES test_raw16.cpp ${PROJECT_SOURCE_DIR}/imageio/raw16.cpp
                   $<TARGET_OBJECTS:astrokit_message>)
target_include_directories(test_raw16 PRIVATE ${PROJECT_SOURCE_DIR})
target_link_options(test_raw16 PRIVATE -Wl,--wrap=read -Wl,--wrap=realloc)

# Interop: netpbm and astropy write image files whose kinds must be named;
# astropy's sexagesimal text must match secsa_str and secsa_trunc_str.
add_executable(image_type_probe interop/image_type_probe.cpp)
target_link_libraries(image_type_probe PRIVATE imageio checkio astrokit_warnings)
add_test(NAME image_type_netpbm_astropy
         COMMAND ${ASTROKIT_TEST_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/interop/image_type_kinds.py
                 $<TARGET_FILE:image_type_probe>)

add_executable(secsa_format interop/secsa_format.cpp)
target_link_libraries(secsa_format PRIVATE imageio checkio astrokit_warnings)
add_test(NAME secsa_astropy
         COMMAND ${ASTROKIT_TEST_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/interop/secsa_astropy.py
                 $<TARGET_FILE:secsa_format>)

# The per-thread message handler, across all libraries.
find_package(Threads REQUIRED)
astrokit_add_gtest(test_message SOURCES test_message.cpp LIBS ephemeris imageio checkio Threads::Threads)
