// The equatorial_parse program, run as a separate process: exact stdout and
// stderr bytes and the exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/program.hpp"

namespace {

using program_test::result;
using support::read_file;

// Runs equatorial_parse; see program_test::run.
result run(const std::vector<std::string> &args, const char *out_path = nullptr) {
    return program_test::run(EQUATORIAL_PARSE, args, out_path);
}

struct program_case {
    std::vector<std::string> args;
    const char *out;
    const char *err;
    int status;
};

TEST(EquatorialParse, OutputBytesAndStatus) {
    const program_case cases[] = {
        {{"12 34 56.7 +05 30 00"}, "12.5824167   5.500000\n", "", 0},
        {{"150.5 -30.25"}, "10.0333333 -30.250000\n", "", 0},
        {{"05:00:00 -00:30:00"}, " 5.0000000  -0.500000\n", "", 0},
        {{"00 00 00 +00 00 00"}, " 0.0000000   0.000000\n", "", 0},
        {{"23 59 60 +89 59 60"}, "24.0000000  90.000000\n", "", 0},
        {{"359.9999 -89.999999"}, "23.9999933 -89.999999\n", "", 0},
        {{"12 34 56 +05 30 00 extra words"}, "12.5822222   5.500000\n", "", 0},
        // Failures: nothing on stdout, no usage text, no parse message.
        {{}, "", "", 1},
        {{"12 34 56 +05 30 00", "x"}, "", "", 1},
        {{""}, "", "", 1},
        {{"25 00 00 +05 30 00"}, "", "", 1},
        {{"150.5/-30.25"}, "", "", 1},
        {{"12 34 56 -90.0"}, "", "", 1},
        {{"12 34 56 +05 30 61"}, "", "s = 61.000000\n", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(no argument)" : c.args[0]);
        const result r = run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

// Every bundled sample, as the demo shows them, against the golden transcript.
TEST(EquatorialParse, SamplesMatchGolden) {
    std::ifstream samples(ASTROKIT_SAMPLES "/coordinates.txt");
    ASSERT_TRUE(samples);
    std::string transcript, line;
    while (std::getline(samples, line)) {
        if (line.empty()) continue;
        const result r = run({line});
        transcript +=
            "$ " + line + "\n" + r.out + r.err + "exit " + std::to_string(r.status) + "\n";
    }
    EXPECT_EQ(transcript, read_file(ASTROKIT_TEST_GOLDEN "/equatorial_parse_samples.txt"));
}

// A line that cannot be written is no success.
TEST(EquatorialParse, WriteFailureExitsOne) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const result r = run({"12 34 56.7 +05 30 00"}, "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
}

} // namespace
