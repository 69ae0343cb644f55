/*
 * Helpers for fault tests: they count the process's open descriptors, make a scratch directory
 * that is removed with everything in it on destruction, write byte strings to files, and build
 * FITS data as strings. A header is a list of 80-byte cards closed by END and padded with spaces
 * to whole 2880-byte blocks; unit puts such a header before zero-padded filler data.
 */
#include "test_faults_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <dirent.h>

namespace faults {

int open_fds() {
    int n = 0;
    DIR *dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    while (const dirent *e = readdir(dir))
        if (e->d_name[0] != '.') ++n;
    closedir(dir);
    // Takes one off the count for the descriptor that opendir holds on /proc/self/fd; the '.' test
    // skips "." and "..".
    return n - 1; // the directory's own descriptor
}

temp_dir::temp_dir() {
    const char *base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/astrokit-faults-XXXXXX";
    // If mkdtemp fails, path_ stays empty, so the destructor removes nothing.
    if (mkdtemp(templ.data())) path_ = templ;
}

temp_dir::~temp_dir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

bool write_file(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string card(const std::string &text) {
    std::string c = text.substr(0, 80);
    c.resize(80, ' ');
    return c;
}

std::string header(const std::vector<std::string> &cards) {
    std::string h;
    for (const auto &c : cards)
        h += card(c);
    h += card("END");
    // Rounds up to whole blocks: 7 cards are 560 bytes and become 2880, and 37 cards are 2960
    // bytes and become 5760.
    h.resize((h.size() + 2879) / 2880 * 2880, ' ');
    return h;
}

std::string unit(int bitpix, int width, int height, const std::string &extname) {
    char buf[81];
    std::vector<std::string> cards;
    cards.push_back(extname.empty() ? "SIMPLE  =                    T" : "XTENSION= 'IMAGE   '");
    std::snprintf(buf, sizeof buf, "BITPIX  = %20d", bitpix);
    cards.push_back(buf);
    cards.push_back("NAXIS   =                    2");
    std::snprintf(buf, sizeof buf, "NAXIS1  = %20d", width);
    cards.push_back(buf);
    std::snprintf(buf, sizeof buf, "NAXIS2  = %20d", height);
    cards.push_back(buf);
    if (!extname.empty()) cards.push_back("EXTNAME = '" + extname + "'");
    std::string u = header(cards);
    // Uses the magnitude of a negative BITPIX. For example, 16 x 40 x 30 gives 2400 bytes, padded
    // to 2880.
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                              static_cast<std::size_t>(bitpix < 0 ? -bitpix : bitpix) / 8;
    std::string data(bytes, '\0');
    for (std::size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<char>(i * 7 + 3);
    data.resize((bytes + 2879) / 2880 * 2880, '\0');
    return u + data;
}

} // namespace faults
