# Image kinds from the first bytes of a file: unit tests, and files written by
# netpbm and astropy whose kinds must be named.
astrokit_add_gtest(test_image_type SOURCES test_image_type.cpp LIBS imageio checkio)

astrokit_add_interop(image_type_netpbm_astropy
    PROGRAM image_type_probe SOURCE interop/image_type_probe.cpp
    SCRIPT image_type_kinds.py LIBS imageio checkio)
