// Tests of the PGM writers and the PGM/PPM reader: headers and rasters to the
// byte, every header-field rule, the four raster layouts, and the failures
// with their messages (nothing stored on failure).
#include "imageio/image_type.h"
#include "imageio/pnm.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/capture.hpp"
#include "support/files.hpp"
#include "support/images.hpp"

namespace {

using namespace support;

// The 8-bit header puts columns in 4 and rows in 3 characters, so 640 becomes " 640". The 16-bit
// header uses 7 and 6 characters. Wider numbers such as 12345 or 1000003 simply push the rest
// along.
TEST(PgmWriters, HeadersAndRasters) {
    temp_dir dir;
    const auto path = dir.file("out.pgm");
    struct header_case {
        bool wide;
        int columns, rows;
        const char *header;
    };
    const header_case cases[] = {
        {false, 640, 480, "P5  640 480 255\n"},
        {false, 12345, 2, "P5 12345   2 255\n"},
        {false, 1, 1, "P5    1   1 255\n"},
        {false, 3, 0, "P5    3   0 255\n"},
        {true, 640, 480, "P5     640    480 65535\n"},
        {true, 1, 1, "P5       1      1 65535\n"},
        {true, 1234567, 1, "P5 1234567      1 65535\n"},
        // Rasters over several of the pieces in which the samples go out,
        // the first after a header of even or of odd length.
        {true, 1000, 300, "P5    1000    300 65535\n"},
        {true, 1, 1000003, "P5       1 1000003 65535\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.header);
        // The product is taken in size_t, so even 1 x 1000003 needs no int arithmetic.
        const std::size_t n = static_cast<std::size_t>(c.columns) * c.rows;
        std::string raster;
        if (c.wide) {
            const auto s = random_samples<uint16_t>(n, 5);
            ASSERT_EQ(dump_pgm16(path.c_str(), s.data(), c.columns, c.rows), 0);
            for (uint16_t v : s)
                raster += {static_cast<char>(v >> 8), static_cast<char>(v)};
        } else {
            const auto s = random_samples<uint8_t>(n, 6);
            ASSERT_EQ(dump_pgm8(path.c_str(), s.data(), c.columns, c.rows), 0);
            raster.assign(s.begin(), s.end());
        }
        // The file must be exactly the header followed by the raster, with nothing after it.
        EXPECT_EQ(read_file(path), c.header + raster);
    }

    // Most significant byte first, whatever the host's order.
    const uint16_t two[] = {0x0102, 0xa0b0};
    ASSERT_EQ(dump_pgm16(path.c_str(), two, 2, 1), 0);
    EXPECT_EQ(read_file(path), std::string("P5       2      1 65535\n\x01\x02\xa0\xb0"));
}

TEST(PgmWriters, RoundTripThroughReader) {
    temp_dir dir;
    const auto path = dir.file("round.pgm");
    const auto s16 = random_samples<uint16_t>(37 * 23, 7);
    const auto s8 = random_samples<uint8_t>(37 * 23, 8);
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "16-bit" : "8-bit");
        // The same path is rewritten in each pass, and the reader must recover the same 37 x 23
        // image.
        ASSERT_EQ(wide ? dump_pgm16(path.c_str(), s16.data(), 37, 23)
                       : dump_pgm8(path.c_str(), s8.data(), 37, 23),
                  0);
        const pnm_read r = read_pnm(path);
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.width, 37);
        EXPECT_EQ(r.height, 23);
        // The 8-bit samples are compared widened to uint16_t, as the reader returns them.
        EXPECT_EQ(r.samples, wide ? s16 : std::vector<uint16_t>(s8.begin(), s8.end()));
    }
}

