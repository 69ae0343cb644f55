# EPS writers: unit tests, and Ghostscript rendering the files they write.
astrokit_add_gtest(test_eps SOURCES test_eps.cpp LIBS imageio checkio)

# The same tests on the portable encoders, which processors without the vector
# ones use: the program's own copy of the EPS writers replaces the library's.
add_library(eps_portable OBJECT ${PROJECT_SOURCE_DIR}/imageio/eps.cpp)
target_compile_definitions(eps_portable PRIVATE ASTROKIT_EPS_PORTABLE)
target_include_directories(eps_portable PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(eps_portable PRIVATE astrokit_warnings astrokit_internal)
astrokit_add_gtest(test_eps_portable SOURCES test_eps.cpp $<TARGET_OBJECTS:eps_portable>
                   LIBS imageio checkio PREFIX "portable.")

astrokit_add_gtest(interop_eps_ghostscript SOURCES interop/eps_ghostscript.cpp LIBS imageio checkio)
