# PGM writers and the PGM/PPM reader: unit tests, and netpbm reading what the
# writers write and writing what the reader reads (netpbm from Debian, see
# scripts/deps).
astrokit_add_gtest(test_pnm SOURCES test_pnm.cpp LIBS imageio checkio)

astrokit_add_gtest(interop_pnm_netpbm SOURCES interop/pnm_netpbm.cpp LIBS imageio checkio)
