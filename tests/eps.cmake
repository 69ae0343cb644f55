# EPS writers: unit tests, and Ghostscript rendering the files they write.
astrokit_add_gtest(test_eps SOURCES test_eps.cpp LIBS imageio checkio)

astrokit_add_gtest(interop_eps_ghostscript SOURCES interop/eps_ghostscript.cpp LIBS imageio checkio)
