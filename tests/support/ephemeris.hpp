// Helpers shared by the ephemeris tests: lasting path names, the summary
// text and the process-wide error count, which only the summary shows.
// Temporary files come from support/files.hpp.
#ifndef ASTROKIT_TESTS_SUPPORT_EPHEMERIS_HPP
#define ASTROKIT_TESTS_SUPPORT_EPHEMERIS_HPP

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "ephemeris/eph.h"

namespace eph_test {

// read_ephemeris keeps the caller's path, not a copy, for the summary and
// the error lines: the tests hand it names that live as long as the process.
inline const char *lasting(const std::string &path) {
    static std::deque<std::string> names;
    names.push_back(path);
    return names.back().c_str();
}

// What eph_summary writes for `eph`.
inline std::string summary(const ephemeris &eph) {
    char *buf = nullptr;
    std::size_t len = 0;
    std::FILE *f = open_memstream(&buf, &len);
    if (!f) return "";
    eph_summary(f, &eph);
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

// The process-wide error count, read from the summary of an empty record.
inline int error_count() {
    const std::string s = summary(ephemeris{});
    const auto at = s.find("errors:\t\t");
    return at == std::string::npos ? -1 : std::atoi(s.c_str() + at + 9);
}

} // namespace eph_test

#endif // ASTROKIT_TESTS_SUPPORT_EPHEMERIS_HPP
