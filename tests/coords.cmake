# Tests of the coords area: the tokeniser, the date and coordinate readers,
# the equatorial_parse program, and the astropy/ERFA interop check.
astrokit_add_gtest(test_parse
    SOURCES test_tokenise.cpp test_date.cpp test_equatorial.cpp
    LIBS coords)
