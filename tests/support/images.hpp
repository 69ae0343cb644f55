// images.hpp: helpers of the image tests: running an outside tool, lines of
// a text, pseudo-random samples, the library's reading of a PNM file, and a
// minimal PNM parser used as an oracle independent of the library.
// Temporary files come from files.hpp.
#ifndef ASTROKIT_TESTS_SUPPORT_IMAGES_HPP
#define ASTROKIT_TESTS_SUPPORT_IMAGES_HPP

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "imageio/pnm.h"
#include "support/capture.hpp"
#include "support/files.hpp"

namespace support {

// Runs a shell command; returns its exit status (-1 if it did not exit) and
// stores its standard output.
inline int run(const std::string &command, std::string *output) {
    std::FILE *p = popen(command.c_str(), "r");
    if (!p) return -1;
    std::string out;
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, p)) > 0)
        out.append(chunk, got);
    const int status = pclose(p);
    if (output) *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Splits text into lines without their line feeds; a last line without a
// line feed is kept.
inline std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Pseudo-random samples, the same on every run.
template <class T> std::vector<T> random_samples(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<unsigned> dist(0, (1u << (8 * sizeof(T))) - 1);
    std::vector<T> v(n);
    for (auto &s : v)
        s = static_cast<T>(dist(gen));
    return v;
}

// What read_pnm_grey16 made of a file: its result, the image when it
// succeeded, and the lines it printed.
struct pnm_read {
    int result = -1;
    int width = 0, height = 0;
    std::vector<std::uint16_t> samples;
    std::string messages;
};

inline pnm_read read_pnm(const std::string &path) {
    pnm_read r;
    std::uint16_t *buffer = nullptr;
    stderr_capture capture;
    r.result = read_pnm_grey16(path.c_str(), &buffer, &r.width, &r.height);
    r.messages = capture.text();
    if (r.result == 0 && buffer != nullptr)
        r.samples.assign(buffer, buffer + static_cast<std::size_t>(r.width) * r.height);
    std::free(buffer);
    return r;
}

// A PNM image as an outside tool wrote it: plain (P1-P3) or raw (P4-P6)
// grey or colour, every sample widened to 32 bits.
struct pnm_data {
    char format = 0;
    int width = 0, height = 0, maxval = 0;
    std::vector<std::uint32_t> samples; // channels interleaved
    bool ok = false;
};

inline pnm_data parse_pnm(const std::string &bytes) {
    pnm_data d;
    std::size_t pos = 0;
    auto skip = [&] {
        while (pos < bytes.size()) {
            if (bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n')
                    ++pos;
            } else if (std::isspace(static_cast<unsigned char>(bytes[pos]))) {
                ++pos;
            } else {
                break;
            }
        }
    };
    auto number = [&] {
        skip();
        long v = 0;
        bool any = false;
        while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9') {
            v = v * 10 + (bytes[pos++] - '0');
            any = true;
        }
        return any ? v : -1L;
    };
    if (bytes.size() < 2 || bytes[0] != 'P') return d;
    d.format = bytes[1];
    pos = 2;
    d.width = static_cast<int>(number());
    d.height = static_cast<int>(number());
    d.maxval = static_cast<int>(number());
    if (d.width <= 0 || d.height <= 0 || d.maxval <= 0) return d;
    const int channels = (d.format == '3' || d.format == '6') ? 3 : 1;
    const std::size_t n = static_cast<std::size_t>(d.width) * d.height * channels;
    if (d.format == '2' || d.format == '3') {
        for (std::size_t i = 0; i < n; ++i) {
            long v = number();
            if (v < 0) return d;
            d.samples.push_back(static_cast<std::uint32_t>(v));
        }
    } else {
        ++pos; // the single white-space character after maxval
        const std::size_t bps = d.maxval > 255 ? 2 : 1;
        if (bytes.size() < pos + n * bps) return d;
        for (std::size_t i = 0; i < n; ++i) {
            const auto *p = reinterpret_cast<const unsigned char *>(bytes.data() + pos + i * bps);
            d.samples.push_back(bps == 2 ? (std::uint32_t{p[0]} << 8 | p[1]) : p[0]);
        }
    }
    d.ok = true;
    return d;
}

} // namespace support

#endif // ASTROKIT_TESTS_SUPPORT_IMAGES_HPP
