// Tests of the typed FITS additions: the scaling that the _ex readers
// report, and dump_fits_typed / dump_fits_image_u, whose files read back
// with the same values and pass fitsverify.
#include "imageio/fits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "imageio/message.h"
#include "support/capture.hpp"
#include "support/files.hpp"
#include "support/images.hpp"

namespace {

using support::read_file;
using support::temp_dir;

// The value of a header card, or "" when the header has no such keyword.
std::string card_value(const std::string &file, const std::string &keyword) {
    // Only the first 2880-byte block is scanned, as 36 cards of 80 bytes, so a keyword after END
    // or in a later block is never found.
    for (std::size_t at = 0; at + 80 <= 2880; at += 80) {
        std::string card = file.substr(at, 80);
        // The keyword is columns 1 to 8 with its trailing blanks cut, so "END     " compares equal
        // to "END".
        std::string key = card.substr(0, 8);
        key.erase(key.find_last_not_of(' ') + 1);
        if (key == keyword) {
            // The value starts at column 11, after the "= " indicator, and is trimmed at both
            // ends; quotes are kept, so "BITPIX  =                   16" gives "16".
            std::string v = card.substr(10);
            v.erase(0, v.find_first_not_of(' '));
            v.erase(v.find_last_not_of(' ') + 1);
            return v;
        }
        if (key == "END") break;
    }
    return "";
}

// With -q -e, fitsverify prints only a summary; the file passes only when the exit status is 0 and
// that summary contains "OK". Otherwise the output is recorded as a nonfatal failure. The path is
// single-quoted for the shell.
bool fitsverify_passes(const std::string &path) {
    std::string out;
    const int status = support::run("fitsverify -q -e '" + path + "' 2>&1", &out);
    if (status != 0 || out.find("OK") == std::string::npos) {
        ADD_FAILURE() << out;
        return false;
    }
    return true;
}

// Writes values of T with dump_fits_typed, checks the header, reads them
// back with read_fits_image_ex, and returns them after applying the scaling.
template <class T>
void round_trip(int type, int bitpix, const char *bzero, const std::vector<T> &values, int naxis,
                int w, int h, int d) {
    // Despite the comment above, nothing is returned: each value is checked here, and a failed
    // ASSERT returns from round_trip only, so the calling test goes on to its next type.
    temp_dir dir;
    const std::string path = dir.file("typed.fits");
    ASSERT_EQ(dump_fits_typed(path.c_str(), values.data(), type, naxis, w, h, d), 0);
    const std::string file = read_file(path);
    // Header and data are each padded to whole 2880-byte blocks.
    ASSERT_EQ(file.size() % 2880, 0u);
    EXPECT_EQ(card_value(file, "BITPIX"), std::to_string(bitpix));
    EXPECT_EQ(card_value(file, "NAXIS"), std::to_string(naxis));
    // The NAXIS3 card is expected only in 3-D files; in 2-D, d must leave no trace.
    EXPECT_EQ(card_value(file, "NAXIS3"), naxis == 3 ? std::to_string(d) : "");
    EXPECT_EQ(card_value(file, "BZERO"), bzero ? bzero : "");
    // BSCALE is written, as "1", only together with a BZERO offset.
    EXPECT_EQ(card_value(file, "BSCALE"), bzero ? "1" : "");

    fits_image img{};
    fits_scaling sc;
    ASSERT_EQ(read_fits_image_ex(&img, &sc, path.c_str()), 0);
    EXPECT_EQ(sc.bitpix, bitpix);
    // No type is written with a scale other than 1, so only bzero matters when values are rebuilt.
    EXPECT_EQ(sc.bscale, 1.0);
    ASSERT_EQ(img.n_values, static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) {
        // value = bzero + stored, computed exactly in integers or as stored.
        T got;
        if constexpr (std::is_floating_point_v<T>) {
            // Floats are taken as the reader left them, with no offset.
            std::memcpy(&got, static_cast<char *>(img.data) + i * sizeof(T), sizeof(T));
        } else {
            // BITPIX 8 stores unsigned bytes, the wider integers signed ones.
            using S = std::conditional_t<sizeof(T) == 1, std::uint8_t, std::make_signed_t<T>>;
            S stored;
            std::memcpy(&stored, static_cast<char *>(img.data) + i * sizeof(T), sizeof(T));
            // The sum is done in long double so the offsets stay exact, e.g. uint16 65535 is
            // stored as 32767 and 32767 + 32768 gives 65535, and uint32 0 is stored as -2147483648
            // and comes back as 0.
            got = static_cast<T>(static_cast<long double>(stored) + sc.bzero);
        }
        EXPECT_EQ(got, values[i]) << "value " << i;
    }
    std::free(img.data);
}

} // namespace

