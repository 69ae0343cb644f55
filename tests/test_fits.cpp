// Tests of the FITS routines: header cards and blocks, data sizes, the dumps'
// exact bytes, round trips, image sets and the failure messages.
//
// This executable is its own host (support/check_host.cpp): its checked I/O
// calls can cut every read short and count the read requests.
#include "imageio/fits.h"

#include <gtest/gtest.h>

#include "support/capture.hpp"
#include "support/check_host.hpp"
#include "support/fifo.hpp"
#include "support/files.hpp"
#include "support/fits_bytes.hpp"

#include "byteorder.hpp"

#include <cerrno>
#include <csignal>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using support::fifo_feed;
using support::host;
using support::read_file;
using support::stderr_capture;
using support::stderr_of;
using support::fits::card;
using support::fits::data_unit;
using support::fits::header;
using support::fits::image_unit;

// Samples that cover the whole 16-bit range, high bytes included.
std::vector<std::uint16_t> pattern16(int n) {
    std::vector<std::uint16_t> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>((i * 2654435761u) >> 13);
    return v;
}

// Each test gets its own temporary directory through dir_, and every file a test writes lives
// there. The shared support::host, whose read_calls and read_chunk the tests use, is reset on both
// sides of every test so one test's settings never reach the next.
class Fits : public ::testing::Test {
  protected:
    void SetUp() override { support::reset_host(); }
    void TearDown() override { support::reset_host(); }

    // Writes the bytes under the given name in the temporary directory and returns the full path,
    // which callers pass straight to open or the readers.
    std::string write(const std::string &name, const std::string &bytes) {
        return dir_.write(name, bytes);
    }
    std::string path(const std::string &name) { return dir_.file(name); }

    // read_fitsheader of the given bytes, with its messages and the descriptor's
    // position afterwards.
    struct header_read {
        int rc;
        fits_image image;
        std::string err;
        off_t pos;
    };
    // The image is taken by value as the record's starting state, so a caller can preset fields
    // and see which ones the header leaves alone. Every call writes over h.fits, so an earlier
    // header_read's file is gone.
    header_read read_header(const std::string &bytes, fits_image image = {}) {
        int fd = ::open(write("h.fits", bytes).c_str(), O_RDONLY);
        // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in
        // functions returning void.
        EXPECT_GE(fd, 0);
        // Zeroed after the file is written and opened, so the count covers only the reads made by
        // read_fitsheader.
        host.read_calls = 0;
        stderr_capture capture;
        int rc = read_fitsheader(fd, &image);
        std::string err = capture.text();
        // The offset after the call shows how many bytes the reader consumed: 2880 per header
        // block read whole, 5760 for two.
        off_t pos = ::lseek(fd, 0, SEEK_CUR);
        ::close(fd);
        return {rc, image, err, pos};
    }

    // Destroyed with the fixture at the end of each test, taking every file written through
    // write() with it.
    support::temp_dir dir_;
};

// ---------------------------------------------------------------------------
// Header cards: each case is a card (or two) behind BITPIX = 16.

struct card_case {
    std::vector<std::string> cards;
    // Everything read_fitsheader prints for these cards, between the fixed BITPIX line and the
    // closing size summary.
    const char *lines; // progress lines of the cards
    // 0 unless the case leaves bytes_per_value at 0, which the reader reports as 1.
    int rc = 0;
    // A pointer to the member to check. When it is null, no integer field is compared.
    std::int32_t fits_image::*int_field = nullptr;
    double fits_image::*real_field = nullptr;
    // A double so one member serves both integer and real fields. An integer field is converted to
    // double for the comparison.
    double want = 0;                 // of the int or real field
    // Compared with EXPECT_STREQ against the char array extname. When it is null, the name is not
    // checked.
    const char *want_name = nullptr; // extname, when not null
};

