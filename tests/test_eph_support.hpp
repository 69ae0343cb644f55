// Helpers shared by the ephemeris tests: temporary files, the summary text
// and the process-wide error count, which only the summary shows.
#ifndef ASTROKIT_TEST_EPH_SUPPORT_HPP
#define ASTROKIT_TEST_EPH_SUPPORT_HPP

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ephemeris/eph.h"

namespace eph_test {

// A temporary directory, removed with its files at the end of the test.
class temp_dir {
  public:
    temp_dir() {
        char name[] = "/tmp/eph_test.XXXXXX";
        if (mkdtemp(name)) path_ = name;
        EXPECT_FALSE(path_.empty());
    }
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
    ~temp_dir() {
        for (const auto &f : files_)
            std::remove(f.c_str());
        rmdir(path_.c_str());
    }
    const std::string &path() const { return path_; }

    // Writes `text` to the file `name` and returns its path.
    std::string write(const std::string &name, const std::string &text) {
        std::string p = path_ + "/" + name;
        std::ofstream(p, std::ios::binary) << text;
        files_.push_back(p);
        return p;
    }
    // A path in the directory for a file that someone else writes.
    std::string file(const std::string &name) {
        files_.push_back(path_ + "/" + name);
        return files_.back();
    }

  private:
    std::string path_;
    std::vector<std::string> files_;
};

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

inline std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace eph_test

#endif // ASTROKIT_TEST_EPH_SUPPORT_HPP
