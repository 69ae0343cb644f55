# EPS and PNM: unit tests of the writers and the reader, and interop tests
# against Ghostscript (renders the EPS files) and netpbm (reads and writes PGM/PPM).
astrokit_add_gtest(test_eps SOURCES test_eps.cpp LIBS imageio checkio)
astrokit_add_gtest(test_pnm SOURCES test_pnm.cpp LIBS imageio checkio)

# Interop with Ghostscript and netpbm (both from Debian, see scripts/deps).
astrokit_add_gtest(interop_eps_ghostscript SOURCES interop/eps_ghostscript.cpp LIBS imageio checkio)
target_include_directories(interop_eps_ghostscript PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
astrokit_add_gtest(interop_pnm_netpbm SOURCES interop/pnm_netpbm.cpp LIBS imageio checkio)
target_include_directories(interop_pnm_netpbm PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