// The cases that print no line expect naxis1 at 1, the value the reader gives an axis the header
// does not set. BITPIX 7 and a quoted BITPIX give 0 bytes and result 1. An integer beyond 32 bits
// comes out at 2147483647. 0x1.8p1 is 1.5 * 2 = 3. -1E-999 gives negative zero, which signbit
// tells from +0.
const card_case card_cases[] = {
    // BITPIX gives bytes per value; the line shows bytes, not BITPIX.
    {.cards = {"BITPIX  =                    8"},
     .lines = "set bytes_per_value = 1\n",
     .int_field = &fits_image::bytes_per_value,
     .want = 1},
    {.cards = {"BITPIX  =                  -32"},
     .lines = "set bytes_per_value = 4\n",
     .int_field = &fits_image::bytes_per_value,
     .want = 4},
    {.cards = {"BITPIX  =                  -64"},
     .lines = "set bytes_per_value = 8\n",
     .int_field = &fits_image::bytes_per_value,
     .want = 8},
    {.cards = {"BITPIX  =                    7"},
     .lines = "set bytes_per_value = 0\n",
     .rc = 1,
     .int_field = &fits_image::bytes_per_value},
    {.cards = {"BITPIX  = '16'"},
     .lines = "set bytes_per_value = 0\n",
     .rc = 1,
     .int_field = &fits_image::bytes_per_value},
    // Integers as atoi reads them.
    {.cards = {"NAXIS1  =                  100 / width"},
     .lines = "set naxis1 = 100\n",
     .int_field = &fits_image::naxis1,
     .want = 100},
    {.cards = {"NAXIS1  = +42"},
     .lines = "set naxis1 = 42\n",
     .int_field = &fits_image::naxis1,
     .want = 42},
    {.cards = {"NAXIS2  =   -7"},
     .lines = "set naxis2 = -7\n",
     .int_field = &fits_image::naxis2,
     .want = -7},
    {.cards = {"NAXIS3  = 12abc"},
     .lines = "set naxis3 = 12\n",
     .int_field = &fits_image::naxis3,
     .want = 12},
    {.cards = {"NAXIS   = abc"}, .lines = "set naxis = 0\n", .int_field = &fits_image::naxis},
    {.cards = {"NAXIS1  = 99999999999"},
     .lines = "set naxis1 = 2147483647\n",
     .int_field = &fits_image::naxis1,
     .want = 2147483647},
    // Without "= " in columns 9 and 10 a card is commentary: an empty value.
    {.cards = {"NAXIS1     100"}, .lines = "set naxis1 = 0\n", .int_field = &fits_image::naxis1},
    {.cards = {"NAXIS1 =  100"}, .lines = "set naxis1 = 0\n", .int_field = &fits_image::naxis1},
    // Keywords are matched whole and case-sensitively.
    {.cards = {"naxis1  =    5"}, .lines = "", .int_field = &fits_image::naxis1, .want = 1},
    {.cards = {"NAXIS1X =    5"}, .lines = "", .int_field = &fits_image::naxis1, .want = 1},
    {.cards = {" NAXIS1 =    5"}, .lines = "", .int_field = &fits_image::naxis1, .want = 1},
    // Strings.
    {.cards = {"EXTNAME = 'O''Brien'"}, .lines = "set extname = O'Brien\n", .want_name = "O'Brien"},
    {.cards = {"EXTNAME = '  sci   '"}, .lines = "set extname =   sci\n", .want_name = "  sci"},
    {.cards = {"EXTNAME = sci"}, .lines = "set extname = \n", .want_name = ""},
    {.cards = {"EXTNAME = 'Intensity'          / the image"},
     .lines = "set extname = Intensity\n",
     .want_name = "Intensity"},
    {.cards = {"EXTNAME = 'a/b'   / slash inside the string"},
     .lines = "set extname = a/b\n",
     .want_name = "a/b"},
    {.cards = {"EXTNAME = 'unclosed / no comment   "},
     .lines = "set extname = unclosed / no comment\n",
     .want_name = "unclosed / no comment"},
    {.cards = {"EXTNAME = 'sci'", "EXTNAME"},
     .lines = "set extname = sci\nset extname = \n",
     .want_name = ""},
    // Reals as strtod reads them, in the "C" locale.
    {.cards = {"CRVAL1  = 1.5D2"},
     .lines = "set crval1 = 1.500000\n",
     .real_field = &fits_image::crval1,
     .want = 1.5},
    {.cards = {"CRVAL1  = 'abc'"},
     .lines = "invalid or non-existent value for 'CRVAL1' keyword\nset crval1 = 0.000000\n",
     .real_field = &fits_image::crval1,
     .want = 0.0},
    {.cards = {"CRVAL2  ="},
     .lines = "invalid or non-existent value for 'CRVAL2' keyword\nset crval2 = 0.000000\n",
     .real_field = &fits_image::crval2,
     .want = 0.0},
    {.cards = {"CRVAL2  = +-1"},
     .lines = "invalid or non-existent value for 'CRVAL2' keyword\nset crval2 = 0.000000\n",
     .real_field = &fits_image::crval2,
     .want = 0.0},
    {.cards = {"CRPIX1  = .5"},
     .lines = "set crpix1 = 0.500000\n",
     .real_field = &fits_image::crpix1,
     .want = 0.5},
    {.cards = {"CRPIX2  =               -2.5E1 / pixel"},
     .lines = "set crpix2 = -25.000000\n",
     .real_field = &fits_image::crpix2,
     .want = -25.0},
    {.cards = {"CDELT1  = 0x1.8p1"},
     .lines = "set cdelt1 = 3.000000\n",
     .real_field = &fits_image::cdelt1,
     .want = 3.0},
    {.cards = {"CDELT2  = 1E999"},
     .lines = "set cdelt2 = inf\n",
     .real_field = &fits_image::cdelt2,
     .want = HUGE_VAL},
    {.cards = {"CDELT2  = -1E-999"},
     .lines = "set cdelt2 = -0.000000\n",
     .real_field = &fits_image::cdelt2,
     .want = -0.0},
    // Beyond the range of a double: infinite or zero by the magnitude, as
    // strtod gives, for decimal and hexadecimal digits.
    {.cards = {"CDELT2  = 10E308"},
     .lines = "set cdelt2 = inf\n",
     .real_field = &fits_image::cdelt2,
     .want = HUGE_VAL},
    {.cards = {"CDELT2  = 0.01E-322"},
     .lines = "set cdelt2 = 0.000000\n",
     .real_field = &fits_image::cdelt2,
     .want = 0.0},
    {.cards = {"CDELT2  = 0x1p99999"},
     .lines = "set cdelt2 = inf\n",
     .real_field = &fits_image::cdelt2,
     .want = HUGE_VAL},
    {.cards = {"CDELT2  = -0x.1p-99999"},
     .lines = "set cdelt2 = -0.000000\n",
     .real_field = &fits_image::cdelt2,
     .want = -0.0},
    {.cards = {"CDELT2  = -INF"},
     .lines = "set cdelt2 = -inf\n",
     .real_field = &fits_image::cdelt2,
     .want = -HUGE_VAL},
    {.cards = {"CDELT2  = +0012.5e-1"},
     .lines = "set cdelt2 = 1.250000\n",
     .real_field = &fits_image::cdelt2,
     .want = 1.25},
    {.cards = {"CDELT2  = 123456789.1234567"},
     .lines = "set cdelt2 = 123456789.123457\n",
     .real_field = &fits_image::cdelt2,
     .want = 123456789.1234567},
    // COMMENT and HISTORY are commentary even with "= ", and never taken.
    {.cards = {"COMMENT = 'EXTNAME = ''x'''", "HISTORY = 5"}, .lines = "", .want_name = ""},
};

// The block conversion between big-endian and host order that the FITS
// readers, dump_fits_image_s and the 16-bit PNM routines use: vector lines
// and the value-by-value rest, from any byte offset, into another block and
// in place, against byte_reversed one value at a time.
template <class T> void check_reversed_blocks() {
    // Labels failures with the value width, 2, 4 or 8, since the same loop runs for each type.
    SCOPED_TRACE(sizeof(T));
    // Every count from 0 to 70, then 1000 and 4097, so both short runs and long ones with a
    // remainder go through reversed_block.
    std::vector<std::size_t> counts;
    for (std::size_t n = 0; n <= 70; ++n)
        counts.push_back(n);
    counts.insert(counts.end(), {1000, 4097});
    for (const std::size_t n : counts)
        for (std::size_t offset = 0; offset < 4; ++offset) {
            SCOPED_TRACE("n " + std::to_string(n) + ", offset " + std::to_string(offset));
            std::vector<unsigned char> bytes(n * sizeof(T) + offset);
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<unsigned char>(i * 37 + 11);
            std::vector<T> want(n), got(n);
            for (std::size_t i = 0; i < n; ++i) {
                T v;
                // memcpy loads a value from a possibly misaligned address without a misaligned
                // access.
                std::memcpy(&v, bytes.data() + offset + i * sizeof(T), sizeof v);
                want[i] = astrokit::byte_reversed(v);
            }
            // Source at the odd offset, destination the aligned vector got.
            astrokit::reversed_block(bytes.data() + offset, got.data(), n);
            EXPECT_EQ(got, want);
            // In place: the values copied into a block of their own first.
            std::vector<T> values(n);
            // With n = 0 the vector may hand out a null data pointer, and memcpy with a null
            // pointer is undefined even for zero bytes.
            if (n > 0) std::memcpy(values.data(), bytes.data() + offset, n * sizeof(T));
            // Same pointer as source and destination: the in-place case.
            astrokit::reversed_block(values.data(), values.data(), n);
            EXPECT_EQ(values, want);
        }
}

// All three value widths that the readers and writers convert.
TEST(FitsByteOrder, BlocksMatchValueByValue) {
    check_reversed_blocks<std::uint16_t>();
    check_reversed_blocks<std::uint32_t>();
    check_reversed_blocks<std::uint64_t>();
}

// Each case's cards sit behind SIMPLE and BITPIX = 16 and before END. So every expected output
// starts with the bytes_per_value = 2 line, and with no NAXIS card the sizes are always zero.
TEST_F(Fits, HeaderCardsSetTheirFields) {
    for (const auto &c : card_cases) {
        // Traced by the last card, which tells the cases apart.
        SCOPED_TRACE(c.cards.back());
        std::vector<std::string> texts = {"SIMPLE  =                    T",
                                          "BITPIX  =                   16"};
        texts.insert(texts.end(), c.cards.begin(), c.cards.end());
        texts.push_back("END");
        header_read r = read_header(header(texts));
        EXPECT_EQ(r.rc, c.rc);
        EXPECT_EQ(r.err, std::string("set bytes_per_value = 2\n") + c.lines +
                             "data_size = 0, data_size_padded = 0\n");
        if (c.int_field != nullptr) {
            // want is a double, so the int32 field is converted before the comparison.
            EXPECT_EQ(r.image.*c.int_field, c.want);
        }
        if (c.real_field != nullptr) {
            EXPECT_EQ(r.image.*c.real_field, c.want);
            // EXPECT_EQ holds -0.0 equal to 0.0, so the sign is compared on its own for the cases
            // that expect negative zero.
            EXPECT_EQ(std::signbit(r.image.*c.real_field), std::signbit(c.want));
        }
        if (c.want_name != nullptr) {
            EXPECT_STREQ(r.image.extname, c.want_name);
        }
    }
}

