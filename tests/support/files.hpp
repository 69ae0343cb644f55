// files.hpp: temporary directories, whole-file reads and writes, and the
// count of open descriptors, for every test of the suite.
//
// Every test file goes under std::filesystem::temp_directory_path() ($TMPDIR,
// else /tmp), in a directory of its own that is removed with its contents
// when the test is done.
#ifndef ASTROKIT_TESTS_SUPPORT_FILES_HPP
#define ASTROKIT_TESTS_SUPPORT_FILES_HPP

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

namespace support {

// A fresh directory, removed with everything in it when the object goes.
class temp_dir {
  public:
    temp_dir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "astrokit_test_XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = std::move(pattern);
        } else {
            ADD_FAILURE() << "mkdtemp(" << pattern << ") failed";
        }
    }
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
    ~temp_dir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }

    const std::string &path() const { return path_; }
    // The path of `name` in the directory, for a file someone else writes.
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // Writes `bytes` to `name` in the directory and returns its path.
    std::string write(const std::string &name, const std::string &bytes) const;

  private:
    std::string path_;
};

// The whole file, or "" when it cannot be read.
inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes the bytes, replacing the file; false on failure.
inline bool write_file(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

inline std::string temp_dir::write(const std::string &name, const std::string &bytes) const {
    const std::string p = file(name);
    EXPECT_TRUE(write_file(p, bytes)) << p;
    return p;
}

// The descriptors this process has open (entries of /proc/self/fd, less the
// one that lists them), to see that a call closed everything it opened.
inline int open_fds() {
    namespace fs = std::filesystem;
    const auto n = std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
    return static_cast<int>(n) - 1;
}

} // namespace support

#endif // ASTROKIT_TESTS_SUPPORT_FILES_HPP
