// test_faults_support.hpp: helpers of the fault-injection tests.
#ifndef ASTROKIT_TEST_FAULTS_SUPPORT_HPP
#define ASTROKIT_TEST_FAULTS_SUPPORT_HPP

#include <cstdint>
#include <string>
#include <vector>

namespace faults {

// Open descriptors of this process (entries of /proc/self/fd), to see that a
// call closed everything it opened.
int open_fds();

// A fresh temporary directory, removed with its files by the destructor.
class temp_dir {
  public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
    std::string file(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Writes the bytes to the file; false on failure.
bool write_file(const std::string &path, const std::string &bytes);

// One 80-column card and a header block of cards, END appended, padded to 2880.
std::string card(const std::string &text);
std::string header(const std::vector<std::string> &cards);
// A two-axis image unit: header with BITPIX, NAXIS1/2, EXTNAME (when given),
// then width x height values of |bitpix|/8 bytes, padded to 2880.
std::string unit(int bitpix, int width, int height, const std::string &extname = "");

} // namespace faults

#endif // ASTROKIT_TEST_FAULTS_SUPPORT_HPP