// "EXTNAME = '" is 11 characters, then 68 of content and the closing quote make 80. The quote
// lands in the card's last column, and the doubled quote reads back as one, leaving 67 characters.
TEST_F(Fits, StringClosedByQuoteInColumn80) {
    // 68 characters between the quotes, one doubled quote among them.
    std::string content = std::string(30, 'a') + "''" + std::string(36, 'b');
    std::string text = "EXTNAME = '" + content + "'";
    // If the text were not exactly 80 characters, card padding would move the closing quote off
    // column 80.
    ASSERT_EQ(text.size(), 80u);
    header_read r = read_header(header({"BITPIX  = 16", text, "END"}));
    EXPECT_EQ(std::string(r.image.extname), std::string(30, 'a') + "'" + std::string(36, 'b'));
}

// ---------------------------------------------------------------------------
// Blocks: where the header ends, how many reads, short reads.

TEST_F(Fits, HeaderEndsAtEndCardOfItsBlock) {
    // END as the 7th card; a card behind it in its block is not examined.
    header_read r = read_header(header({"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 3",
                                        "NAXIS2  = 2", "COMMENT x", "END", "NAXIS1  = 99"}) +
                                std::string(2880, 'z'));
    // Result 0 with BITPIX present and END found.
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.image.naxis1, 3);
    // Only the first block is consumed; the 'z' block behind the header is never read.
    EXPECT_EQ(r.pos, 2880);
    // The one block comes from a single read.
    EXPECT_EQ(host.read_calls, 1);

    // Lower-case "end" and ENDX end nothing; "END" followed by blanks does.
    r = read_header(
        header({"BITPIX  = 16", "end", "ENDX", "NAXIS1  = 3", "END     ", "NAXIS2  = 9"}));
    // NAXIS1 is taken because neither "end" nor "ENDX" stopped the header.
    EXPECT_EQ(r.image.naxis1, 3);
    // NAXIS2 = 9 stands behind the END card, so naxis2 keeps its default of 1.
    EXPECT_EQ(r.image.naxis2, 1);

    // 40 cards: both blocks are read.
    std::vector<std::string> texts = {"BITPIX  = 8"};
    // A block holds 2880 / 80 = 36 cards, so END as the 40th card falls into the second block.
    while (texts.size() < 39)
        texts.push_back("COMMENT filler");
    texts.push_back("END");
    r = read_header(header(texts) + std::string(2880, 'z'));
    // Two blocks consumed, so the trailing 'z' block is untouched.
    EXPECT_EQ(r.pos, 5760);
    EXPECT_EQ(host.read_calls, 2);

    // Without END the header runs to the end of the file; BITPIX still counts.
    r = read_header(header({"BITPIX  = 16", "NAXIS   = 2"}));
    // A missing END is not an error while BITPIX was read.
    EXPECT_EQ(r.rc, 0);
    // The file is a single block, which the reader consumes before meeting the end of the file.
    EXPECT_EQ(r.pos, 2880);
}

// BITPIX plus 34 fillers make 35 cards, so the CRVAL1 card is the 36th and last of the first
// block, with NAXIS1 and END in the second. Its value runs through column 80 as "1.25" followed by
// zeros.
TEST_F(Fits, ValueToColumn80AsLastCardOfBlock) {
    std::string value = "CRVAL1  = 1.25";
    // Trailing zeros up to 80 characters leave the number at 1.25.
    value.resize(80, '0');
    std::vector<std::string> texts = {"BITPIX  = 16"};
    while (texts.size() < 35)
        texts.push_back("COMMENT filler");
    texts.push_back(value);
    texts.push_back("NAXIS1  = 5");
    texts.push_back("END");
    // A preset field shows that the reader changes only what the header names.
    fits_image before{};
    before.crpix1 = 42.0; // not in the header: left as it was
    header_read r = read_header(header(texts), before);
    EXPECT_EQ(r.image.crval1, 1.25);
    EXPECT_EQ(r.image.naxis1, 5);
    EXPECT_EQ(r.image.crpix1, 42.0);
    // Two blocks: the header crosses into the second one.
    EXPECT_EQ(r.pos, 5760);
}

// Layout: BITPIX and NAXIS fill bytes 0-159, a 40-byte piece of a NAXIS1 = 999 card fills 160-199,
// NAXIS1 = 7 and NAXIS2 = 3 fill 200-359, 40 blanks fill 360-399, and END fills 400-479. Reads of
// 200 bytes split this as 0-199, 200-399 and 400-479.
TEST_F(Fits, ShortReadsUseWholeCardsOnly) {
    // Reads of 200 bytes: two whole cards each; the 40 bytes behind are lost,
    // and the next read starts the block buffer anew at file byte 200.
    std::string bytes = card("BITPIX  = 16") + card("NAXIS   = 2") +
                        std::string("NAXIS1  = 999").append(27, ' ') + card("NAXIS1  = 7") +
                        card("NAXIS2  = 3") + std::string(40, ' ') + card("END");
    // Caps each read at 200 bytes in this executable's checked I/O.
    host.read_chunk = 200;
    header_read r = read_header(bytes);
    EXPECT_EQ(r.rc, 0);
    // The partial NAXIS1 = 999 card was dropped, so 7 comes from the second read.
    EXPECT_EQ(r.image.naxis1, 7);
    EXPECT_EQ(r.image.naxis2, 3);
    // 7 * 3 values of 2 bytes each make 42.
    EXPECT_EQ(r.image.data_size, 42);

    // Reads of fewer than 80 bytes never hold a card.
    host.read_chunk = 50;
    r = read_header(header({"BITPIX  = 16", "END"}));
    // Result 1 because bytes_per_value stayed 0.
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.image.bytes_per_value, 0);

    // A file of fewer than 80 bytes holds no card either.
    host.read_chunk = 0;
    r = read_header(card("BITPIX  = 16").substr(0, 79));
    EXPECT_EQ(r.rc, 1);
    // No card was parsed, so only the size summary is printed.
    EXPECT_EQ(r.err, "data_size = 0, data_size_padded = 0\n");
}

// ---------------------------------------------------------------------------
// Data sizes, including those that must be refused.

struct size_case {
    std::vector<std::string> cards;
    // Expected n_values, data_size and data_size_padded after read_fitsheader.
    std::int32_t n_values, data_size, padded;
    bool refused; // the "invalid data size" line is printed
};

