// Before any file was loaded: the summary and eph_err have no file name to
// show and use a placeholder instead. Its own executable, so that no load
// has happened in the process.
#include <gtest/gtest.h>

#include "ephemeris/eph.h"
#include "support/ephemeris.hpp"

TEST(EphBeforeAnyLoad, PlaceholderNameAndErrorCount) {
    eph_err("no file yet"); // counted, not printed
    EXPECT_EQ(eph_test::summary(ephemeris{}),
              "Ephemeris (no file):\n\tlines:\t\t0\n\tpoints:\t\t0\n\terrors:\t\t1\n"
              "\tstart MJD:\t0.000000\n\ttime step:\t0.000000\n"
              "\tmag min/av/max:\tunknown\n\terr min/av/max:\tunknown\n\n");
}
