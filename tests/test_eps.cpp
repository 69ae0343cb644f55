// Tests of the EPS writers: the file layout to the byte, line layouts of the
// 8-bit and 12-bit sample data, header fields, and file-writer failures.
#include "imageio/eps.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/capture.hpp"
#include "support/images.hpp"

namespace {

using namespace support;

enum class writer { eps8, eps8_16, eps12 };

const char *name_of(writer w) {
    return w == writer::eps8 ? "eps8" : w == writer::eps8_16 ? "eps8_16" : "eps12";
}

// The text a stream writer produces, captured through a memory stream.
std::string eps_text(writer w, const void *samples, int columns, int rows, int box_width,
                     int box_height, const char *prefix) {
    char *buf = nullptr;
    std::size_t len = 0;
    std::FILE *m = open_memstream(&buf, &len);
    if (!m) return {};
    switch (w) {
    case writer::eps8:
        fwrite_eps8(m, static_cast<const uint8_t *>(samples), columns, rows, box_width, box_height,
                    prefix);
        break;
    case writer::eps8_16:
        fwrite_eps8_16(m, static_cast<const uint16_t *>(samples), columns, rows, box_width,
                       box_height, prefix);
        break;
    case writer::eps12:
        fwrite_eps12(m, static_cast<const uint16_t *>(samples), columns, rows, box_width,
                     box_height, prefix);
        break;
    }
    std::fclose(m);
    std::string text(buf, len);
    std::free(buf);
    return text;
}

int dump(writer w, const std::string &path, const void *samples, int columns, int rows) {
    switch (w) {
    case writer::eps8:
        return dump_eps8(path.c_str(), static_cast<const uint8_t *>(samples), columns, rows, 10,
                         10);
    case writer::eps8_16:
        return dump_eps8_16(path.c_str(), static_cast<const uint16_t *>(samples), columns, rows, 10,
                            10);
    case writer::eps12:
        return dump_eps12(path.c_str(), static_cast<const uint16_t *>(samples), columns, rows, 10,
                          10);
    }
    return 1;
}

// The sample lines of an EPS text: those between the image line and the
// trailer. Also checks that the file ends with the trailer.
std::vector<std::string> data_lines(const std::string &text) {
    const std::string image_line = "{currentfile picstr readhexstring pop} image\n";
    const std::string trailer = "showpage\n%%EOF\n";
    const auto start = text.find(image_line);
    EXPECT_NE(start, std::string::npos);
    EXPECT_TRUE(text.ends_with(trailer));
    if (start == std::string::npos || !text.ends_with(trailer)) return {};
    const auto from = start + image_line.size();
    return lines_of(text.substr(from, text.size() - trailer.size() - from));
}

unsigned hex_value(const std::string &s, std::size_t pos, std::size_t digits) {
    return static_cast<unsigned>(std::stoul(s.substr(pos, digits), nullptr, 16));
}

TEST(EpsWriters, ExampleFileByteForByte) {
    const uint8_t samples[] = {0x00, 0x7f, 0x80, 0xff, 0x10, 0x0a};
    temp_dir dir;
    const auto path = dir.file("example.eps");
    ASSERT_EQ(dump_eps8(path.c_str(), samples, 3, 2, 300, 200), 0);
    EXPECT_EQ(read_file(path), "%!PS-Adobe-2.0 EPSF-2.0\n"
                               "%%BoundingBox: 0 0 300 200\n"
                               "%%EndComments\n"
                               "\n"
                               "%%Page: 1 1\n"
                               "/picstr 3 string def\n"
                               "300 200 scale\n"
                               "3 2 8 [3 0 0 2 0 0]\n"
                               "{currentfile picstr readhexstring pop} image\n"
                               "007f80ff100a\n"
                               "showpage\n"
                               "%%EOF\n");
}

// Each file writer writes exactly what its stream writer writes with no
// prefix, also where its pieces of text start at other places in the file
// (the file writers' pieces follow the header, the stream writers' do not).
TEST(EpsWriters, FileWritersMatchStreamWriters) {
    temp_dir dir;
    for (const auto &[columns, rows] : {std::pair{7, 9}, std::pair{1001, 399}}) {
        const std::size_t n = static_cast<std::size_t>(columns) * rows;
        const auto s8 = random_samples<uint8_t>(n, 1);
        const auto s16 = random_samples<uint16_t>(n, 2);
        for (writer w : {writer::eps8, writer::eps8_16, writer::eps12}) {
            SCOPED_TRACE(std::string(name_of(w)) + " " + std::to_string(columns));
            const void *s = w == writer::eps8 ? static_cast<const void *>(s8.data()) : s16.data();
            const auto path = dir.file("same.eps");
            ASSERT_EQ(dump(w, path, s, columns, rows), 0);
            EXPECT_TRUE(read_file(path) == eps_text(w, s, columns, rows, 10, 10, nullptr));
        }
    }
}

// Line lengths of the sample data, and the samples decoded back from the hex
// text: 8-bit lines run across rows, 12-bit rows start new lines and end in a
// fill digit when the width is odd.
TEST(EpsWriters, LineLayoutsAndSampleEncoding) {
    struct layout_case {
        writer w;
        int columns, rows;
        std::vector<std::size_t> lengths;
    };
    // The line lengths of larger images: 8-bit lines of 38 samples run on
    // through the rows, 12-bit rows have lines of 24 and their own last line.
    const auto lines8 = [](std::size_t n) {
        std::vector<std::size_t> l(n / 38, 76);
        if (n % 38) l.push_back(2 * (n % 38));
        return l;
    };
    const auto lines12 = [](std::size_t columns, std::size_t rows) {
        std::vector<std::size_t> l;
        for (std::size_t r = 0; r < rows; ++r) {
            l.insert(l.end(), columns / 24, 72);
            if (columns % 24) l.push_back(3 * (columns % 24) + (columns & 1));
        }
        return l;
    };
    const layout_case cases[] = {
        {writer::eps8, 1, 77, {76, 76, 2}},
        {writer::eps8, 10, 5, {76, 24}},
        {writer::eps8, 38, 1, {76}},
        {writer::eps8_16, 10, 5, {76, 24}},
        {writer::eps12, 25, 2, {72, 4, 72, 4}},
        {writer::eps12, 24, 2, {72, 72}},
        {writer::eps12, 49, 1, {72, 72, 4}},
        {writer::eps12, 3, 2, {10, 10}},
        {writer::eps12, 2, 3, {6, 6, 6}},
        // Long enough for whole vector steps, with remainders of every kind.
        {writer::eps8, 100, 1, {76, 76, 48}},
        {writer::eps8_16, 20, 5, {76, 76, 48}},
        {writer::eps12, 41, 2, {72, 52, 72, 52}},
        {writer::eps12, 57, 1, {72, 72, 28}},
        // Several times the text that the writers hand to the stream at once.
        {writer::eps8, 1000, 400, lines8(400000)},
        {writer::eps8_16, 999, 401, lines8(999 * 401)},
        {writer::eps12, 997, 300, lines12(997, 300)},
        {writer::eps12, 480, 450, lines12(480, 450)},
        // Nothing to draw: header and trailer only.
        {writer::eps8, 0, 5, {}},
        {writer::eps8, 5, 0, {}},
        {writer::eps12, 0, 3, {}},
        {writer::eps12, 3, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(name_of(c.w)) + " " + std::to_string(c.columns) + "x" +
                     std::to_string(c.rows));
        const std::size_t n =
            c.columns > 0 && c.rows > 0 ? static_cast<std::size_t>(c.columns) * c.rows : 0;
        const auto s8 = random_samples<uint8_t>(n, 3);
        const auto s16 = random_samples<uint16_t>(n, 4);
        const void *s = c.w == writer::eps8 ? static_cast<const void *>(s8.data()) : s16.data();
        const auto lines = data_lines(eps_text(c.w, s, c.columns, c.rows, 10, 10, nullptr));

        std::vector<std::size_t> lengths;
        for (const auto &l : lines)
            lengths.push_back(l.size());
        EXPECT_EQ(lengths, c.lengths);
        if (lengths != c.lengths || n == 0) continue;

        for (const auto &l : lines) {
            EXPECT_EQ(l.find_first_not_of("0123456789abcdef"), std::string::npos) << l;
        }
        if (c.w != writer::eps12) {
            std::string hex;
            for (const auto &l : lines)
                hex += l;
            for (std::size_t i = 0; i < n; ++i) {
                const unsigned want = c.w == writer::eps8 ? s8[i] : s16[i] >> 8;
                ASSERT_EQ(hex_value(hex, 2 * i, 2), want) << "sample " << i;
            }
        } else {
            // Gather each row's lines back together (a row's lines are equal in number).
            const std::size_t per_row = lines.size() / static_cast<std::size_t>(c.rows);
            for (std::size_t r = 0; r < static_cast<std::size_t>(c.rows); ++r) {
                std::string hex;
                for (std::size_t k = 0; k < per_row; ++k)
                    hex += lines[r * per_row + k];
                const std::size_t cols = static_cast<std::size_t>(c.columns);
                ASSERT_EQ(hex.size(), 3 * cols + (cols & 1));
                if (cols & 1) {
                    EXPECT_EQ(hex.back(), '0') << "fill digit of row " << r;
                }
                for (std::size_t i = 0; i < cols; ++i) {
                    ASSERT_EQ(hex_value(hex, 3 * i, 3), s16[r * cols + i] >> 4u)
                        << "row " << r << " column " << i;
                }
            }
        }
    }
}

TEST(EpsWriters, SampleDigitsDropLowBits) {
    const uint16_t high[] = {0x12ff, 0xa0ff};
    EXPECT_EQ(data_lines(eps_text(writer::eps8_16, high, 2, 1, 2, 1, nullptr)),
              std::vector<std::string>{"12a0"});
    const uint16_t twelve[] = {0x1234, 0xabcd, 0xffff};
    EXPECT_EQ(data_lines(eps_text(writer::eps12, twelve, 3, 1, 3, 1, nullptr)),
              std::vector<std::string>{"123abcfff0"});
}

// Header lines 2 and 6 to 8 for assorted sizes and prefixes. Sizes print
// modulo 65536; picstr holds one row: columns bytes at 8 bits, (3 columns + 1) / 2
// at 12 bits while that fits 16 bits. Rows of 0 keep large widths from needing
// a buffer.
TEST(EpsWriters, HeaderFields) {
    struct header_case {
        writer w;
        int columns, rows, box_width, box_height;
        const char *prefix;
        const char *bbox, *picstr, *scale, *matrix;
    };
    const header_case cases[] = {
        {writer::eps8, 3, 0, 65536, -1, nullptr, "%%BoundingBox: 0 0 0 65535",
         "/picstr 3 string def", "0 65535 scale", "3 0 8 [3 0 0 0 0 0]"},
        {writer::eps8, 65537, 0, 70000, 5, "", "%%BoundingBox: 0 0 4464 5", "/picstr 1 string def",
         "4464 5 scale", "1 0 8 [1 0 0 0 0 0]"},
        {writer::eps8_16, 640, 0, 640, 480, nullptr, "%%BoundingBox: 0 0 640 480",
         "/picstr 640 string def", "640 480 scale", "640 0 8 [640 0 0 0 0 0]"},
        {writer::eps12, 25, 0, 25, 2, nullptr, "%%BoundingBox: 0 0 25 2", "/picstr 38 string def",
         "25 2 scale", "25 0 12 [25 0 0 0 0 0]"},
        {writer::eps12, 3, 0, 3, 1, nullptr, "%%BoundingBox: 0 0 3 1", "/picstr 5 string def",
         "3 1 scale", "3 0 12 [3 0 0 0 0 0]"},
        {writer::eps12, 4, 0, 4, 1, nullptr, "%%BoundingBox: 0 0 4 1", "/picstr 6 string def",
         "4 1 scale", "4 0 12 [4 0 0 0 0 0]"},
        {writer::eps12, 1, 0, 1, 1, nullptr, "%%BoundingBox: 0 0 1 1", "/picstr 2 string def",
         "1 1 scale", "1 0 12 [1 0 0 0 0 0]"},
        // The widest row that fits: 3 x 43690 / 2 = 65535 bytes.
        {writer::eps12, 43690, 0, 1, 1, nullptr, "%%BoundingBox: 0 0 1 1",
         "/picstr 65535 string def", "1 1 scale", "43690 0 12 [43690 0 0 0 0 0]"},
        // A row of 75000 bytes is read in two halves.
        {writer::eps12, 50000, 0, 1, 1, nullptr, "%%BoundingBox: 0 0 1 1",
         "/picstr 37500 string def", "1 1 scale", "50000 0 12 [50000 0 0 0 0 0]"},
        {writer::eps12, 0, 0, 1, 1, nullptr, "%%BoundingBox: 0 0 1 1", "/picstr 0 string def",
         "1 1 scale", "0 0 12 [0 0 0 0 0 0]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.matrix);
        const auto lines = lines_of(
            eps_text(c.w, nullptr, c.columns, c.rows, c.box_width, c.box_height, c.prefix));
        ASSERT_EQ(lines.size(), 11u);
        EXPECT_EQ(lines[1], c.bbox);
        EXPECT_EQ(lines[5], c.picstr);
        EXPECT_EQ(lines[6], c.scale);
        EXPECT_EQ(lines[7], c.matrix);
    }
}

// For every width the 12-bit picstr fits the header's 16 bits and divides the
// row, so that the image operator's last read ends exactly with the data; a row
// that fits is read whole, as it always was.
TEST(EpsWriters, TwelveBitPicstrDividesEveryRow) {
    for (int columns = 1; columns <= 65535; ++columns) {
        const auto lines = lines_of(eps_text(writer::eps12, nullptr, columns, 0, 1, 1, nullptr));
        ASSERT_EQ(lines.size(), 11u) << columns;
        long picstr = -1;
        ASSERT_EQ(std::sscanf(lines[5].c_str(), "/picstr %ld string def", &picstr), 1);
        const long row = (3L * columns + 1) / 2;
        ASSERT_GE(picstr, 1) << columns;
        ASSERT_LE(picstr, 65535) << columns;
        ASSERT_EQ(row % picstr, 0) << columns << " columns, picstr " << picstr;
        if (row <= 65535) {
            ASSERT_EQ(picstr, row) << columns;
        }
    }
}

// A negative width or height, or an image with samples and more than 65535
// columns or rows (which the header states modulo 65536, so that the image
// operator would read it at another size), is refused before the samples are
// looked at (a null buffer here): the stream writers write nothing, the file
// writers create no file, and both say so.
TEST(EpsWriters, SizesTheHeaderCannotStateAreRefused) {
    temp_dir dir;
    const auto path = dir.file("refused.eps");
    const int sizes[][2] = {{-3, -3},   {-1, 5},    {5, -1},    {-2, 0},        {0, -65536},
                            {65536, 1}, {1, 65536}, {70001, 2}, {65536, 65536}, {-1, 65536}};
    for (writer w : {writer::eps8, writer::eps8_16, writer::eps12}) {
        for (const auto &size : sizes) {
            const std::string dims = std::to_string(size[0]) + " x " + std::to_string(size[1]);
            SCOPED_TRACE(std::string(name_of(w)) + " " + dims);
            EXPECT_STDERR(
                EXPECT_EQ(eps_text(w, nullptr, size[0], size[1], 100, 100, "gsave\n"), ""),
                std::string("fwrite_") + name_of(w) + "(): invalid image size " + dims + "\n");
            EXPECT_STDERR(EXPECT_EQ(dump(w, path, nullptr, size[0], size[1]), -1),
                          std::string("dump_") + name_of(w) + "(): invalid image size " + dims +
                              "\n");
            EXPECT_FALSE(std::filesystem::exists(path));
        }
    }
    // The largest sizes the header states are written, with no message.
    const std::vector<uint16_t> samples(65535, 0x8000);
    for (const auto &size : {std::pair{65535, 1}, std::pair{1, 65535}}) {
        // Plain copies, not a structured binding: the lambda inside
        // EXPECT_STDERR captures them, which clang before 16 refuses for bindings.
        const int columns = size.first, rows = size.second;
        for (writer w : {writer::eps8, writer::eps8_16, writer::eps12}) {
            SCOPED_TRACE(std::string(name_of(w)) + " " + std::to_string(columns));
            std::string text;
            EXPECT_STDERR(text = eps_text(w, samples.data(), columns, rows, 100, 100, nullptr), "");
            const auto lines = lines_of(text);
            ASSERT_GT(lines.size(), 8u);
            EXPECT_EQ(lines[7], std::to_string(columns) + " " + std::to_string(rows) +
                                    (w == writer::eps12 ? " 12 [" : " 8 [") +
                                    std::to_string(columns) + " 0 0 " + std::to_string(rows) +
                                    " 0 0]");
        }
    }
}

TEST(EpsWriters, Prefix) {
    const uint8_t s[] = {1, 2};
    const auto none = eps_text(writer::eps8, s, 2, 1, 2, 1, nullptr);
    EXPECT_EQ(eps_text(writer::eps8, s, 2, 1, 2, 1, ""), none);

    // A prefix ending in a line feed stands on its own line before /picstr.
    const auto lines = lines_of(eps_text(writer::eps12, s, 0, 0, 2, 1, "gsave\n"));
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[4], "%%Page: 1 1");
    EXPECT_EQ(lines[5], "gsave");
    EXPECT_EQ(lines[6], "/picstr 0 string def");
    // Without a line feed it runs straight into /picstr.
    EXPECT_EQ(lines_of(eps_text(writer::eps8, s, 2, 1, 2, 1, "1 setgray "))[5],
              "1 setgray /picstr 2 string def");
}

// Files that cannot be opened: -1 with the system's error and a line of the
// writer's own. Writes that fail (a full device) are checked with the other
// writers' in test_faults_io.
TEST(EpsWriters, FileWriterFailures) {
    const uint16_t s[4] = {};
    temp_dir dir;
    const auto missing = dir.file("no/such/dir/out.eps");
    for (writer w : {writer::eps8, writer::eps8_16, writer::eps12}) {
        const std::string who = std::string("dump_") + name_of(w) + "()";
        SCOPED_TRACE(who);

        EXPECT_STDERR(EXPECT_EQ(dump(w, missing, s, 2, 2), -1),
                      "fopen(): No such file or directory\n" + who + ": unable to open " + missing +
                          "\n");
    }
}

} // namespace