// 100 * 50 values of 2 bytes make 10000 bytes, padded to four blocks, 11520. NAXIS = 0 gives 1
// value and 0 bytes. The four-axis case counts only the first three axes: 2 * 3 * 4 = 24 values,
// 96 bytes. The refused ones: 65536^2 overflows 32 bits, 20000^2 * 8 = 3.2e9 bytes is too large,
// and 2147483000 rounds up to 745655 * 2880 = 2147486400, past 2^31 - 1.
const size_case size_cases[] = {
    {{"BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 100", "NAXIS2  = 50"}, 5000, 10000, 11520, false},
    {{"BITPIX  = 16", "NAXIS   = 0"}, 1, 0, 0, false},
    {{"BITPIX  = 8", "NAXIS   = 2", "NAXIS1  = 2880"}, 2880, 2880, 2880, false},
    {{"BITPIX  = -32", "NAXIS   = 4", "NAXIS1  = 2", "NAXIS2  = 3", "NAXIS3  = 4", "NAXIS4  = 7"},
     24,
     96,
     2880,
     false},
    {{"BITPIX  = 8", "NAXIS   = 2", "NAXIS1  = 0"}, 0, 0, 0, false},
    {{"BITPIX  = 8", "NAXIS   = 0", "NAXIS1  = -5"}, -1, 0, 0, false},
    // Negative lengths, and counts or sizes beyond 32 bits.
    {{"BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = -5", "NAXIS2  = -4"}, -1, -1, -1, true},
    {{"BITPIX  = 16", "NAXIS   = 1", "NAXIS1  = 100", "NAXIS2  = -1"}, -1, -1, -1, true},
    {{"BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 65536", "NAXIS2  = 65536"}, -1, -1, -1, true},
    {{"BITPIX  = -64", "NAXIS   = 2", "NAXIS1  = 20000", "NAXIS2  = 20000"},
     400000000,
     -1,
     -1,
     true},
    {{"BITPIX  = 8", "NAXIS   = 1", "NAXIS1  = 2147483000"}, 2147483000, -1, -1, true},
    {{"BITPIX  = 2147483647", "NAXIS   = 1", "NAXIS1  = 9"}, 9, -1, -1, true},
};

// Every case, refused or not, goes through the same header read.
TEST_F(Fits, DataSizes) {
    for (const auto &c : size_cases) {
        SCOPED_TRACE(c.cards.back());
        std::vector<std::string> texts = c.cards;
        texts.push_back("END");
        header_read r = read_header(header(texts));
        // A refused size still returns 0 from read_fitsheader; the refusal shows as -1 sizes and
        // the extra line.
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.image.n_values, c.n_values);
        EXPECT_EQ(r.image.data_size, c.data_size);
        EXPECT_EQ(r.image.data_size_padded, c.padded);
        std::string summary = "data_size = " + std::to_string(c.data_size) +
                              ", data_size_padded = " + std::to_string(c.padded) + "\n";
        // Fatal, so substr below never gets a start before the string.
        ASSERT_GE(r.err.size(), summary.size());
        EXPECT_EQ(r.err.substr(r.err.size() - summary.size()), summary);
        EXPECT_EQ(r.err.find("read_fitsheader(): invalid data size") != std::string::npos,
                  c.refused);
    }
}

// EXTNAME = 'Intensity' makes the unit one that read_image_set would keep, so both readers meet
// the refused size on a unit they would otherwise load.
TEST_F(Fits, RefusedSizesFailReadersCleanly) {
    for (const auto &c : size_cases) {
        if (!c.refused) continue;
        SCOPED_TRACE(c.cards.back());
        std::vector<std::string> texts = c.cards;
        texts.push_back("EXTNAME = 'Intensity'");
        texts.push_back("END");
        std::string p = write("bad.fits", header(texts) + std::string(2880, '\0'));

        // A non-null sentinel in data shows whether read_fits_image stored anything there.
        int sentinel = 0;
        fits_image image{};
        image.data = &sentinel;
        std::string err = stderr_of([&] { EXPECT_EQ(read_fits_image(&image, p.c_str()), 1); });
        // Unlike a claim beyond the file (see ClaimsBeyondTheFileFailBeforeAllocating), a refused
        // size leaves data exactly as it was.
        EXPECT_EQ(image.data, &sentinel); // nothing allocated
        EXPECT_NE(err.find("read_fitsheader(): invalid data size"), std::string::npos);

        fits_image_set set{};
        stderr_of([&] { EXPECT_EQ(read_image_set(&set, p.c_str()), 1); });
        EXPECT_EQ(set.intensity.data, nullptr);

        // Such a record is never written from.
        int fd = ::open(path("out.fits").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // With data null and the sizes at -1, write_fits_image returns -1 and writes nothing, so
        // the file truncated by O_TRUNC stays empty.
        image.data = nullptr;
        EXPECT_EQ(write_fits_image(fd, &image), -1);
        ::close(fd);
        EXPECT_EQ(fs::file_size(path("out.fits")), 0u);
    }
}

// de_DE uses a decimal comma, under which a locale-following strtod would stop at the '.' in 1.5.
TEST_F(Fits, RealsIgnoreTheProcessLocale) {
    // Fatal with a message when the locale is not installed, so the test never runs with the wrong
    // locale.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 missing";
    char probe[8];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    // Shows the comma locale really is in force before the reader runs.
    EXPECT_STREQ(probe, "1,5"); // the locale is in force
    header_read r =
        read_header(header({"BITPIX  = 16", "CRVAL1  = 1.5", "CDELT1  = -2.5E-3", "END"}));
    // Restored right after the only call that needs the German locale, before any check can end
    // the test.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(r.image.crval1, 1.5);
    EXPECT_EQ(r.image.cdelt1, -2.5e-3);
    // The printed values use '.', so the reader's messages do not follow the process locale
    // either.
    EXPECT_EQ(r.err, "set bytes_per_value = 2\nset crval1 = 1.500000\nset cdelt1 = -0.002500\n"
                     "data_size = 0, data_size_padded = 0\n");
}

// ---------------------------------------------------------------------------
// Dumps: exact bytes.

// The minimal header as the dumps and write_fitsheader must write it.
std::string minimal_header(const char *bitpix, const char *naxis, const char *naxis1,
                           const char *naxis2) {
    return header({"SIMPLE  =                    T", std::string("BITPIX  = ") + bitpix,
                   std::string("NAXIS   = ") + naxis, std::string("NAXIS1  = ") + naxis1,
                   std::string("NAXIS2  = ") + naxis2, "END"});
}

// Right-justified in 20 columns, so after "BITPIX  = " (10 characters) a value ends in column 30.
std::string padded20(int v) {
    char s[32];
    std::snprintf(s, sizeof s, "%20d", v);
    return s;
}

struct dump_case {
    int bits, width, height;
    // Expected total file size: header block plus padded data.
    std::uintmax_t size;
};

// 100 * 50 * 2 = 10000 bytes take 4 blocks: 2880 + 11520 = 14400. 40 * 36 * 2 = 2880 fills exactly
// one block. 640 * 288 * 2 = 368640 is 128 blocks exactly. 461 * 400 * 2 = 368800 needs 129
// blocks, 371520. 1001 * 613 * 2 = 1227226 needs 427 blocks, 1229760.
const dump_case dump_cases[] = {
    {16, 100, 50, 14400},
    {8, 100, 50, 8640},
    {16, 40, 36, 5760},
    {8, 60, 48, 5760},
    {16, 0, 0, 2880},
    {8, 0, 0, 2880},
    // 16-bit data units over one and several of the 256 KiB pieces in which
    // header and data go out.
    {16, 640, 288, 2880 + 368640},
    {16, 461, 400, 2880 + 371520},
    {16, 1001, 613, 2880 + 1229760},
};

TEST_F(Fits, DumpsWriteExactBytes) {
    for (const auto &c : dump_cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.width) + " x " +
                     std::to_string(c.height));
        // Zero-sized cases give n = 0, so only the header block is written.
        int n = c.width * c.height;
        std::vector<std::uint16_t> s16 = pattern16(n);
        std::vector<std::uint8_t> s8(s16.begin(), s16.end());
        std::string p = path("dump.fits");
        stderr_capture capture;
        int rc = c.bits == 16 ? dump_fits_image_s(p.c_str(), s16.data(), c.width, c.height)
                              : dump_fits_image_c(p.c_str(), s8.data(), c.width, c.height);
        // A successful dump prints nothing.
        EXPECT_EQ(capture.text(), "");
        EXPECT_EQ(rc, 0);

        std::string bytes = read_file(p);
        ASSERT_EQ(bytes.size(), c.size);
        std::string want = minimal_header(padded20(c.bits).c_str(), padded20(2).c_str(),
                                          padded20(c.width).c_str(), padded20(c.height).c_str());
        // 16-bit samples go out high byte first; 8-bit samples are the low byte alone.
        for (int i = 0; i < n; ++i) {
            if (c.bits == 16) want += static_cast<char>(s16[static_cast<std::size_t>(i)] >> 8);
            want += static_cast<char>(s16[static_cast<std::size_t>(i)] & 0xff);
        }
        // The header block stays as built and the data part after byte 2880 goes through
        // data_unit, so both sides carry the same padding.
        want = want.substr(0, 2880) + data_unit(want.substr(2880));
        // EXPECT_TRUE on the comparison reports a mismatch without printing both strings, which
        // run past a megabyte.
        EXPECT_TRUE(bytes == want);
        EXPECT_EQ(bytes.substr(0, 30), "SIMPLE  =                    T");
        // Bytes 480 to 2879, after the six 80-byte cards, must be blanks.
        EXPECT_EQ(bytes.substr(480, 2400), std::string(2400, ' '));
    }
}