TEST(FitsTyped, EveryTypeRoundTripsWithItsCards) {
    // Each case covers both ends of the type's range. The last three numbers are width, height and
    // depth, and their product equals the number of values.
    round_trip<uint8_t>(FITS_TYPE_UINT8, 8, nullptr, {0, 1, 127, 128, 255, 7}, 2, 3, 2, 1);
    round_trip<uint16_t>(FITS_TYPE_UINT16, 16, "32768", {0, 1, 32767, 32768, 65535, 40000}, 2, 2, 3,
                         1);
    // 3-D, 1 x 2 x 3 = 6 values.
    round_trip<int16_t>(FITS_TYPE_INT16, 16, nullptr, {-32768, -1, 0, 1, 32767, 5}, 3, 1, 2, 3);
    round_trip<int32_t>(
        FITS_TYPE_INT32, 32, nullptr,
        {std::numeric_limits<int32_t>::min(), -1, 0, 1, std::numeric_limits<int32_t>::max(), 70000},
        2, 6, 1, 1);
    round_trip<uint32_t>(FITS_TYPE_UINT32, 32, "2147483648",
                         {0, 1, 2147483647u, 2147483648u, 4294967295u, 12345}, 2, 3, 2, 1);
    // 1 << 40 and -(1 << 62) are exact in a double, so the long double sum returns them unchanged.
    round_trip<int64_t>(FITS_TYPE_INT64, 64, nullptr, {-5, 0, 1LL << 40, -(1LL << 62)}, 2, 2, 2, 1);
    round_trip<float>(FITS_TYPE_FLOAT32, -32, nullptr, {0.0f, -1.5f, 3.25e10f, 1e-30f}, 2, 2, 2, 1);
    // 3-D with one sample per plane: 1 x 1 x 4.
    round_trip<double>(FITS_TYPE_FLOAT64, -64, nullptr, {0.0, -1.5, 1e300, 0.1}, 3, 1, 1, 4);
}

// Data units over several of the 256 KiB pieces in which header and data
// go out, for the narrowest and the widest values.
TEST(FitsTyped, DataOverSeveralPieces) {
    // 701 x 503 = 352603 bytes, more than one 256 KiB piece (262144 bytes).
    std::vector<uint8_t> bytes(701 * 503);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 701);
    round_trip<uint8_t>(FITS_TYPE_UINT8, 8, nullptr, bytes, 2, 701, 503, 1);
    // 3 x 211 x 307 = 194331 doubles, 1554648 bytes, which is about six pieces. Each value i * 0.5
    // - 1e5 is exact in a double.
    std::vector<double> doubles(3 * 211 * 307);
    for (std::size_t i = 0; i < doubles.size(); ++i)
        doubles[i] = static_cast<double>(i) * 0.5 - 1e5;
    round_trip<double>(FITS_TYPE_FLOAT64, -64, nullptr, doubles, 3, 211, 307, 3);
}

TEST(FitsTyped, SignedBytesStoreWithBzeroMinus128) {
    // int8 values land as value + 128 under BZERO -128 (BITPIX 8 is unsigned).
    temp_dir dir;
    const std::string path = dir.file("i8.fits");
    const int8_t v[4] = {-128, -1, 0, 127};
    // Depth 0 is accepted for a 2-D image.
    ASSERT_EQ(dump_fits_typed(path.c_str(), v, FITS_TYPE_INT8, 2, 2, 2, 0), 0);
    const std::string file = read_file(path);
    EXPECT_EQ(card_value(file, "BZERO"), "-128");
    // The header fills one block, so the data starts at byte 2880: -128 becomes 0x00, -1 becomes
    // 0x7f, 0 becomes 0x80 and 127 becomes 0xff.
    EXPECT_EQ(file.substr(2880, 4), std::string("\x00\x7f\x80\xff", 4));
}

