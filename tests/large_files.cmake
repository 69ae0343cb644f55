# Readers on sparse files beyond 2 GiB (the 64-bit file interface on hosts
# whose off_t has 32 bits).
astrokit_add_gtest(test_large_files SOURCES test_large_files.cpp LIBS imageio checkio)