// Dumps a 100 x 50 16-bit image, then reads it back with read_fits_image.
TEST_F(Fits, DumpsReadBack) {
    std::vector<std::uint16_t> s16 = pattern16(100 * 50);
    std::string p = path("s.fits");
    ASSERT_EQ(dump_fits_image_s(p.c_str(), s16.data(), 100, 50), 0);
    fits_image image{};
    stderr_capture capture;
    ASSERT_EQ(read_fits_image(&image, p.c_str()), 0);
    // read_fits_image's progress lines, with the sizes the dump's header implies.
    EXPECT_EQ(capture.text(),
              "reading header...\nset bytes_per_value = 2\nset naxis = 2\nset naxis1 = 100\n"
              "set naxis2 = 50\ndata_size = 10000, data_size_padded = 11520\n"
              "read image with extname='', 100 x 50, 2 bytes per pixel\n");
    EXPECT_EQ(image.naxis, 2);
    EXPECT_EQ(image.n_values, 5000);
    // 10000 bytes back in host order equal the original samples.
    EXPECT_EQ(std::memcmp(image.data, s16.data(), 10000), 0);
    // The reader's buffer belongs to the caller and is released with free.
    std::free(image.data);

    // 8-bit samples are never reordered.
    std::vector<std::uint8_t> s8(s16.begin(), s16.end());
    ASSERT_EQ(dump_fits_image_c(p.c_str(), s8.data(), 100, 50), 0);
    fits_image image8{};
    stderr_capture capture8;
    ASSERT_EQ(read_fits_image(&image8, p.c_str()), 0);
    // Drains the capture; its text is not checked here.
    capture8.text();
    EXPECT_EQ(image8.bytes_per_value, 1);
    EXPECT_EQ(std::memcmp(image8.data, s8.data(), s8.size()), 0);
    std::free(image8.data);
}

// ---------------------------------------------------------------------------
// write_fitsheader and write_fits_image.

TEST_F(Fits, WriteFitsheaderBitpixIsNegative) {
    struct {
        int bytes, naxis;
        const char *bitpix;
    } cases[] = {{1, 2, "-8"}, {2, 2, "-16"}, {4, 2, "-32"}, {8, 3, "-64"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bitpix);
        fits_image image{};
        image.bytes_per_value = c.bytes;
        image.naxis = c.naxis;
        image.naxis1 = 7;
        image.naxis2 = 5;
        // With naxis = 3 the header still holds only NAXIS1 and NAXIS2.
        image.naxis3 = 4; // never written
        std::string p = path("h.fits");
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        write_fitsheader(fd, &image);
        ::close(fd);
        char bitpix[32];
        // %20s right-justifies the sign and digits like padded20 does for numbers.
        std::snprintf(bitpix, sizeof bitpix, "%20s", c.bitpix);
        EXPECT_TRUE(read_file(p) == minimal_header(bitpix, padded20(c.naxis).c_str(),
                                                   padded20(7).c_str(), padded20(5).c_str()));
    }
}

// Includes extremes: 3e38 near the float maximum, -1e-40 a float subnormal, and -4.9e-324 at the
// smallest double magnitude.
TEST_F(Fits, WriteFitsImageRoundTrips) {
    const float floats[6] = {1.5f, -2.25f, 0.0f, 3e38f, -1e-40f, 65536.0f};
    const double doubles[6] = {1.5, -2.25, 0.0, 1e300, -4.9e-324, 6.02214076e23};
    struct {
        int bytes;
        const void *values;
    } cases[] = {{4, floats}, {8, doubles}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        std::size_t n = 6, size = n * static_cast<std::size_t>(c.bytes);
        // 2880 zeroed bytes back the padded size claimed below, so the writer never reads past the
        // buffer.
        std::vector<unsigned char> buffer(2880, 0);
        std::memcpy(buffer.data(), c.values, size);
        fits_image image{};
        image.bytes_per_value = c.bytes;
        image.naxis = 2;
        image.naxis1 = 3;
        image.naxis2 = 2;
        image.n_values = 6;
        image.data_size = static_cast<std::int32_t>(size);
        image.data_size_padded = 2880;
        image.data = buffer.data();

        std::string p = path("w.fits");
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The result equals data_size_padded, 2880.
        EXPECT_EQ(write_fits_image(fd, &image), 2880);
        ::close(fd);

        // The writer's buffer now holds file order: each value's bits, most
        // significant byte first, whatever the host's order.
        const auto width = static_cast<std::size_t>(c.bytes);
        // For byte i, value points at the start of its value. The expected byte is the value's
        // bits shifted so the most significant comes first: 1.5f, bits 0x3FC00000, must read 3F C0
        // 00 00.
        for (std::size_t i = 0; i < size; ++i) {
            const auto *value = static_cast<const unsigned char *>(c.values) + i / width * width;
            std::uint64_t bits = 0;
            if (width == 4) {
                std::uint32_t b32;
                std::memcpy(&b32, value, 4);
                bits = b32;
            } else {
                std::memcpy(&bits, value, 8);
            }
            ASSERT_EQ(buffer[i], static_cast<unsigned char>(bits >> (8 * (width - 1 - i % width))))
                << "byte " << i;
        }

        fits_image back{};
        stderr_capture capture;
        // Reading back converts to host order, so the bytes equal the original values.
        ASSERT_EQ(read_fits_image(&back, p.c_str()), 0);
        capture.text();
        EXPECT_EQ(back.bytes_per_value, c.bytes);
        EXPECT_EQ(std::memcmp(back.data, c.values, size), 0);
        std::free(back.data);

        // Written again without converting back, the values go out in host order.
        fd = ::open(p.c_str(), O_WRONLY | O_TRUNC);
        write_fits_image(fd, &image);
        ::close(fd);
        // The data start after the 2880-byte header block.
        EXPECT_EQ(std::memcmp(read_file(p).data() + 2880, c.values, size), 0);
    }
}

// ---------------------------------------------------------------------------
// read_fits_image failures and the dumps' failure messages.