// fitsverify (cfitsio) accepts the file of every type, 2-D and 3-D.
TEST(FitsTypedInterop, FitsverifyAcceptsEveryType) {
    temp_dir dir;
    // 480 bytes hold 5 x 4 x 3 = 60 samples of the widest type, 8 bytes each.
    const std::vector<unsigned char> bytes(8 * 5 * 4 * 3, 0x5a);
    // The loop relies on the type constants running without gaps from FITS_TYPE_UINT8 to
    // FITS_TYPE_FLOAT64.
    for (int type = FITS_TYPE_UINT8; type <= FITS_TYPE_FLOAT64; ++type) {
        for (int naxis : {2, 3}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " in " << naxis << "-D");
            // The 3-D file reuses the 2-D name and overwrites it after the 2-D file has been
            // verified.
            std::string name = std::to_string(type);
            name += ".fits";
            const std::string path = dir.file(name);
            ASSERT_EQ(dump_fits_typed(path.c_str(), bytes.data(), type, naxis, 5, 4, 3), 0);
            // The result is ignored because a failure has already been recorded inside.
            fitsverify_passes(path);
        }
    }
}

TEST(FitsTyped, UnsignedDumpMatchesTypedWriter) {
    temp_dir dir;
    const uint16_t v[6] = {0, 1, 32767, 32768, 65535, 4096};
    const std::string u = dir.file("u.fits"), t = dir.file("t.fits");
    ASSERT_EQ(dump_fits_image_u(u.c_str(), v, 3, 2), 0);
    // Depth 99 must be ignored in 2-D, since the two files are required to be byte-identical.
    ASSERT_EQ(dump_fits_typed(t.c_str(), v, FITS_TYPE_UINT16, 2, 3, 2, 99), 0);
    EXPECT_EQ(read_file(u), read_file(t));
    // 0 is stored as -32768 (0x8000), 65535 as 32767 (0x7fff), big-endian.
    EXPECT_EQ(read_file(u).substr(2880, 12),
              std::string("\x80\x00\x80\x01\xff\xff\x00\x00\x7f\xff\x90\x00", 12));
}