// Unopenable paths and negative sizes: -1 and the messages. Negative sizes
// leave an existing file as it was. A full device is checked with the other
// writers in test_faults_io.
TEST(PgmWriters, Failures) {
    temp_dir dir;
    // Two missing directory levels make fopen fail with ENOENT.
    const auto missing = dir.file("no/such/dir/out.pgm");
    const auto keep = dir.file("keep.pgm");
    const uint16_t s[4] = {};
    for (bool wide : {false, true}) {
        const std::string who = wide ? "dump_pgm16()" : "dump_pgm8()";
        SCOPED_TRACE(who);
        auto dump = [&](const std::string &path, int columns, int rows) {
            return wide ? dump_pgm16(path.c_str(), s, columns, rows)
                        : dump_pgm8(path.c_str(), reinterpret_cast<const uint8_t *>(s), columns,
                                    rows);
        };

        EXPECT_STDERR(EXPECT_EQ(dump(missing, 2, 2), -1), "fopen(): No such file or directory\n" +
                                                              who + ": unable to open " + missing +
                                                              "\n");

        // Preset content shows that a refused size leaves an existing file unchanged.
        write_file(keep, "untouched");
        // Each pair makes exactly one dimension negative. The message gives both numbers, for
        // example "invalid image size -1 x 2".
        for (const auto &size : {std::pair{-1, 2}, std::pair{2, -1}}) {
            // Plain copies: EXPECT_STDERR's lambda captures them (clang before 16
            // cannot capture a structured binding).
            const int columns = size.first, rows = size.second;
            EXPECT_STDERR(EXPECT_EQ(dump(keep, columns, rows), -1),
                          who + ": invalid image size " + std::to_string(columns) + " x " +
                              std::to_string(rows) + "\n");
            EXPECT_EQ(read_file(keep), "untouched");
        }
        // With both sizes negative no file appears, so the size is refused before anything is
        // created.
        stderr_of([&] { EXPECT_EQ(dump(dir.file("never.pgm"), -5, -5), -1); });
        EXPECT_FALSE(std::filesystem::exists(dir.file("never.pgm")));
    }
}

// Good files: header layouts, field forms and the four raster layouts. The
// bytes are written here; each case gives the image and the progress lines.
TEST(PnmReader, ReadsHeadersAndRasters) {
    struct read_case {
        const char *what;
        std::string bytes;
        int width, height;
        std::vector<uint16_t> samples;
        // A null messages field means the progress lines are not compared for that case.
        const char *messages;
    };
    using namespace std::string_literals;
    // Fields accept C-style forms: "0x2 +01 0XfF" reads as 2, 1 and 255, while "08" is refused as
    // a bad octal number. A maxval above 255 means two bytes per sample, high byte first, so 01 00
    // gives 0x100. For P6 only the green value of each pixel is kept: 10 20 30 gives 0x20.
    const read_case cases[] = {
        {"comment line",
         "P5\n# made by hand\n4 2\n255\n\x01\x02\x03\x04\x05\x06\x07\x08"s,
         4,
         2,
         {1, 2, 3, 4, 5, 6, 7, 8},
         "PNM image: format P5, 4 x 2, maxval = 255\nreading 8bpp grey image of 8 bytes\n"},
        {"comment right after a field",
         "P5 3#width\n1 255\n\xff\x00\x80"s,
         3,
         1,
         {255, 0, 128},
         "PNM image: format P5, 3 x 1, maxval = 255\nreading 8bpp grey image of 3 bytes\n"},
        {"comment ends maxval", "P5 1 1 255#c\n\x07"s, 1, 1, {7}, nullptr},
        {"no space after the magic", "P51\t1\r255\v\x09"s, 1, 1, {9}, nullptr},
        {"hex, octal and signed fields", "P5 0x2 +01 0XfF\n\x10\x11"s, 2, 1, {16, 17}, nullptr},
        {"14-character field", "P5 00000000000002 1 255 \x05\x06"s, 2, 1, {5, 6}, nullptr},
        {"maxval 1 is one byte", "P5 1 1 1\n\x01"s, 1, 1, {1}, nullptr},
        {"first raster byte is a line feed", "P5 2 1 255\n\x0a\x0b"s, 2, 1, {10, 11}, nullptr},
        {"bytes after the raster are ignored", "P5 1 1 255\n\x42rest"s, 1, 1, {0x42}, nullptr},
        {"maxval 256 is two bytes",
         "P5 2 1 256\n\x01\x00\x12\x34"s,
         2,
         1,
         {0x100, 0x1234},
         "PNM image: format P5, 2 x 1, maxval = 256\nreading 16bpp grey image of 4 bytes\n"},
        {"16-bit grey, line feed first",
         "P5\n1 2\n65535\n\x0a\x0a\xff\xfe"s,
         1,
         2,
         {0x0a0a, 0xfffe},
         nullptr},
        {"8-bit colour: green",
         "P6 2 1 255\n\x10\x20\x30\x0a\xff\x00"s,
         2,
         1,
         {0x20, 0xff},
         "PNM image: format P6, 2 x 1, maxval = 255\n"
         "reading green channel of 8bpp RGB image of 6 bytes\n"},
        {"16-bit colour: green",
         "P6 1 1 65535\n\x00\x01\x12\x34\x00\x02"s,
         1,
         1,
         {0x1234},
         "PNM image: format P6, 1 x 1, maxval = 65535\n"
         "reading green channel from 16bpp RGB image of 6 bytes\n"},
    };
    temp_dir dir;
    const auto path = dir.file("in.pnm");
    // One path is reused, and each case overwrites it before reading.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path, c.bytes);
        const pnm_read r = read_pnm(path);
        // On failure the reader's messages are printed to explain it.
        ASSERT_EQ(r.result, 0) << r.messages;
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_EQ(r.samples, c.samples);
        if (c.messages) {
            EXPECT_EQ(r.messages, c.messages);
        }
    }
}