TEST_F(Fits, ReadFitsImageFailures) {
    // No data in the first unit: nothing is allocated.
    std::string p =
        write("primary.fits", header({"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 0", "END"}));
    // The sentinel shows whether read_fits_image stores a buffer.
    int sentinel = 0;
    fits_image image{};
    image.data = &sentinel;
    // EXPECT_STDERR runs the expression and compares what it printed. The image line is printed,
    // but with a data size of 0 the result is 1.
    EXPECT_STDERR(EXPECT_EQ(read_fits_image(&image, p.c_str()), 1),
                  "reading header...\nset bytes_per_value = 2\nset naxis = 0\n"
                  "data_size = 0, data_size_padded = 0\n"
                  "read image with extname='', 1 x 1, 2 bytes per pixel\n");
    // No data, so the sentinel is untouched.
    EXPECT_EQ(image.data, &sentinel);

    // No BITPIX: the header reader's lines only.
    p = write("nobitpix.fits", header({"SIMPLE  = T", "NAXIS   = 0", "END"}));
    // Without BITPIX the reader stops after the header lines, with no image line.
    EXPECT_STDERR(EXPECT_EQ(read_fits_image(&image, p.c_str()), 1),
                  "reading header...\nset naxis = 0\ndata_size = 0, data_size_padded = 0\n");

    // Cut short inside the data and read through a pipe, whose length cannot
    // be known in advance: the buffer is allocated, the read comes up short
    // and the buffer stays in data.
    std::vector<std::uint16_t> s16 = pattern16(5000);
    p = path("short.fits");
    ASSERT_EQ(dump_fits_image_s(p.c_str(), s16.data(), 100, 50), 0);
    // Keeps the header and 5000 of the 10000 data bytes.
    fs::resize_file(p, 2880 + 5000);
    // Serves the file's bytes through a named pipe at the given path.
    fifo_feed feed(path("short.pipe"), read_file(p));
    image.data = nullptr;
    host.read_calls = 0;
    std::string err =
        stderr_of([&] { EXPECT_EQ(read_fits_image(&image, feed.path().c_str()), 1); });
    EXPECT_TRUE(err.ends_with("premature end of file\n")) << err;
    // Two reads: the header block and the data read that came up short.
    EXPECT_EQ(host.read_calls, 2);
    // On a pipe the buffer is allocated before the data are known to be short, and it stays for
    // the caller to free.
    EXPECT_NE(image.data, nullptr);
    std::free(image.data);
}

// A regular file that holds less than its header claims fails as a short file
// does, before the data unit is allocated or read: the only read is the
// header's. The file cut inside its data, and one header block that claims
// 1.8 GB, each alone and as a unit of an image set.
TEST_F(Fits, ClaimsBeyondTheFileFailBeforeAllocating) {
    // cut ends one byte before its padded data unit. huge claims 30000 * 30000 * 2 = 1.8e9 bytes,
    // which is within 32 bits and exactly 625000 blocks, so it passes the size check yet has no
    // data at all.
    std::vector<std::uint16_t> s16 = pattern16(5000);
    const std::string cut = path("cut.fits");
    ASSERT_EQ(dump_fits_image_s(cut.c_str(), s16.data(), 100, 50), 0);
    fs::resize_file(cut, 2880 + 11520 - 1);
    const std::string huge =
        write("huge.fits", header({"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 30000",
                                   "NAXIS2  = 30000", "EXTNAME = 'Intensity'", "END"}));
    for (const std::string &p : {cut, huge}) {
        SCOPED_TRACE(p);
        int sentinel = 0;
        fits_image image{};
        image.data = &sentinel;
        host.read_calls = 0;
        // The sentinel is replaced by null here, unlike the refused sizes in
        // RefusedSizesFailReadersCleanly.
        std::string err = stderr_of([&] { EXPECT_EQ(read_fits_image(&image, p.c_str()), 1); });
        EXPECT_TRUE(err.ends_with(" bytes per pixel\npremature end of file\n")) << err;
        // One read means the failure is decided from the file's size, before any data read.
        EXPECT_EQ(host.read_calls, 1);
        EXPECT_EQ(image.data, nullptr);

        fits_image_set set{};
        host.read_calls = 0;
        err = stderr_of([&] { EXPECT_EQ(read_image_set(&set, p.c_str()), 1); });
        EXPECT_TRUE(err.ends_with(" bytes per pixel\npremature end of file\n")) << err;
        EXPECT_EQ(host.read_calls, 1);
        EXPECT_EQ(set.intensity.data, nullptr);
    }
}

// A header without an END card is given up after 10000 blocks (28.8 MB), with
// a line of its own and result 1: /dev/zero, and a pipe of blank cards that
// never ends.
TEST_F(Fits, HeaderWithoutEndIsGivenUp) {
    // 10000 blocks of 2880 bytes make the 28.8 MB.
    const std::string given_up = "read_fitsheader(): no END card in 10000 header blocks\n"
                                 "data_size = 0, data_size_padded = 0\n";
    const auto sigpipe = std::signal(SIGPIPE, SIG_IGN); // the feed sees EPIPE instead
    for (bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe of blank cards" : "/dev/zero");
        for (bool set_reader : {false, true}) {
            std::unique_ptr<fifo_feed> feed;
            if (pipe)
                feed =
                    std::make_unique<fifo_feed>(path("blank.pipe"), std::string(2880, ' '), true);
            // /dev/zero gives NUL bytes without end, so no END card ever appears.
            const std::string p = pipe ? feed->path() : "/dev/zero";
            host.read_calls = 0;
            stderr_capture capture;
            if (set_reader) {
                fits_image_set set{};
                EXPECT_EQ(read_image_set(&set, p.c_str()), 1);
                EXPECT_EQ(set.intensity.data, nullptr);
            } else {
                fits_image image{};
                EXPECT_EQ(read_fits_image(&image, p.c_str()), 1);
                EXPECT_EQ(image.data, nullptr);
            }
            const std::string err = capture.text();
            EXPECT_TRUE(err.ends_with(given_up))
                << err.substr(err.size() > 200 ? err.size() - 200 : 0);
            // Exactly one read per block, up to the limit.
            EXPECT_EQ(host.read_calls, 10000);
        }
    }
    std::signal(SIGPIPE, sigpipe);
}

