// fuzz_write_eps: the six EPS writers with fuzzed image sizes, box sizes,
// prefixes and samples. Every output is compared with the whole text built
// here from the format's rules: the nine header lines, the sample lines (38
// two-digit or 24 three-digit groups, 12-bit rows on lines of their own with a
// fill digit after an odd row), the trailer. The picstr length on the header
// must fit 16 bits and divide the sample data, so that the image operator's
// reads end exactly with it. A negative size writes nothing (stream writers)
// or returns -1 and creates no file (file writers), without touching the
// samples (a null buffer here).
// clang++ -std=c++20 -fsanitize=address,undefined,fuzzer -I../.. fuzz_write_eps.cpp
// ../../imageio/eps.cpp
#include "fuzz_writers.hpp"

#include "imageio/eps.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace astrokit_fuzz;

enum class kind { eps8, eps8_16, eps12 };

// The text a stream writer wrote, through a memory stream.
template <class Write> std::string captured(Write write) {
    char *buf = nullptr;
    std::size_t len = 0;
    std::FILE *m = ::open_memstream(&buf, &len);
    if (!m) fuzz_fail("open_memstream()");
    write(m);
    std::fclose(m);
    std::string text(buf, len);
    std::free(buf);
    return text;
}

std::string u16(long long v) {
    return std::to_string(static_cast<unsigned short>(v));
}

// The sample lines, from the rules alone.
template <class Sample> std::string sample_lines(kind k, const Sample *s, int columns, int rows) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    if (k != kind::eps12) {
        const std::size_t n = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned b = k == kind::eps8 ? unsigned{s[i]} & 0xff : unsigned{s[i]} >> 8;
            out += digits[b >> 4];
            out += digits[b & 0xf];
            if (i % 38 == 37 || i + 1 == n) out += '\n';
        }
        return out;
    }
    for (int r = 0; r < rows && columns > 0; ++r) {
        const Sample *row = s + static_cast<std::size_t>(r) * static_cast<std::size_t>(columns);
        for (int c = 0; c < columns; ++c) {
            const unsigned v = unsigned{row[c]} >> 4;
            out += digits[v >> 8];
            out += digits[(v >> 4) & 0xf];
            out += digits[v & 0xf];
            if (c + 1 == columns && (columns & 1)) out += '0';
            if (c % 24 == 23 || c + 1 == columns) out += '\n';
        }
    }
    return out;
}

// Checks a writer's whole output against the rules.
template <class Sample>
void check_eps(const std::string &text, kind k, const Sample *s, int columns, int rows, int bw,
               int bh, const char *prefix) {
    // picstr: read from line 6, then held to the arithmetic.
    const std::string head = "%!PS-Adobe-2.0 EPSF-2.0\n%%BoundingBox: 0 0 " + u16(bw) + " " +
                             u16(bh) + "\n%%EndComments\n\n%%Page: 1 1\n" + (prefix ? prefix : "") +
                             "/picstr ";
    FUZZ_CHECK(text.compare(0, head.size(), head) == 0);
    const std::size_t num_end = text.find(' ', head.size());
    FUZZ_CHECK(num_end != std::string::npos && num_end > head.size() && num_end - head.size() <= 5);
    const long picstr = std::stol(text.substr(head.size(), num_end - head.size()));
    const long long row_bytes = k == kind::eps12 ? (3LL * columns + 1) / 2 : columns;
    const long long data_bytes = row_bytes * rows;
    if (k != kind::eps12) {
        FUZZ_CHECK(u16(columns) == std::to_string(picstr));
    } else {
        FUZZ_CHECK(picstr <= 65535);
        if (row_bytes <= 65535) FUZZ_CHECK(picstr == row_bytes); // unchanged where it fits
        if (row_bytes > 0) FUZZ_CHECK(picstr > 0 && row_bytes % picstr == 0);
    }
    if (row_bytes <= 65535 && data_bytes > 0) FUZZ_CHECK(data_bytes % picstr == 0);

    const std::string bits = k == kind::eps12 ? "12" : "8";
    const std::string lines = sample_lines(k, s, columns, rows);
    const std::string want =
        head + std::to_string(picstr) + " string def\n" + u16(bw) + " " + u16(bh) + " scale\n" +
        u16(columns) + " " + u16(rows) + " " + bits + " [" + u16(columns) + " 0 0 " + u16(rows) +
        " 0 0]\n" + "{currentfile picstr readhexstring pop} image\n" + lines + "showpage\n%%EOF\n";
    FUZZ_CHECK(text == want);

    // The hex data hold exactly rows x row_bytes bytes.
    std::size_t hex = 0;
    for (char c : lines)
        hex += c != '\n';
    FUZZ_CHECK(static_cast<long long>(hex) == 2 * data_bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    param_reader in(data, size);
    const std::uint8_t which = in.u8();
    const image_size is = fuzzed_size(in);
    const int bw = in.i32(), bh = in.i32();
    const char *prefix = in.prefix();
    const kind k = static_cast<kind>(which % 3);
    const bool to_file = (which / 3) & 1;
    // Refused: a negative side, or an image with samples and a side that the
    // header's 16 bits cannot state.
    const bool refused =
        is.negative() || (is.columns > 0 && is.rows > 0 && (is.columns > 65535 || is.rows > 65535));

    // A refused size must not read the samples: there are none.
    const std::size_t n = is.samples();
    const auto s8 =
        fuzzed_samples<std::uint8_t>(k == kind::eps8 ? n : 0, in.rest(), in.rest_size());
    const auto s16 =
        fuzzed_samples<std::uint16_t>(k == kind::eps8 ? 0 : n, in.rest(), in.rest_size());
    const std::uint8_t *p8 = is.negative() ? nullptr : s8.data();
    const std::uint16_t *p16 = is.negative() ? nullptr : s16.data();

    std::string text;
    if (to_file) {
        const char *path = output_dir::instance().fresh("out.eps");
        int r = -2;
        switch (k) {
        case kind::eps8:
            r = dump_eps8(path, p8, is.columns, is.rows, bw, bh);
            break;
        case kind::eps8_16:
            r = dump_eps8_16(path, p16, is.columns, is.rows, bw, bh);
            break;
        case kind::eps12:
            r = dump_eps12(path, p16, is.columns, is.rows, bw, bh);
            break;
        }
        if (refused) {
            FUZZ_CHECK(r == -1);
            FUZZ_CHECK(!file_exists(path));
            return 0;
        }
        FUZZ_CHECK(r == 0);
        text = file_bytes(path);
        prefix = nullptr; // the file writers pass none
    } else {
        text = captured([&](std::FILE *m) {
            switch (k) {
            case kind::eps8:
                fwrite_eps8(m, p8, is.columns, is.rows, bw, bh, prefix);
                break;
            case kind::eps8_16:
                fwrite_eps8_16(m, p16, is.columns, is.rows, bw, bh, prefix);
                break;
            case kind::eps12:
                fwrite_eps12(m, p16, is.columns, is.rows, bw, bh, prefix);
                break;
            }
        });
        if (refused) {
            FUZZ_CHECK(text.empty());
            return 0;
        }
    }
    if (k == kind::eps8)
        check_eps(text, k, p8, is.columns, is.rows, bw, bh, prefix);
    else
        check_eps(text, k, p16, is.columns, is.rows, bw, bh, prefix);
    return 0;
}