TEST(FitsTyped, RefusedArgumentsSayWhyAndTouchNothing) {
    temp_dir dir;
    const std::string path = dir.file("never.fits");
    std::vector<std::string> got;
    // A lambda with no capture converts to a plain function pointer. The int argument is not used.
    auto keep = [](void *c, const char *text, int) {
        static_cast<std::vector<std::string> *>(c)->push_back(text);
    };
    // The previous handler is kept and restored before the comparison.
    imageio_message_handler before = imageio_set_message_handler({keep, &got});
    const uint16_t v[1] = {0};
    EXPECT_EQ(dump_fits_typed(path.c_str(), v, 42, 2, 1, 1, 1), -1);
    // NAXIS 4 is refused, yet its message shows the sizes and not the axis count.
    EXPECT_EQ(dump_fits_typed(path.c_str(), v, FITS_TYPE_UINT16, 4, 1, 1, 1), -1);
    EXPECT_EQ(dump_fits_typed(path.c_str(), v, FITS_TYPE_UINT16, 3, 1, -1, 1), -1);
    // A null data pointer is also reported as an invalid image size.
    EXPECT_EQ(dump_fits_typed(path.c_str(), nullptr, FITS_TYPE_UINT16, 2, 1, 1, 1), -1);
    EXPECT_EQ(dump_fits_image_u(path.c_str(), v, -2, 1), -1);
    // A failed open yields two messages: the fopen error text first, then the writer's own line.
    EXPECT_EQ(dump_fits_typed("/nonexistent-dir/x.fits", v, FITS_TYPE_UINT16, 2, 1, 1, 1), -1);
    imageio_set_message_handler(before);
    const std::vector<std::string> want = {
        "dump_fits_typed(): unknown sample type 42\n",
        "dump_fits_typed(): invalid image size 1 x 1 x 1\n",
        "dump_fits_typed(): invalid image size 1 x -1 x 1\n",
        "dump_fits_typed(): invalid image size 1 x 1 x 1\n",
        "dump_fits_image_u(): invalid image size -2 x 1 x 1\n",
        "fopen(): " + std::string(std::strerror(ENOENT)) + "\n",
        "dump_fits_typed(): unable to open /nonexistent-dir/x.fits\n",
    };
    EXPECT_EQ(got, want);
    // No refused call created a file at the path.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(FitsTyped, ReadersReportScalingOfEachUnit) {
    temp_dir dir;
    // A hand-made header with BZERO, BSCALE and a negative BITPIX.
    auto card = [](std::string s) {
        // Each card is padded to 80 bytes. "END" becomes "END" followed by 77 blanks.
        s.resize(80, ' ');
        return s;
    };
    std::string header =
        card("SIMPLE  =                    T") + card("BITPIX  =                  -32") +
        card("NAXIS   =                    2") + card("NAXIS1  =                    1") +
        card("NAXIS2  =                    1") + card("BZERO   =                  2.5") +
        card("BSCALE  =               0.5E-1") + card("BLANK   =         -99999999999") +
        card("END");
    // The header is padded with blanks to one full block. The all-zero data block holds the single
    // 4-byte sample.
    header.append(2880 - header.size(), ' ');
    const std::string path = dir.file("scaled.fits");
    support::write_file(path, header + std::string(2880, '\0'));
    fits_image img{};
    fits_scaling sc{};
    support::stderr_capture capture_ex;
    ASSERT_EQ(read_fits_image_ex(&img, &sc, path.c_str()), 0);
    const std::string lines_ex = capture_ex.text();
    std::free(img.data);
    EXPECT_EQ(sc.bitpix, -32);
    EXPECT_EQ(sc.bzero, 2.5);
    // "0.5E-1" must parse to the same double as the literal 0.05 for this exact comparison.
    EXPECT_EQ(sc.bscale, 0.05);
    EXPECT_EQ(sc.has_blank, 1);
    // The BLANK value is beyond 32 bits, so it has to be kept in 64 bits.
    EXPECT_EQ(sc.blank, -99999999999LL);

    // The plain reader prints the same lines.
    fits_image plain{};
    support::stderr_capture capture_plain;
    ASSERT_EQ(read_fits_image(&plain, path.c_str()), 0);
    // Both readers must print identical progress lines for the same file.
    EXPECT_EQ(capture_plain.text(), lines_ex);
    std::free(plain.data);

    // Image sets: one scaling per kept unit, defaults for one not found.
    const std::string set_path = dir.file("set.fits");
    const uint16_t a[2] = {1, 2};
    ASSERT_EQ(dump_fits_image_u(set_path.c_str(), a, 2, 1), 0);
    std::string unit = read_file(set_path);
    // The one-unit file serves as a template. The second card, BITPIX, is rewritten with its value
    // right-aligned to column 30. END and the 80 blank bytes after it are replaced by EXTNAME and
    // END, so the header keeps its length.
    auto named = [&](const std::string &name, const std::string &bitpix) {
        std::string u = unit;
        u.replace(80, 80, card("BITPIX  = " + std::string(20 - bitpix.size(), ' ') + bitpix));
        const std::size_t end = u.find("END     ");
        u.replace(end, 160, card("EXTNAME = '" + name + "'") + card("END"));
        return u;
    };
    support::write_file(set_path, named("Weight", "16") + named("Intensity", "16"));
    fits_image_set set{};
    // Three slots are given, one per unit the set can hold. Slots 0 and 1 take the two units of
    // this file. Slot 2 keeps the defaults: BITPIX 0, BZERO 0, BSCALE 1.
    fits_scaling scs[3];
    support::stderr_capture capture_set;
    ASSERT_EQ(read_image_set_ex(&set, scs, set_path.c_str()), 0);
    // The set reader's output is captured only to keep it off the console.
    capture_set.text();
    EXPECT_EQ(scs[0].bitpix, 16);
    EXPECT_EQ(scs[0].bzero, 32768.0);
    EXPECT_EQ(scs[1].bzero, 32768.0);
    EXPECT_EQ(scs[2].bitpix, 0);
    EXPECT_EQ(scs[2].bzero, 0.0);
    EXPECT_EQ(scs[2].bscale, 1.0);
    EXPECT_EQ(scs[0].has_blank, 0);
    std::free(set.intensity.data);
    std::free(set.weight.data);
    std::free(set.coverage.data);
}