// Paths that cannot be opened and negative sizes. A full device is checked
// with the other writers in test_faults_io.
TEST_F(Fits, DumpFailureMessages) {
    std::vector<std::uint16_t> s16 = pattern16(100 * 50);
    std::vector<std::uint8_t> s8(s16.begin(), s16.end());
    std::string missing = path("no/such/dir.fits");
    struct {
        int bits, width, height;
        std::string where, err;
    } cases[] = {
        {16, 100, 50, missing,
         "fopen(): No such file or directory\ndump_fits_image_s(): unable to open " + missing +
             "\n"},
        {8, 100, 50, missing,
         "fopen(): No such file or directory\ndump_fits_image_c(): unable to open " + missing +
             "\n"},
        // Negative dimensions: refused before any sample is read or file opened.
        {16, -1, 50, path("neg.fits"), "dump_fits_image_s(): invalid image size -1 x 50\n"},
        {8, 100, -50, path("neg.fits"), "dump_fits_image_c(): invalid image size 100 x -50\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        // Negative dimensions get null sample pointers, which the dump must not touch before
        // refusing.
        bool negative = c.width < 0 || c.height < 0;
        stderr_capture capture;
        int rc = c.bits == 16 ? dump_fits_image_s(c.where.c_str(), negative ? nullptr : s16.data(),
                                                  c.width, c.height)
                              : dump_fits_image_c(c.where.c_str(), negative ? nullptr : s8.data(),
                                                  c.width, c.height);
        EXPECT_EQ(capture.text(), c.err);
        EXPECT_EQ(rc, -1);
    }
    // No file was created for either negative case.
    EXPECT_FALSE(fs::exists(path("neg.fits")));
}

// ---------------------------------------------------------------------------
// Image sets.

const std::string primary = header({"SIMPLE  = T", "BITPIX  = 8", "NAXIS   = 0", "END"});

// Frees all three roles; free on a null data pointer does nothing, so units that were not kept are
// fine.
void free_set(fits_image_set &set) {
    std::free(set.intensity.data);
    std::free(set.weight.data);
    std::free(set.coverage.data);
}

// Checks 16-bit values base, base + 1, ... over n_values, each cut to 16 bits. False when nothing
// was kept.
bool holds_values(const fits_image &image, int base) {
    if (image.data == nullptr) return false;
    const auto *v = static_cast<const std::uint16_t *>(image.data);
    for (int i = 0; i < image.n_values; ++i)
        if (v[i] != static_cast<std::uint16_t>(base + i)) return false;
    return true;
}

// A primary unit without data followed by the three named units.
TEST_F(Fits, ImageSetKeepsNamedUnits) {
    std::string p =
        write("set.fits", primary + image_unit(16, 3, 2, "Intensity", 100, {"CRPIX1  = 12.5"}) +
                              image_unit(16, 3, 2, "Weight", 200) +
                              image_unit(16, 3, 2, "Coverage", 300));
    fits_image_set set{};
    // Preset to show that the kept unit's record replaces the whole weight member, leaving crpix1
    // at 0.
    set.weight.crpix1 = 99.0; // a kept unit's missing reference values read as 0
    stderr_capture capture;
    EXPECT_EQ(read_image_set(&set, p.c_str()), 0);
    std::string want = "reading header 0...\nset bytes_per_value = 1\nset naxis = 0\n"
                       "data_size = 0, data_size_padded = 0\n"
                       "read image with extname='', 1 x 1, 1 bytes per pixel\n";
    int i = 1;
    for (const char *name : {"Intensity", "Weight", "Coverage"}) {
        std::string role = name;
        // Lower-cases the first letter: 'I' - 'A' + 'a' gives 'i', so "Intensity" becomes
        // "intensity".
        role[0] = static_cast<char>(role[0] - 'A' + 'a');
        want += "reading header " + std::to_string(i++) +
                "...\nset bytes_per_value = 2\nset naxis = 2\nset naxis1 = 3\nset naxis2 = 2\n";
        if (role == "intensity") want += "set crpix1 = 12.500000\n";
        want += std::string("set extname = ") + name +
                "\ndata_size = 12, data_size_padded = 2880\n"
                "read image with extname='" +
                name +
                "', 3 x 2, 2 bytes per pixel\n"
                "assigning '" +
                role + "' to extname '" + name + "'\n";
    }
    // The fifth header read meets the end of the file: zero sizes, and reading ends with result 0.
    want += "reading header 4...\ndata_size = 0, data_size_padded = 0\n";
    EXPECT_EQ(capture.text(), want);
    EXPECT_TRUE(holds_values(set.intensity, 100));
    EXPECT_TRUE(holds_values(set.weight, 200));
    EXPECT_TRUE(holds_values(set.coverage, 300));
    EXPECT_EQ(set.intensity.crpix1, 12.5);
    EXPECT_EQ(set.weight.crpix1, 0.0);
    free_set(set);
}

TEST_F(Fits, ImageSetOutcomes) {
    // 15 Other units; placed after Intensity, they push Weight to unit 16, which is never read.
    std::string others;
    for (int i = 0; i < 15; ++i)
        others += image_unit(16, 2, 2, "Other", i);
    std::string short_unit = image_unit(16, 40, 40, "Coverage", 0);
    // Keeps the header block and 1000 of 3200 data bytes.
    short_unit.resize(2880 + 1000);
    // The file's end cuts the Coverage header: after BITPIX, before NAXIS
    // (the header on its own reads as a unit without data); and after
    // EXTNAME, before END.
    const std::string coverage = image_unit(16, 2, 2, "Coverage", 30);
    const std::string cut_before_naxis = coverage.substr(0, 200);
    // The cut falls just before the END card.
    const std::string cut_before_end = coverage.substr(0, coverage.find("END     "));
    struct {
        const char *what;
        std::string units;
        int rc;
        const char *err_tail;            // the last line, %s for the path
        int intensity, weight, coverage; // base of the kept values, -1 if none
    } cases[] = {
        {"no weight", image_unit(16, 2, 2, "Intensity", 10) + image_unit(16, 2, 2, "Coverage", 30),
         1, "'Weight' image not found in '%s':(\n", 10, -1, 30},
        {"names are exact",
         image_unit(16, 2, 2, "INTENSITY", 10) + image_unit(16, 2, 2, "intensity", 11) +
             image_unit(16, 2, 2, "Weight", 20),
         1, "'Intensity' image not found in '%s':(\n", -1, 20, -1},
        {"no data, not kept",
         header(
             {"XTENSION= 'IMAGE'", "BITPIX  = 16", "NAXIS   = 0", "EXTNAME = 'Intensity'", "END"}) +
             image_unit(16, 2, 2, "Weight", 20),
         1, "'Intensity' image not found in '%s':(\n", -1, 20, -1},
        {"second weight replaces the first",
         image_unit(16, 2, 2, "Weight", 20) + image_unit(16, 2, 2, "Intensity", 10) +
             image_unit(16, 2, 2, "Weight", 21),
         0,
         "assigning 'weight' to extname 'Weight'\nreading header 3...\n"
         "data_size = 0, data_size_padded = 0\n",
         10, 21, -1},
        {"other names passed over",
         image_unit(16, 2, 2, "Intensity", 10) + image_unit(16, 2, 2, "Other", 0) +
             image_unit(16, 2, 2, "Weight", 20) + image_unit(16, 2, 2, "Sky", 0),
         0, "reading header 4...\ndata_size = 0, data_size_padded = 0\n", 10, 20, -1},
        {"17th unit not read",
         image_unit(16, 2, 2, "Intensity", 10) + others + image_unit(16, 2, 2, "Weight", 20), 1,
         "'Weight' image not found in '%s':(\n", 10, -1, -1},
        {"data cut short",
         image_unit(16, 2, 2, "Intensity", 10) + image_unit(16, 2, 2, "Weight", 20) + short_unit, 1,
         "premature end of file\n", 10, 20, -1},
        {"header cut before NAXIS",
         image_unit(16, 2, 2, "Intensity", 10) + image_unit(16, 2, 2, "Weight", 20) +
             cut_before_naxis,
         1, "read image with extname='', 1 x 1, 2 bytes per pixel\npremature end of file\n", 10, 20,
         -1},
        {"header cut before END",
         image_unit(16, 2, 2, "Intensity", 10) + image_unit(16, 2, 2, "Weight", 20) +
             cut_before_end,
         1, "read image with extname='Coverage', 2 x 2, 2 bytes per pixel\npremature end of file\n",
         10, 20, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string p = write("set.fits", c.units);
        fits_image_set set{};
        // Each case writes over set.fits.
        std::string err = stderr_of([&] { EXPECT_EQ(read_image_set(&set, p.c_str()), c.rc); });
        char tail[512];
        // The tails hold %s where the path goes.
        std::snprintf(tail, sizeof tail, c.err_tail, p.c_str());
        EXPECT_TRUE(err.ends_with(tail)) << err;
        // No case gets as far as a 17th header.
        EXPECT_EQ(err.find("reading header 16"), std::string::npos);
        EXPECT_EQ(set.intensity.data != nullptr, c.intensity >= 0);
        EXPECT_EQ(set.weight.data != nullptr, c.weight >= 0);
        EXPECT_EQ(set.coverage.data != nullptr, c.coverage >= 0);
        EXPECT_TRUE(c.intensity < 0 || holds_values(set.intensity, c.intensity));
        EXPECT_TRUE(c.weight < 0 || holds_values(set.weight, c.weight));
        EXPECT_TRUE(c.coverage < 0 || holds_values(set.coverage, c.coverage));
        free_set(set);
    }
}

// The next unit's header stands behind the whole data unit as the FITS
// standard sizes it, which may be more than the record's three axes count: a
// table's heap, the planes of a fourth axis. Each such part here holds a
// Coverage unit's bytes, which a reader that moved on by the record would
// take for the next unit. A tile-compressed image named as a member is an
// error of its own.
TEST_F(Fits, ImageSetPassesOverWholeDataUnits) {
    // The two units that make a complete set.
    const std::string set =
        image_unit(16, 2, 2, "Intensity", 10) + image_unit(16, 2, 2, "Weight", 20);
    // Coverage header block plus one padded data block.
    const std::string decoy = image_unit(16, 2, 2, "Coverage", 99); // two blocks
    // A binary table of one 8-byte row whose PCOUNT sizes the heap behind it.
    const auto table = [](long long pcount, const std::vector<std::string> &extra) {
        std::vector<std::string> cards = {
            "XTENSION= 'BINTABLE'",           "BITPIX  =                    8",
            "NAXIS   =                    2", "NAXIS1  =                    8",
            "NAXIS2  =                    1", "PCOUNT  = " + std::to_string(pcount),
            "GCOUNT  =                    1", "TFIELDS =                    1"};
        cards.insert(cards.end(), extra.begin(), extra.end());
        cards.push_back("END");
        return header(cards);
    };
    // 8 bytes of rows, then the heap up to the end of the block and the decoy.
    const long long heap = 2880 - 8 + static_cast<long long>(decoy.size());
    const std::string heap_unit = table(heap, {"TFORM1  = '1PJ(8)'", "EXTNAME = 'Spectra'"}) +
                                  std::string(2880, '\0') + decoy;
    // Planes of 2880 bytes: zeros, then the decoy's two blocks.
    const std::string cube =
        header({"XTENSION= 'IMAGE   '", "BITPIX  =                   16",
                "NAXIS   =                    4", "NAXIS1  =                 1440",
                "NAXIS2  =                    1", "NAXIS3  =                    1",
                "NAXIS4  =                    3", "EXTNAME = 'Cube'", "END"}) +
        std::string(2880, '\0') + decoy;
    // The same with its fourth axis card written NAXIS04, whose count is taken
    // as NAXIS4's.
    std::string cube04 = cube;
    // "NAXIS4  =" and "NAXIS04 =" are both 9 characters, so the card keeps its columns.
    cube04.replace(cube04.find("NAXIS4  ="), 9, "NAXIS04 =");
    // ZIMAGE = T marks the table as a tile-compressed image, and it is named Intensity.
    const std::string compressed = table(0, {"TFORM1  = '1PB(0)'", "ZIMAGE  =                    T",
                                             "EXTNAME = 'Intensity'"}) +
                                   std::string(2880, '\0');
    // A fourth header read at the end of the file: every unit was passed over properly.
    const std::string all_read = "reading header 3...\ndata_size = 0, data_size_padded = 0\n";
    struct {
        const char *what;
        std::string units;
        int rc;
        std::string err_tail;
        bool kept;
    } cases[] = {
        {"heap", set + heap_unit, 0, all_read, true},
        {"fourth axis", set + cube, 0, all_read, true},
        {"fourth axis written NAXIS04", set + cube04, 0, all_read, true},
        {"heap cut short", set + heap_unit.substr(0, heap_unit.size() - 2880), 1,
         "premature end of file\n", true},
        {"compressed member", compressed + image_unit(16, 2, 2, "Weight", 20), 1,
         "read_image_set(): unit 0, extname 'Intensity', is a tile-compressed image, which is "
         "not read (uncompress the file first)\n",
         false},
    };
    for (const auto &c : cases) {
        // Each case runs from a regular file and from a pipe, which cannot seek, so passing over
        // data must work by reading too.
        for (bool pipe : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (pipe ? ", pipe" : ", file"));
            std::unique_ptr<fifo_feed> feed;
            std::string p = write("set.fits", c.units);
            if (pipe) {
                feed = std::make_unique<fifo_feed>(path("set.pipe"), c.units);
                p = feed->path();
            }
            fits_image_set set{};
            std::string err = stderr_of([&] { EXPECT_EQ(read_image_set(&set, p.c_str()), c.rc); });
            EXPECT_TRUE(err.ends_with(c.err_tail)) << err;
            // The decoy is never read as a unit of its own.
            EXPECT_EQ(err.find("extname 'Coverage'"), std::string::npos) << err;
            EXPECT_EQ(c.kept, holds_values(set.intensity, 10));
            EXPECT_EQ(c.kept, holds_values(set.weight, 20));
            EXPECT_EQ(set.coverage.data, nullptr);
            free_set(set);
        }
    }
}

// good's Coverage is 7 x 3 yet good and good2 succeed, so only the kept Intensity and Weight
// dimensions must agree.
TEST_F(Fits, ImageSetsShareDimensions) {
    std::string good = write("good.fits", image_unit(16, 100, 50, "Intensity", 0) +
                                              image_unit(16, 100, 50, "Weight", 0) +
                                              image_unit(16, 7, 3, "Coverage", 0));
    std::string good2 = write("good2.fits", image_unit(16, 100, 50, "Intensity", 1) +
                                                image_unit(16, 100, 50, "Weight", 1));
    std::string tall = write("tall.fits", image_unit(16, 100, 50, "Intensity", 0) +
                                              image_unit(16, 100, 51, "Weight", 0));
    std::string bad = write("bad.fits", image_unit(16, 100, 50, "Intensity", 0));
    struct {
        std::vector<std::string> files;
        int rc;
        std::string err_tail;
        int width, height, n_pixels;
    } cases[] = {
        {{good, good2}, 0, "", 100, 50, 5000},
        {{tall}, 1, "image dimensions mismatched :(\n", 100, 50, 5000},
        {{good, bad}, 1, "error reading images for 1th file, '" + bad + "'\n", -7, -7, -7},
        {{}, 0, "", -7, -7, -7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err_tail);
        std::vector<const char *> paths;
        for (const auto &f : c.files)
            paths.push_back(f.c_str());
        // One spare set keeps data() non-null even with no files. All sets start zeroed, so
        // free_set on unused ones is harmless.
        std::vector<fits_image_set> sets(c.files.size() + 1);
        // -7 marks outputs the call never set: on a missing member or with no files they stay -7,
        // while a mismatch still sets them from the first image.
        int width = -7, height = -7, n_pixels = -7;
        stderr_capture capture;
        EXPECT_EQ(read_image_sets(sets.data(), paths.data(), static_cast<int>(paths.size()), &width,
                                  &height, &n_pixels),
                  c.rc);
        std::string err = capture.text();
        EXPECT_TRUE(err.ends_with(c.err_tail)) << err;
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(n_pixels, c.n_pixels);
        // Frees what each set holds, after any outcome.
        for (auto &s : sets)
            free_set(s);
    }
}

} // namespace
