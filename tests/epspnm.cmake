# EPS and PNM: unit tests of the writers and the reader, and interop tests
# against Ghostscript (renders the EPS files) and netpbm (reads and writes PGM/PPM).
astrokit_add_gtest(test_eps SOURCES test_eps.cpp LIBS imageio checkio)
astrokit_add_gtest(test_pnm SOURCES test_pnm.cpp LIBS imageio checkio)