// Rasters of more pixels than the reader takes in one piece (tens of
// thousands, or 256 KiB of a 16-bit grey raster, whose first piece ends
// inside a sample after this odd-length header): every sample lands in its
// place across the pieces, for each of the four layouts. Through a pipe,
// whose length is not known in advance, a raster that ends inside its second
// piece fails as a short file.
TEST(PnmReader, RastersLongerThanOnePiece) {
    constexpr int w = 611, h = 293; // 179023 pixels
    constexpr std::size_t n = std::size_t{w} * h;
    temp_dir dir;
    const auto path = dir.file("big.pnm");
    for (const bool colour : {false, true}) {
        for (const bool wide : {false, true}) {
            SCOPED_TRACE(std::string(colour ? "colour" : "grey") + (wide ? " 16" : " 8"));
            // Bytes per value and per pixel: 16-bit colour gives 2 and 6.
            const std::size_t value_bytes = wide ? 2 : 1,
                              pixel_bytes = value_bytes * (colour ? 3 : 1);
            std::string bytes =
                std::string(colour ? "P6" : "P5") + " 611 293 " + (wide ? "65535" : "255") + "\n";
            std::vector<uint16_t> want(n);
            // A fixed seed makes the raster the same on every run.
            std::uint32_t x = 7;
            for (std::size_t i = 0; i < n; ++i) {
                for (std::size_t b = 0; b < pixel_bytes; ++b) {
                    // A linear congruential step. The top byte of each new state becomes the next
                    // file byte.
                    x = x * 1664525u + 1013904223u;
                    bytes += static_cast<char>(x >> 24);
                }
                // Points at the pixel just appended. For colour it moves one value further to
                // green: with 16-bit colour that is 6 bytes back plus 2.
                const auto *v = reinterpret_cast<const unsigned char *>(bytes.data()) +
                                bytes.size() - pixel_bytes + (colour ? value_bytes : 0);
                // Two-byte values are assembled high byte first, matching how the file stores
                // them.
                want[i] = static_cast<uint16_t>(wide ? v[0] << 8 | v[1] : v[0]);
            }
            write_file(path, bytes);
            const pnm_read r = read_pnm(path);
            ASSERT_EQ(r.result, 0) << r.messages;
            EXPECT_EQ(r.width, w);
            EXPECT_EQ(r.height, h);
            EXPECT_EQ(r.samples, want);
        }
    }

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // 311 x 293 16-bit pixels need 182246 bytes, but only 120000 follow the header, so the raster
    // ends within the second piece.
    const std::string bytes = "P5 311 293 65535\n" + std::string(2 * 60000, 'a');
    // A pipe holds less than these 120017 bytes, so the write blocks until the reader drains it
    // and has to run on its own thread.
    std::thread feed([&] {
        EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fds[1]);
    });
    // The /dev/fd name lets the reader open the pipe's read end by path, with no length known in
    // advance.
    const pnm_read r = read_pnm("/dev/fd/" + std::to_string(fds[0]));
    feed.join();
    ::close(fds[0]);
    // The writer closed its end, so the reader meets end of file after 120000 raster bytes and
    // reports the short file.
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.messages, "PNM image: format P5, 311 x 293, maxval = 65535\n"
                          "reading 16bpp grey image of 182246 bytes\npremature end of file\n");
}

