# Sexagesimal text of a position: unit tests, and astropy's sexagesimal text,
# which must match secsa_str and secsa_trunc_str.
astrokit_add_gtest(test_secsa SOURCES test_secsa.cpp LIBS imageio checkio)

astrokit_add_interop(secsa_astropy
    PROGRAM secsa_format SOURCE interop/secsa_format.cpp
    SCRIPT secsa_astropy.py LIBS imageio checkio)
