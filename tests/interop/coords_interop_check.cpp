// Checks the coordinate and date readers against values from astropy and
// ERFA, written by tests/interop/coords_astropy.py, one case a line:
//   c|<coordinate text>|<ra rad>|<dec rad>
//   d|<date text>|<tokens consumed>|<mjd>
// Tolerances: 1e-9 rad for angles, 1e-8 day for dates.
#include "coords/parse.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Checks each line of a cases file against the coordinate and date readers: fields splits it on
// '|', check parses the text and compares the result with the expected numbers, and main tallies
// passes and failures, printing at most 20 failing lines. number leaves NaN when from_chars reads
// nothing, and NaN fails every tolerance comparison, so an unreadable expected value counts as a
// failure.
double number(std::string_view s) {
    double v = NAN;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

std::vector<std::string> fields(const std::string &line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
        out.push_back(line.substr(start, bar - start));
    // The text after the last bar is always a field, so "a|" gives two fields, the second empty,
    // and a line with no bar gives one.
    out.push_back(line.substr(start));
    return out;
}

// Returns an empty string when the case holds, else what went wrong.
std::string check(const std::vector<std::string> &f) {
    char buf[256];
    // Any tag other than "c" is checked as a date case.
    if (f[0] == "c") {
        radec pos{};
        if (parse_equatorial(f[1].c_str(), &pos) != 0)
            return std::string("rejected: ") + (parse_err_str ? parse_err_str : "?");
        const double ra = number(f[2]), dec = number(f[3]);
        if (std::fabs(pos.ra - ra) <= 1e-9 && std::fabs(pos.dec - dec) <= 1e-9) return {};
        std::snprintf(buf, sizeof buf, "want ra %.17g dec %.17g got %.17g %.17g", ra, dec, pos.ra,
                      pos.dec);
        return buf;
    }
    token t[64];
    if (tokenise(f[1].c_str(), t, 64) != 0) return "no tokens";
    double mjd = NAN;
    const int n = tok_get_date(t, &mjd);
    if (n == 0) return std::string("rejected: ") + (parse_err_str ? parse_err_str : "?");
    const double want = number(f[3]);
    // The count is compared as text, so an expected "03" never matches a count of 3.
    if (std::to_string(n) == f[2] && std::fabs(mjd - want) <= 1e-8) return {};
    std::snprintf(buf, sizeof buf, "want %s tokens mjd %.17g got %d %.17g", f[2].c_str(), want, n,
                  mjd);
    return buf;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: coords_interop_check CASES\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::perror("open cases");
        return 2;
    }
    int passed = 0, failed = 0;
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> f = fields(line);
        // check reads f[0] to f[3], so only four-field lines reach it.
        const std::string why = f.size() == 4 ? check(f) : "malformed case line";
        if (why.empty()) {
            ++passed;
        } else if (++failed <= 20) {
            std::printf("FAIL [%s]: %s\n", line.c_str(), why.c_str());
        }
    }
    std::printf("coords interop: %d passed, %d failed\n", passed, failed);
    // A file with no lines passes nothing and so exits 1.
    return failed == 0 && passed > 0 ? 0 : 1;
}