// Bad files from tests/data, named for their defect: result 1, the messages,
// and the caller's variables untouched.
TEST(PnmReader, RefusesBadFiles) {
    struct bad_case {
        const char *file;
        const char *messages;
    };
    // 46341 x 46341 is 2147488281 pixels, just above INT_MAX (2147483647). 65536 x 32768 is 2^31
    // pixels. 20000 x 20000 x 6 is 2.4e9 bytes. 4294967297 is 2^32 + 1.
    const bad_case cases[] = {
        {"pnm_gif_header.gif", "invalid PNM file header (doesn't start with 'P').\n"},
        {"pgm_plain_p2.pgm",
         "unsupported PNM format, only P5 and P6 (binary PGM and PPM) supported.\n"},
        {"ppm_plain_p3.ppm",
         "unsupported PNM format, only P5 and P6 (binary PGM and PPM) supported.\n"},
        {"pgm_width_zero.pgm", "invalid width value, string='0'\n"},
        {"pgm_width_negative.pgm", "invalid width value, string='-3'\n"},
        {"pgm_width_trailing_letter.pgm", "invalid width value, string='12a'\n"},
        {"pgm_width_15_digits.pgm", "invalid width value, string='123456789012345'\n"},
        {"pgm_width_above_int32.pgm", "invalid width value, string='2147483648'\n"},
        {"pgm_width_wraps_to_1.pgm", "invalid width value, string='4294967297'\n"},
        {"pgm_height_bad_octal.pgm", "invalid height value, string='08'\n"},
        {"pgm_height_runs_into_eof.pgm", "invalid height value, string='12'\n"},
        {"pgm_maxval_missing.pgm", "invalid maxval value, string=''\n"},
        {"pgm_maxval_comment_eof.pgm", "invalid maxval value, string=''\n"},
        {"pgm_maxval_bare_hex_prefix.pgm", "invalid maxval value, string='0x'\n"},
        {"pgm_short_raster16.pgm", "PNM image: format P5, 2 x 2, maxval = 65535\n"
                                   "reading 16bpp grey image of 8 bytes\n"
                                   "premature end of file\n"},
        {"ppm_short_raster8.ppm", "PNM image: format P6, 2 x 1, maxval = 255\n"
                                  "reading green channel of 8bpp RGB image of 6 bytes\n"
                                  "premature end of file\n"},
        {"pgm_pixels_overflow8.pgm", "PNM image: format P5, 46341 x 46341, maxval = 255\n"
                                     "PNM image too large: 46341 x 46341 pixels of 1 bytes\n"},
        {"pgm_result_overflow8.pgm", "PNM image: format P5, 40000 x 40000, maxval = 255\n"
                                     "PNM image too large: 40000 x 40000 pixels of 1 bytes\n"},
        {"pgm_bytes_overflow16.pgm", "PNM image: format P5, 65536 x 32768, maxval = 65535\n"
                                     "PNM image too large: 65536 x 32768 pixels of 2 bytes\n"},
        {"ppm_bytes_overflow16.ppm", "PNM image: format P6, 20000 x 20000, maxval = 65535\n"
                                     "PNM image too large: 20000 x 20000 pixels of 6 bytes\n"},
        {"no_such_file.pgm", "fopen(): No such file or directory\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // ASTROKIT_TEST_DATA names the directory that holds the bad files.
        const std::string path = std::string(ASTROKIT_TEST_DATA) + "/" + c.file;
        uint16_t sentinel = 0;
        // buf points at a local, so any store through it, or any new allocation, would change it.
        uint16_t *buf = &sentinel;
        // Odd negative values show that width and height are not written on failure.
        int w = -7, h = -9;
        EXPECT_STDERR(EXPECT_EQ(read_pnm_grey16(path.c_str(), &buf, &w, &h), 1), c.messages);
        EXPECT_EQ(buf, &sentinel);
        EXPECT_EQ(w, -7);
        EXPECT_EQ(h, -9);
    }
}

TEST(PnmReader, RefusesMissingArgumentsSilently) {
    // The file is itself refused with a message, so the empty stderr shows the null buffer pointer
    // was refused before the file was read.
    const std::string good = std::string(ASTROKIT_TEST_DATA) + "/pgm_width_zero.pgm";
    uint16_t *buf = nullptr;
    int w = 0, h = 0;
    stderr_capture capture;
    EXPECT_EQ(read_pnm_grey16(nullptr, &buf, &w, &h), 1);
    EXPECT_EQ(read_pnm_grey16("", &buf, &w, &h), 1);
    EXPECT_EQ(read_pnm_grey16(good.c_str(), nullptr, &w, &h), 1);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(buf, nullptr);
}

// Does nothing. Installing it keeps SIGUSR1, whose default action ends the process, from killing
// the test.
void on_usr1(int) {}

// A signal whose handler was installed without SA_RESTART (as Python installs
// its handlers) arrives while the reader waits on a pipe for the rest of a
// file: the read goes on, and the file is read as a regular file with the
// same bytes is, never as one cut short.
TEST(PnmReader, PipeReadGoesOnAfterSignal) {
    using namespace std::chrono_literals;
    struct sigaction action {
    }, old{};
    action.sa_handler = on_usr1;
    action.sa_flags = 0; // no SA_RESTART: a blocked read fails with EINTR
    // old is kept so the earlier disposition is restored at the end.
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);
    // A reader that gives up early must fail the case, not end the test.
    const auto old_pipe = std::signal(SIGPIPE, SIG_IGN);

    // 200 bytes make a 10 x 10 raster of 16-bit samples. The colour file uses them plus 100 more
    // bytes as a 300-byte 10 x 10 x 3 raster.
    std::string raster16(200, '\0');
    for (std::size_t i = 0; i < raster16.size(); ++i)
        raster16[i] = static_cast<char>(i * 7);
    const std::string grey16 = "P5 10 10 65535\n" + raster16;
    const std::string colour8 = "P6 10 10 255\n" + raster16 + std::string(100, 'x');
    struct pipe_case {
        const char *what;
        std::string file;
        std::size_t cut; // bytes sent before the signal
        bool kind;       // identify_image_type rather than the reader
    };
    // The grey header "P5 10 10 65535\n" has 15 bytes, so a cut at 15 + 101 falls inside the
    // sample at raster bytes 100 and 101. The colour header has 13 bytes.
    const pipe_case cases[] = {
        {"16-bit grey, inside a sample", grey16, 15 + 101, false},
        {"16-bit grey, inside the header", grey16, 7, false},
        {"8-bit colour, inside the raster", colour8, 13 + 150, false},
        {"image kind, inside the magic", grey16, 2, true},
    };
    temp_dir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The same bytes as a regular file, read afterwards as the reference.
        const std::string whole = dir.write("whole.pnm", c.file);
        const std::string fifo = dir.file("image.fifo");
        // Opening a fifo blocks until both ends are opened, which holds the writer until the
        // reader starts.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // The signal must hit this thread, the one blocked in read, not the writer.
        const pthread_t reader = ::pthread_self();
        std::thread writer([&] {
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            if (fd < 0) return;
            EXPECT_EQ(::write(fd, c.file.data(), c.cut), static_cast<ssize_t>(c.cut));
            // The pauses give the reader time to block in read before the signal, and to resume
            // before the rest arrives.
            std::this_thread::sleep_for(50ms);
            ::pthread_kill(reader, SIGUSR1);
            std::this_thread::sleep_for(50ms);
            (void)!::write(fd, c.file.data() + c.cut, c.file.size() - c.cut);
            ::close(fd);
        });
        stderr_capture capture;
        if (c.kind) {
            EXPECT_EQ(identify_image_type(fifo.c_str()), IMAGE_TYPE_PNM);
        } else {
            uint16_t *got = nullptr, *want = nullptr;
            int w = 0, h = 0, ww = 0, wh = 0;
            EXPECT_EQ(read_pnm_grey16(fifo.c_str(), &got, &w, &h), 0);
            ASSERT_EQ(read_pnm_grey16(whole.c_str(), &want, &ww, &wh), 0);
            EXPECT_EQ(w, ww);
            EXPECT_EQ(h, wh);
            // Compared only when the sizes match, so neither buffer is indexed past its end.
            if (got && w == ww && h == wh) {
                EXPECT_EQ(std::vector<uint16_t>(got, got + w * h),
                          std::vector<uint16_t>(want, want + ww * wh));
            }
            std::free(got);
            std::free(want);
        }
        const std::string err = capture.text();
        EXPECT_EQ(err.find("premature end of file"), std::string::npos) << err;
        // Joined only after the read returns, because the writer's open blocks until the fifo is
        // opened for reading. The fifo is then removed so the next mkfifo does not fail on an
        // existing name.
        writer.join();
        ::unlink(fifo.c_str());
    }
    // Restores both signal dispositions saved above, so later tests run with the originals.
    std::signal(SIGPIPE, old_pipe);
    ::sigaction(SIGUSR1, &old, nullptr);
}

} // namespace
