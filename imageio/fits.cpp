// fits.cpp: FITS headers, single images and image sets.
//
// The file layout is that of the FITS standard: blocks of 2880 bytes, each of
// 36 cards of 80 characters, data values big-endian. Files are opened, read
// and written through the host's checked I/O calls (imageio/checkio.h); the
// two dumps use stdio streams. Progress lines and messages go to stderr.
#include "imageio/fits.h"
#include "imageio/checkio.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "ascii.hpp"
#include "byteorder.hpp"
#include "fits_cards.hpp"
#include "fixed.hpp"
#include "handles.hpp"
#include "message.hpp"
#include "output.hpp"
#include "sizes.hpp"

namespace {

using astrokit::file_ptr;
using astrokit::malloc_ptr;
using astrokit::unique_fd;

constexpr int fits_block = 2880; // bytes per header or data block
constexpr int fits_card = 80;    // bytes per card
constexpr int fits_keyword = 8;  // columns 1 to 8 hold the keyword
constexpr int fits_value = 10;   // the value field starts in column 11
constexpr int max_units = 16;    // units of one file that an image set reader looks at

// Header blocks read before a header without an END card is given up. Real
// headers take a few blocks, and the longest ones (years of HISTORY cards)
// some hundreds; 10000 blocks are 360000 cards, 28.8 MB. Without a limit a
// header read from /dev/zero or an endless pipe of blank cards never ends.
constexpr int max_header_blocks = 10000;

// The longest value text is columns 11 to 80; a string's content is shorter.
constexpr int value_room = fits_card - fits_value + 1;

// A character that may stand in a keyword or end a card's text.
constexpr bool is_visible(unsigned char c) {
    return c >= 33 && c <= 127;
}

using astrokit::ascii::is_c_space;
using astrokit::ascii::is_digit;
using astrokit::ascii::is_hex_digit;

// One card taken apart: its keyword, its value text (up to the comment, without
// trailing blanks) and, for a quoted value, the string content.
struct card_fields {
    char keyword[fits_keyword + 1];
    char value[value_room];
    char string[value_room];
};

// Takes one 80-byte card apart. Returns true when the card is the END card.
bool split_card(const char *card, card_fields &f) {
    // Keyword: up to 8 visible characters from column 1.
    int k = 0;
    while (k < fits_keyword && is_visible(static_cast<unsigned char>(card[k]))) {
        f.keyword[k] = card[k];
        ++k;
    }
    f.keyword[k] = '\0';
    f.value[0] = '\0';
    f.string[0] = '\0';
    if (std::strcmp(f.keyword, "END") == 0) return true;

    // End of the card's text: behind the last visible character of columns 9 to 80.
    int text_end = fits_keyword;
    for (int i = fits_card - 1; i >= fits_keyword; --i) {
        if (is_visible(static_cast<unsigned char>(card[i]))) {
            text_end = i + 1;
            break;
        }
    }

    // Only a value card has a value; commentary keeps both texts empty.
    bool value_card = k > 0 && card[8] == '=' && card[9] == ' ' && text_end > fits_value &&
                      std::strcmp(f.keyword, "COMMENT") != 0 &&
                      std::strcmp(f.keyword, "HISTORY") != 0;
    if (!value_card) return false;

    // The value begins at the first character other than a blank.
    int start = fits_value;
    while (card[start] == ' ')
        ++start;

    // A quoted string ends at a quote that is not doubled; a doubled quote
    // stands for one quote. The comment search starts at the closing quote.
    int search = start;
    if (card[start] == '\'') {
        int n = 0;
        int j = start + 1;
        bool closed = false;
        while (j < text_end) {
            if (card[j] == '\'') {
                if (j + 1 < fits_card && card[j + 1] == '\'') {
                    f.string[n++] = '\'';
                    j += 2;
                    continue;
                }
                closed = true;
                break;
            }
            f.string[n++] = card[j++];
        }
        while (n > 0 && f.string[n - 1] == ' ')
            --n;
        f.string[n] = '\0';
        search = closed ? j : -1; // an unclosed string has no comment
    }

    // The value text runs up to the comment's slash or the end of the text.
    int stop = text_end;
    if (search >= 0) {
        for (int i = search; i < text_end; ++i) {
            if (card[i] == '/') {
                stop = i;
                break;
            }
        }
    }
    while (stop > start && card[stop - 1] == ' ')
        --stop;
    int len = stop - start;
    std::memcpy(f.value, card + start, static_cast<std::size_t>(len));
    f.value[len] = '\0';
    return false;
}

// atoi of the value text: white space, a sign, digits; 0 without digits. Values
// beyond the 32-bit range are held at its ends instead of overflowing.
std::int32_t text_to_int(const char *s) {
    while (is_c_space(*s))
        ++s;
    bool negative = *s == '-';
    if (*s == '+' || *s == '-') ++s;
    std::int64_t v = 0;
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; is_digit(*s); ++s)
        v = std::min(v * 10 + (*s - '0'), limit);
    if (negative) v = -v;
    v = std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(v);
}

// For a number too large or too small for a double: true when its magnitude
// is too large (the result is then infinite, else zero, as strtod gives).
bool beyond_max(const char *first, const char *last, bool hex) {
    // Digits in front of the radix point from the first nonzero one count up,
    // zeros behind it up to the first nonzero digit count down.
    long scale = 0;
    bool point = false, nonzero = false;
    const char *p = first;
    for (; p < last; ++p) {
        if (*p == '.') {
            point = true;
            continue;
        }
        if (!(hex ? is_hex_digit(*p) : is_digit(*p))) break;
        if (*p != '0') nonzero = true;
        if (!point && nonzero) ++scale;
        if (point && !nonzero) --scale;
    }
    // The exponent, held within a range that cannot overflow.
    long exponent = 0;
    if (p < last && (*p == 'e' || *p == 'E' || *p == 'p' || *p == 'P')) {
        ++p;
        bool negative = p < last && *p == '-';
        if (p < last && (*p == '+' || *p == '-')) ++p;
        for (; p < last && is_digit(*p); ++p)
            exponent = std::min(exponent * 10 + (*p - '0'), 1L << 20);
        if (negative) exponent = -exponent;
    }
    // Hexadecimal digits count 4 bits each against a binary exponent.
    return exponent + (hex ? 4 * scale : scale) > 0;
}

// strtod of the value text with '.' as the radix character whatever the
// locale: white space, a sign, then a decimal or hexadecimal number, an
// infinity or a NaN. Returns false when no character could be converted.
//
// std::from_chars does the conversion (locale-free and exact); the lines
// around it supply what strtod accepts and from_chars does not: leading white
// space, a '+' sign, the "0x" prefix, and a value beyond the range of a
// double, where from_chars reports an error and leaves the result untouched
// but strtod gives infinity or zero (beyond_max tells which). strtod itself is
// not an option: it reads the radix character of the host's locale.
bool text_to_real(const char *s, double *out) {
    *out = 0.0;
    while (is_c_space(*s))
        ++s;
    bool negative = *s == '-';
    if (*s == '+' || *s == '-') ++s;
    if (*s == '+' || *s == '-') return false;
    const char *last = s + std::strlen(s);
    bool hex = s[0] == '0' && (s[1] == 'x' || s[1] == 'X') &&
               (is_hex_digit(s[2]) || (s[2] == '.' && is_hex_digit(s[3])));
    const char *first = hex ? s + 2 : s;
    double v = 0.0;
    auto [ptr, ec] =
        std::from_chars(first, last, v, hex ? std::chars_format::hex : std::chars_format::general);
    if (ptr == first) return false;
    if (ec == std::errc::result_out_of_range) v = beyond_max(first, ptr, hex) ? HUGE_VAL : 0.0;
    *out = negative ? -v : v;
    return true;
}

// The progress line of a real keyword: the value as printf's "%lf", with '.'
// as the radix character whatever the locale.
void print_real(const char *name, double v) {
    astrokit::msg_printf("set %s = %s\n", name, astrokit::to_fixed(v, 6).text);
}

// A count of the FITS standard's size cards (NAXISn, PCOUNT, GCOUNT): white
// space, an optional '+', digits, held at 2^62; -1 for anything else.
std::int64_t count_value(const char *s) {
    while (is_c_space(*s))
        ++s;
    if (*s == '+') ++s;
    if (!is_digit(*s)) return -1;
    constexpr std::int64_t limit = std::int64_t{1} << 62;
    std::int64_t v = 0;
    for (; is_digit(*s); ++s)
        v = v > limit / 10 ? limit : std::min<std::int64_t>(v * 10 + (*s - '0'), limit);
    return v;
}

// What a unit's header says beyond its record about the unit's extent and
// kind. The FITS standard sizes a data unit from all of its axes, PCOUNT and
// GCOUNT, where the record counts the first three axes only: the rest (a
// table's heap, the planes of a fourth axis, a random-groups array) lies
// between the data that the record counts and the next header. Taken from
// value cards, without progress lines.
struct unit_layout {
    bool binary_table = false;  // XTENSION = 'BINTABLE'
    bool compressed = false;    // ZIMAGE = T: a tile-compressed image in such a table
    bool random_groups = false; // GROUPS = T: NAXIS1 is 0 and not counted
    std::int64_t pcount = 0;
    std::int64_t gcount = 1;
    std::int64_t axes[999]; // NAXIS1 to NAXIS999; -1 until given
    // Whether the last card of NAXIS and of NAXIS1 to NAXIS3 gave a whole
    // count (white space, an optional '+', digits and nothing else), which
    // is what the record's field then holds. The header reader takes "1.5E1"
    // as 1, "0x0F" as 0 and a commentary card as 0, and so would size the
    // array from a number that the header does not give.
    bool naxis_seen = false;  // a card with the keyword NAXIS
    bool naxis_whole = false; // ... and the last one gave a whole count
    bool axis_whole[3] = {false, false, false};
    // BZERO and BSCALE: whether the last card was a value card whose value
    // is not wholly a real number (the reader takes "32768abc" as 32768 and
    // "'32768'" as no card at all).
    bool scaling_refused[2] = {false, false};
    unit_layout() { std::fill(std::begin(axes), std::end(axes), -1); }
};

// True for a value text that is a whole count: white space, an optional '+',
// digits, and nothing behind them.
bool whole_count(const char *s) {
    while (is_c_space(*s))
        ++s;
    if (*s == '+') ++s;
    if (!is_digit(*s)) return false;
    while (is_digit(*s))
        ++s;
    return *s == '\0';
}

// taken: whether take_card read a scaling card's value whole.
void take_layout_card(const card_fields &f, unit_layout *u, bool taken) {
    if (std::strcmp(f.keyword, "BZERO") == 0 || std::strcmp(f.keyword, "BSCALE") == 0)
        u->scaling_refused[f.keyword[1] == 'Z' ? 0 : 1] = f.value[0] != '\0' && !taken;
    // The axes that the record takes: a commentary card sets them too (to 0).
    if (std::strcmp(f.keyword, "NAXIS") == 0) {
        u->naxis_seen = true;
        u->naxis_whole = whole_count(f.value);
    } else if (std::strncmp(f.keyword, "NAXIS", 5) == 0 && f.keyword[5] >= '1' &&
               f.keyword[5] <= '3' && f.keyword[6] == '\0') {
        u->axis_whole[f.keyword[5] - '1'] = whole_count(f.value);
    }
    if (f.value[0] == '\0') return; // commentary
    if (std::strcmp(f.keyword, "XTENSION") == 0) {
        u->binary_table = std::strcmp(f.string, "BINTABLE") == 0;
    } else if (std::strcmp(f.keyword, "ZIMAGE") == 0) {
        u->compressed = f.value[0] == 'T';
    } else if (std::strcmp(f.keyword, "GROUPS") == 0) {
        u->random_groups = f.value[0] == 'T';
    } else if (std::strcmp(f.keyword, "PCOUNT") == 0) {
        u->pcount = count_value(f.value);
    } else if (std::strcmp(f.keyword, "GCOUNT") == 0) {
        u->gcount = count_value(f.value);
    } else if (std::strncmp(f.keyword, "NAXIS", 5) == 0 && is_digit(f.keyword[5])) {
        int n = 0;
        const char *p = f.keyword + 5;
        for (; is_digit(*p); ++p)
            n = n * 10 + (*p - '0');
        if (*p == '\0' && n >= 1 && n <= 999) u->axes[n - 1] = count_value(f.value);
    }
}

// The unit's first size card that gives no whole count (NAXIS, when the
// header has a NAXIS card, then NAXIS1 .. NAXISn for NAXIS from 1 to 3), else
// its first refused scaling card (see fits_cards.hpp); unit -1 for none. A
// negative count is left to the size check, which reports it.
astrokit::refused_card first_refused_card(const fits_image &image, const unit_layout &u, int unit) {
    static constexpr const char *axis_names[3] = {"NAXIS1", "NAXIS2", "NAXIS3"};
    if (u.naxis_seen && !u.naxis_whole && image.naxis >= 0) return {unit, "NAXIS", "count"};
    if (image.naxis >= 1 && image.naxis <= 3) {
        const std::int32_t taken[3] = {image.naxis1, image.naxis2, image.naxis3};
        for (int i = 0; i < image.naxis; ++i)
            if (!u.axis_whole[i] && taken[i] >= 0) return {unit, axis_names[i], "count"};
    }
    if (u.scaling_refused[0]) return {unit, "BZERO", "number"};
    if (u.scaling_refused[1]) return {unit, "BSCALE", "number"};
    return {};
}

// Bytes of the unit's data unit in whole blocks as the FITS standard counts
// them: |BITPIX| / 8 x GCOUNT x (PCOUNT + NAXIS1 x ... x NAXISn), NAXIS1 left
// out of a random-groups array. -1 when the header's counts do not give one
// (an axis without its card, a count that is not a number, a size beyond
// 2^61 bytes).
std::int64_t standard_extent(const fits_image &image, const unit_layout &u) {
    if (image.naxis <= 0) return 0;
    if (image.naxis > 999 || u.pcount < 0 || u.gcount < 0) return -1;
    constexpr std::int64_t max = std::int64_t{1} << 61;
    std::int64_t n = 1;
    for (int i = u.random_groups && u.axes[0] == 0 ? 1 : 0; i < image.naxis; ++i) {
        const std::int64_t a = u.axes[i];
        if (a < 0 || (a != 0 && n > max / a)) return -1;
        n *= a;
    }
    if (n > max - u.pcount) return -1;
    n += u.pcount;
    if (u.gcount != 0 && n > max / u.gcount) return -1;
    n *= u.gcount;
    if (image.bytes_per_value != 0 && n > max / image.bytes_per_value) return -1;
    n *= image.bytes_per_value;
    return (n + fits_block - 1) / fits_block * fits_block;
}

// BZERO and BSCALE as the FITS standard writes reals, whose exponent letter
// may be D as well as E: 3.2768D4 is 32768, as astropy and cfitsio read it.
// Otherwise as text_to_real. (The reference values keep the plain conversion,
// which stops at the D.) whole: whether the value is a real number and
// nothing more (white space, an optional sign, a decimal real: digits or a
// point first, so that neither INF nor NAN is one, as in the FITS standard).
bool scale_to_real(const char *value, double *out, bool *whole) {
    char text[value_room];
    std::strcpy(text, value);
    if (std::strpbrk(text, "xX") == nullptr) { // in a hexadecimal number D is a digit
        for (char *p = text + 1; *p; ++p) {
            if ((*p == 'D' || *p == 'd') && (is_digit(p[-1]) || p[-1] == '.')) {
                *p = 'E';
                break;
            }
        }
    }
    const char *first = text;
    while (is_c_space(*first))
        ++first;
    if (*first == '+' || *first == '-') ++first;
    const char *last = first + std::strlen(first);
    double ignored;
    const auto [ptr, ec] = std::from_chars(first, last, ignored, std::chars_format::general);
    *whole = (is_digit(*first) || *first == '.') && ptr != first && ptr == last;
    return text_to_real(text, out);
}

// Sets the field that a card's keyword names, if any, with its progress line;
// with a scaling record also BITPIX's sign, BZERO, BSCALE and BLANK (no line).
// False when BZERO or BSCALE is given with a scaling record and its value is
// not wholly a real number (the record then holds what was read of it, or
// the default).
bool take_card(const card_fields &f, fits_image *image, fits_scaling *scaling) {
    struct int_key {
        const char *keyword;
        std::int32_t fits_image::*field;
        const char *name;
    };
    static constexpr int_key int_keys[] = {
        {"NAXIS", &fits_image::naxis, "naxis"},
        {"NAXIS1", &fits_image::naxis1, "naxis1"},
        {"NAXIS2", &fits_image::naxis2, "naxis2"},
        {"NAXIS3", &fits_image::naxis3, "naxis3"},
    };
    struct real_key {
        const char *keyword;
        double fits_image::*field;
        const char *name;
    };
    static constexpr real_key real_keys[] = {
        {"CRPIX1", &fits_image::crpix1, "crpix1"}, {"CRPIX2", &fits_image::crpix2, "crpix2"},
        {"CRVAL1", &fits_image::crval1, "crval1"}, {"CRVAL2", &fits_image::crval2, "crval2"},
        {"CDELT1", &fits_image::cdelt1, "cdelt1"}, {"CDELT2", &fits_image::cdelt2, "cdelt2"},
    };

    if (std::strcmp(f.keyword, "BITPIX") == 0) {
        // Bytes per value: |BITPIX| / 8, rounded down.
        std::int64_t bitpix = text_to_int(f.value);
        image->bytes_per_value = static_cast<std::int32_t>((bitpix < 0 ? -bitpix : bitpix) / 8);
        astrokit::msg_printf("set bytes_per_value = %d\n", image->bytes_per_value);
        if (scaling) scaling->bitpix = static_cast<std::int32_t>(bitpix);
        return true;
    }
    if (scaling &&
        (std::strcmp(f.keyword, "BZERO") == 0 || std::strcmp(f.keyword, "BSCALE") == 0)) {
        double v;
        bool whole = false;
        if (!scale_to_real(f.value, &v, &whole)) {
            astrokit::msg_printf("invalid or non-existent value for '%s' keyword\n", f.keyword);
            return false; // the default stays
        }
        (f.keyword[1] == 'Z' ? scaling->bzero : scaling->bscale) = v;
        return whole;
    }
    if (scaling && std::strcmp(f.keyword, "BLANK") == 0) {
        // A 64-bit integer: blanks, an optional sign, digits, blanks.
        const char *p = f.value;
        while (*p == ' ')
            ++p;
        if (*p == '+') ++p;
        const char *end = p + std::strlen(p);
        std::int64_t v = 0;
        auto [ptr, ec] = std::from_chars(p, end, v);
        if (ec != std::errc{} || ptr == p || (ptr != end && *ptr != ' ')) {
            astrokit::msg_printf("invalid or non-existent value for '%s' keyword\n", f.keyword);
            return true;
        }
        scaling->has_blank = 1;
        scaling->blank = v;
        return true;
    }
    if (std::strcmp(f.keyword, "EXTNAME") == 0) {
        std::strcpy(image->extname, f.string);
        astrokit::msg_printf("set extname = %s\n", image->extname);
        return true;
    }
    for (const auto &key : int_keys) {
        if (std::strcmp(f.keyword, key.keyword) == 0) {
            image->*key.field = text_to_int(f.value);
            astrokit::msg_printf("set %s = %d\n", key.name, image->*key.field);
            return true;
        }
    }
    for (const auto &key : real_keys) {
        if (std::strcmp(f.keyword, key.keyword) == 0) {
            double v;
            if (!text_to_real(f.value, &v))
                astrokit::msg_printf("invalid or non-existent value for '%s' keyword\n", f.keyword);
            image->*key.field = v;
            print_real(key.name, v);
            return true;
        }
    }
    return true;
}

// Works out the value count and the data sizes from the axes. A size that is
// negative or does not fit 32 bits is reported and marked with -1, so that no
// reader sizes or fills a buffer from it.
void finish_sizes(fits_image *image) {
    std::int32_t n_values = 0;
    bool count_ok = astrokit::mul_fits_i32(image->naxis1, image->naxis2, image->naxis3, &n_values);
    image->n_values = count_ok ? n_values : -1;
    if (image->naxis == 0) {
        image->data_size = 0;
        image->data_size_padded = 0;
        return;
    }
    std::int32_t data_size = 0;
    if (count_ok && astrokit::mul_fits_i32(n_values, image->bytes_per_value, 1, &data_size) &&
        data_size <= std::numeric_limits<std::int32_t>::max() - (fits_block - 1)) {
        image->data_size = data_size;
        image->data_size_padded = (data_size + fits_block - 1) / fits_block * fits_block;
        return;
    }
    astrokit::msg_printf("read_fitsheader(): invalid data size, %d x %d x %d values of %d bytes\n",
                         image->naxis1, image->naxis2, image->naxis3, image->bytes_per_value);
    image->data_size = -1;
    image->data_size_padded = -1;
}

// Reverses the bytes of each value of 2, 4 or 8 bytes; the same step turns
// file order into host order and back. Other widths are left as they are.
template <class T> void reverse_values(void *data, std::size_t n) {
    astrokit::big_endian_block(static_cast<T *>(data), n);
}

void swap_byte_order(fits_image *image) {
    if constexpr (std::endian::native == std::endian::big) return; // file order already
    if (image->n_values <= 0 || image->data == nullptr) return;
    auto n = static_cast<std::size_t>(image->n_values);
    switch (image->bytes_per_value) {
    case 2:
        reverse_values<std::uint16_t>(image->data, n);
        break;
    case 4:
        reverse_values<std::uint32_t>(image->data, n);
        break;
    case 8:
        reverse_values<std::uint64_t>(image->data, n);
        break;
    default:
        break;
    }
}

// The minimal header: SIMPLE, BITPIX, NAXIS, NAXIS1, NAXIS2 and END, each card
// padded with blanks to 80 columns, the rest of the block blank.
void build_header(char *block, long long bitpix, int naxis, int naxis1, int naxis2) {
    std::memset(block, ' ', fits_block);
    std::snprintf(block + 0 * fits_card, fits_card, "SIMPLE  = %20s", "T");
    std::snprintf(block + 1 * fits_card, fits_card, "BITPIX  = %20lld", bitpix);
    std::snprintf(block + 2 * fits_card, fits_card, "NAXIS   = %20d", naxis);
    std::snprintf(block + 3 * fits_card, fits_card, "NAXIS1  = %20d", naxis1);
    std::snprintf(block + 4 * fits_card, fits_card, "NAXIS2  = %20d", naxis2);
    std::snprintf(block + 5 * fits_card, fits_card, "END");
    std::replace(block, block + fits_block, '\0', ' ');
}

// Writes a header block to a stream with one fwrite; when it does not go out
// whole, prints perror "fwrite()" and "<who>(): error writing header to
// <path>". Result 0 or -1.
int put_header(std::FILE *out, const char *block, const char *who, const char *path) {
    if (std::fwrite(block, 1, fits_block, out) != fits_block) {
        astrokit::msg_perror("fwrite()");
        astrokit::msg_printf("%s(): error writing header to %s\n", who, path);
        return -1;
    }
    return 0;
}

// Writes the minimal header of a dump to an open stream; never closes it.
int write_fitsheader_trivial(std::FILE *out, int width, int height, int bitpix, const char *path) {
    char block[fits_block];
    build_header(block, bitpix, 2, width, height);
    return put_header(out, block, "write_fitsheader_trivial", path);
}

// Bytes of n values of the given width rounded up to whole blocks; the
// writers' size checks (valid_size, dump_typed's) keep n * width and the
// padding within a size_t, also where it has 32 bits.
std::size_t padded_size(std::size_t n, std::size_t width) {
    return (n * width + fits_block - 1) / fits_block * fits_block;
}

// The dumps' scratch block, header and data unit built in it piece by piece
// (write_pieces): bytes of a piece for a data unit of `length` bytes. A block
// of the whole unit would cost a second pass over memory and the faulting-in
// of fresh pages; this one stays in the cache.
std::size_t dump_piece(std::size_t length) {
    return std::min(fits_block + length, astrokit::piece_bytes);
}

// True when a stream just opened on `out` would hand a header block of 2880
// bytes straight to the file instead of keeping it in its buffer: glibc gives
// a stream a buffer of the file's block size (st_blksize) up to BUFSIZ, and
// fwrite sends what does not fit in it to the file at once. Files of small
// blocks (1024 bytes in /proc, on terminals) are such files.
bool header_goes_straight(std::FILE *out) {
    struct stat st;
    std::size_t buffer = BUFSIZ;
    if (::fstat(::fileno(out), &st) == 0 && st.st_blksize > 0 &&
        static_cast<std::size_t>(st.st_blksize) < buffer)
        buffer = static_cast<std::size_t>(st.st_blksize);
    return buffer <= static_cast<std::size_t>(fits_block);
}

// The dumps' last steps: open the file, write the header block and the data
// unit (n values of `width` bytes stored by `store`, then zero bytes up to
// `length`) through `scratch` (dump_piece(length) + width bytes), close.
// A header write fails where it would on a buffered stream: usually the
// header waits in the stream's buffer, and a failure to write it shows with
// the data or, with none, when the file is closed; then, with data, the
// stream is unbuffered and the header goes out with the first piece of it.
// Where the header would go straight to the file, it is written on its own
// first, and its failure prints "<header_who>(): error writing header to
// <path>". The other messages name `who`.
template <class Store>
int dump_unit(const char *who, const char *header_who, const char *path, const char *header,
              unsigned char *scratch, std::size_t n, std::size_t width, std::size_t length,
              Store store) {
    file_ptr out = astrokit::open_output(who, path);
    if (!out) return -1;
    const bool header_apart = header_goes_straight(out.get());
    if (header_apart) {
        if (put_header(out.get(), header, header_who, path) != 0) return -1;
    } else if (n > 0) {
        std::setvbuf(out.get(), nullptr, _IONBF, 0); // nothing written yet
    }
    if (!astrokit::write_pieces(out.get(), scratch, dump_piece(length), header,
                                header_apart ? 0 : fits_block, n, width, length, store)) {
        astrokit::msg_perror("fwrite()");
        astrokit::msg_printf("%s(): error writing image data to %s\n", who, path);
        return -1;
    }
    return astrokit::close_output(std::move(out), who, path, "error closing");
}

// How a header's reading stopped: at its END card, given up after
// max_header_blocks blocks without one (result 1 then), or at the end of the
// input before an END card.
enum class header_stop { end_card, endless, input_end };

// read_fitsheader_ex, telling also how the reading stopped and, given a
// layout record, what the header says of the unit's extent and kind.
int read_header(int fd, fits_image *image, fits_scaling *scaling, header_stop *stop,
                unit_layout *layout = nullptr) {
    // Defaults; the reference values and data are left as they are.
    if (scaling) *scaling = fits_scaling{0, 0.0, 1.0, 0, 0};
    image->bytes_per_value = 0;
    image->naxis = 0;
    image->naxis1 = 1;
    image->naxis2 = 1;
    image->naxis3 = 1;
    image->extname[0] = '\0';
    *stop = header_stop::input_end;

    // Read block after block up to the END card or the end of the input.
    char block[fits_block];
    card_fields f;
    bool ended = false;
    for (int blocks = 0; !ended; ++blocks) {
        if (blocks == max_header_blocks) {
            astrokit::msg_printf("read_fitsheader(): no END card in %d header blocks\n",
                                 max_header_blocks);
            *stop = header_stop::endless;
            break;
        }
        int got = check_read(fd, block, sizeof block);
        if (got <= 0) break;
        if (got < fits_card) continue; // no whole card: read again
        int cards = std::min(got, fits_block) / fits_card;
        for (int c = 0; c < cards && !ended; ++c) {
            ended = split_card(block + c * fits_card, f);
            if (ended) break;
            const bool taken = take_card(f, image, scaling);
            if (layout) take_layout_card(f, layout, taken);
        }
    }
    if (ended) *stop = header_stop::end_card;

    finish_sizes(image);
    astrokit::msg_printf("data_size = %d, data_size_padded = %d\n", image->data_size,
                         image->data_size_padded);
    return image->bytes_per_value == 0 || *stop == header_stop::endless ? 1 : 0;
}

// Bytes behind the descriptor's position in a regular file (see bytes_left).
std::int64_t data_left(int fd) {
    return astrokit::bytes_left(fd, ::lseek(fd, 0, SEEK_CUR));
}

// Moves the descriptor n bytes on, over a part of a data unit that no record
// counts: a seek in a regular file that holds them, reads through a block
// otherwise. At an end of the input before that, prints "premature end of
// file" and gives false.
bool pass_over(int fd, std::int64_t n) {
    if (n <= 0) return true;
    if (n <= data_left(fd)) {
        if (n <= std::numeric_limits<off_t>::max() &&
            ::lseek(fd, static_cast<off_t>(n), SEEK_CUR) >= 0)
            return true;
        char block[fits_block];
        while (n > 0) {
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(n, fits_block));
            const int got = check_read(fd, block, want);
            if (got <= 0) break;
            n -= got;
        }
        if (n == 0) return true;
    }
    astrokit::msg_puts("premature end of file\n");
    return false;
}

// The members of an image set by their units' names: index 0, 1, 2, or -1
// for a unit of another name.
constexpr const char *member_names[3] = {"Intensity", "Weight", "Coverage"};
constexpr const char *member_roles[3] = {"intensity", "weight", "coverage"};

int member_of(const char *extname) {
    for (int m = 0; m < 3; ++m)
        if (std::strcmp(extname, member_names[m]) == 0) return m;
    return -1;
}

} // namespace

int read_fitsheader(int fd, fits_image *image) {
    return read_fitsheader_ex(fd, image, nullptr);
}

int read_fitsheader_ex(int fd, fits_image *image, fits_scaling *scaling) {
    header_stop stop;
    return read_header(fd, image, scaling, &stop);
}

int read_fits_image(fits_image *image, const char *path) {
    return read_fits_image_ex(image, nullptr, path);
}

int read_fits_image_ex(fits_image *image, fits_scaling *scaling, const char *path) {
    return astrokit::read_fits_image_cards(image, scaling, path, nullptr);
}

int astrokit::read_fits_image_cards(fits_image *image, fits_scaling *scaling, const char *path,
                                    refused_card *refused) {
    unique_fd fd(check_open(path, 0, 0));
    astrokit::msg_puts("reading header...\n");
    header_stop stop;
    unit_layout layout;
    const int header = read_header(fd.get(), image, scaling, &stop, refused ? &layout : nullptr);
    if (refused) {
        // A header that the end of the file cut short is a short file.
        *refused =
            stop == header_stop::end_card ? first_refused_card(*image, layout, 0) : refused_card{};
    }
    if (header != 0) return 1;
    // The end of the file before the END card: the header, and the unit's
    // sizes with it, may have been cut anywhere. Where the sizes then give
    // no data (an axis of 0, or one whose card was cut off), the unit would
    // otherwise come back empty instead of short.
    if (refused && stop == header_stop::input_end) {
        astrokit::msg_puts("premature end of file\n");
        return 1;
    }
    astrokit::msg_printf("read image with extname='%s', %d x %d, %d bytes per pixel\n",
                         image->extname, image->naxis1, image->naxis2, image->bytes_per_value);

    // No data (0), or a size that the header reader rejected (-1).
    if (image->data_size_padded <= 0) return 1;

    // A regular file that holds less than the data unit fails as a short file
    // does, before any memory is asked for: a one-block header must not cost
    // gigabytes. Other inputs cannot tell and are read as they come.
    if (image->data_size_padded > data_left(fd.get())) {
        image->data = nullptr;
        astrokit::msg_puts("premature end of file\n");
        return 1;
    }

    // One allocation of the padded size, filled with one read through the
    // host's check_read, then swapped in place. The file is not mapped:
    // converting straight out of a mapping would save the copy, but a file
    // that another process shortens during the read would end the host by
    // SIGBUS instead of giving the short-file failure below. Reading in
    // pieces through a small block would change the host's read calls, and
    // the same scheme in read_pnm_grey16 measures about level with one read
    // and a swap: most of the time goes to the kernel's copy and to clearing
    // the fresh pages, as it does for cfitsio.
    image->data = astrokit::malloc_large(static_cast<std::size_t>(image->data_size_padded));
    if (image->data == nullptr) {
        astrokit::msg_perror("malloc()");
        return 1;
    }
    int got = check_read(fd.get(), image->data, static_cast<std::size_t>(image->data_size_padded));
    if (got < image->data_size_padded) {
        astrokit::msg_puts("premature end of file\n");
        return 1; // the buffer stays in data for the caller to free
    }
    fd.reset();
    swap_byte_order(image);
    return 0;
}

void write_fitsheader(int fd, const fits_image *image) {
    char block[fits_block];
    build_header(block, -8LL * image->bytes_per_value, image->naxis, image->naxis1, image->naxis2);
    check_write(fd, block, fits_block);
}

int write_fits_image(int fd, fits_image *image) {
    // A negative size marks a header whose data could not be sized.
    if (image->data_size_padded < 0) return -1;

    // The header; when it does not go out whole, neither do the data, and the
    // caller's buffer stays in host order.
    char block[fits_block];
    build_header(block, -8LL * image->bytes_per_value, image->naxis, image->naxis1, image->naxis2);
    if (check_write(fd, block, fits_block) != fits_block) return -1;

    swap_byte_order(image);
    const int written =
        check_write(fd, image->data, static_cast<std::size_t>(image->data_size_padded));
    return written == image->data_size_padded ? written : -1;
}

int dump_fits_image_s(const char *path, const uint16_t *samples, int naxis1, int naxis2) {
    if (!astrokit::valid_size("dump_fits_image_s", naxis1, naxis2, 2)) return -1;
    std::size_t n = static_cast<std::size_t>(naxis1) * static_cast<std::size_t>(naxis2);
    std::size_t length = padded_size(n, sizeof(std::uint16_t));

    malloc_ptr<unsigned char> scratch(
        static_cast<unsigned char *>(check_malloc(dump_piece(length) + 2)));
    char header[fits_block];
    build_header(header, 16, 2, naxis1, naxis2);
    // Big-endian samples, then zero bytes up to the block boundary.
    return dump_unit("dump_fits_image_s", "write_fitsheader_trivial", path, header, scratch.get(),
                     n, 2, length, astrokit::be16_store(samples));
}

int dump_fits_image_c(const char *path, const uint8_t *samples, int naxis1, int naxis2) {
    if (!astrokit::valid_size("dump_fits_image_c", naxis1, naxis2)) return -1;
    std::size_t n = static_cast<std::size_t>(naxis1) * static_cast<std::size_t>(naxis2);
    std::size_t pad = padded_size(n, 1) - n;

    file_ptr out = astrokit::open_output("dump_fits_image_c", path);
    if (!out) return -1;
    if (write_fitsheader_trivial(out.get(), naxis1, naxis2, 8, path) != 0) return -1;

    // The caller's samples as they stand, then zero bytes from one zeroed block.
    static constexpr char zeros[fits_block] = {};
    // An empty image may come with a null array: fwrite is not asked for 0 bytes.
    if ((n > 0 && std::fwrite(samples, 1, n, out.get()) != n) ||
        (pad > 0 && std::fwrite(zeros, 1, pad, out.get()) != pad)) {
        astrokit::msg_perror("fwrite()");
        astrokit::msg_printf("dump_fits_image_c(): error writing image data to %s\n", path);
        return -1;
    }
    return astrokit::close_output(std::move(out), "dump_fits_image_c", path, "error closing");
}

namespace {

// How each sample type of dump_fits_typed is stored: BITPIX, the BZERO card
// (null for none), the bytes per value, and the bit pattern added to each
// value (modulo 2^bits) to turn it into the stored signed or unsigned
// integer: an offset of half the range flips the top bit.
struct typed_format {
    int bitpix;
    const char *bzero;
    int width;
    std::uint64_t flip;
};

bool typed_format_of(int type, typed_format *f) {
    switch (type) {
    case FITS_TYPE_UINT8:
        *f = {8, nullptr, 1, 0};
        return true;
    case FITS_TYPE_INT8:
        *f = {8, "-128", 1, 0x80};
        return true;
    case FITS_TYPE_INT16:
        *f = {16, nullptr, 2, 0};
        return true;
    case FITS_TYPE_UINT16:
        *f = {16, "32768", 2, 0x8000};
        return true;
    case FITS_TYPE_INT32:
        *f = {32, nullptr, 4, 0};
        return true;
    case FITS_TYPE_UINT32:
        *f = {32, "2147483648", 4, 0x80000000u};
        return true;
    case FITS_TYPE_INT64:
        *f = {64, nullptr, 8, 0};
        return true;
    case FITS_TYPE_FLOAT32:
        *f = {-32, nullptr, 4, 0};
        return true;
    case FITS_TYPE_FLOAT64:
        *f = {-64, nullptr, 8, 0};
        return true;
    default:
        return false;
    }
}

// The typed header: SIMPLE, BITPIX, NAXIS, NAXISn, BZERO and BSCALE of the
// unsigned types, END; each card blank-padded to 80 columns.
void build_typed_header(char *block, const typed_format &f, int naxis, const int *axes) {
    std::memset(block, ' ', fits_block);
    int card = 0;
    auto put = [&](const char *keyword, const char *value) {
        char text[fits_card + 1];
        int n = value ? std::snprintf(text, sizeof text, "%-8.8s= %20s", keyword, value)
                      : std::snprintf(text, sizeof text, "%s", keyword);
        std::memcpy(block + card++ * fits_card, text, static_cast<std::size_t>(n));
    };
    char number[24];
    put("SIMPLE", "T");
    std::snprintf(number, sizeof number, "%d", f.bitpix);
    put("BITPIX", number);
    std::snprintf(number, sizeof number, "%d", naxis);
    put("NAXIS", number);
    for (int i = 0; i < naxis; ++i) {
        char keyword[16];
        std::snprintf(keyword, sizeof keyword, "NAXIS%d", i + 1);
        std::snprintf(number, sizeof number, "%d", axes[i]);
        put(keyword, number);
    }
    if (f.bzero) {
        put("BZERO", f.bzero);
        put("BSCALE", "1");
    }
    put("END", nullptr);
}

// Host-order values to stored big-endian values, with the top-bit flip.
template <class T> void store_values(const void *in, void *out, std::size_t n, T flip) {
    const auto *src = static_cast<const unsigned char *>(in);
    auto *dst = static_cast<unsigned char *>(out);
    for (std::size_t i = 0; i < n; ++i) {
        T v;
        std::memcpy(&v, src + i * sizeof(T), sizeof(T));
        v ^= flip;
        v = astrokit::big_endian(v);
        std::memcpy(dst + i * sizeof(T), &v, sizeof(T));
    }
}

void store_typed(const typed_format &f, const void *in, void *out, std::size_t n) {
    switch (f.width) {
    case 1:
        store_values<std::uint8_t>(in, out, n, static_cast<std::uint8_t>(f.flip));
        break;
    case 2:
        store_values<std::uint16_t>(in, out, n, static_cast<std::uint16_t>(f.flip));
        break;
    case 4:
        store_values<std::uint32_t>(in, out, n, static_cast<std::uint32_t>(f.flip));
        break;
    default:
        store_values<std::uint64_t>(in, out, n, f.flip);
        break;
    }
}

// The writer behind dump_fits_typed and dump_fits_image_u; `who` names the
// routine in its messages.
int dump_typed(const char *who, const char *path, const void *samples, int type, int naxis,
               const int *axes) {
    typed_format f;
    if (!typed_format_of(type, &f)) {
        astrokit::msg_printf("%s(): unknown sample type %d\n", who, type);
        return -1;
    }
    std::size_t n = 0;
    const int third = naxis == 3 ? axes[2] : 1;
    if ((naxis != 2 && naxis != 3) || axes[0] < 0 || axes[1] < 0 || third < 0 ||
        !astrokit::mul_fits_size(axes[0], axes[1], third, &n) ||
        n > std::numeric_limits<std::size_t>::max() / 8 - fits_block ||
        (samples == nullptr && n > 0)) {
        astrokit::msg_printf("%s(): invalid image size %d x %d x %d\n", who,
                             naxis >= 1 ? axes[0] : 0, naxis >= 2 ? axes[1] : 0, third);
        return -1;
    }
    const auto width = static_cast<std::size_t>(f.width);
    const std::size_t length = padded_size(n, width);

    malloc_ptr<unsigned char> scratch(
        static_cast<unsigned char *>(std::malloc(dump_piece(length) + 8)));
    if (!scratch) {
        astrokit::msg_perror("malloc()");
        return -1;
    }
    char header[fits_block];
    build_typed_header(header, f, naxis, axes);
    const auto *src = static_cast<const unsigned char *>(samples);
    return dump_unit(who, who, path, header, scratch.get(), n, width, length,
                     [&](std::size_t first, std::size_t k, unsigned char *to) {
                         store_typed(f, src + first * width, to, k);
                     });
}

} // namespace

int dump_fits_typed(const char *path, const void *samples, int type, int naxis, int naxis1,
                    int naxis2, int naxis3) {
    const int axes[3] = {naxis1, naxis2, naxis3};
    return dump_typed("dump_fits_typed", path, samples, type, naxis, axes);
}

int dump_fits_image_u(const char *path, const uint16_t *samples, int naxis1, int naxis2) {
    const int axes[3] = {naxis1, naxis2, 1};
    return dump_typed("dump_fits_image_u", path, samples, FITS_TYPE_UINT16, 2, axes);
}

int read_image_set(fits_image_set *set, const char *path) {
    return read_image_set_ex(set, nullptr, path);
}

int read_image_set_ex(fits_image_set *set, fits_scaling *scaling, const char *path) {
    return astrokit::read_image_set_cards(set, scaling, path, nullptr);
}

int astrokit::read_image_set_cards(fits_image_set *set, fits_scaling *scaling, const char *path,
                                   refused_card *refused) {
    if (refused) *refused = refused_card{};
    if (scaling)
        for (int i = 0; i < 3; ++i)
            scaling[i] = fits_scaling{0, 0.0, 1.0, 0, 0};
    unique_fd fd(check_open(path, 0, 0));
    set->intensity.data = nullptr;
    set->weight.data = nullptr;
    set->coverage.data = nullptr;

    for (int i = 0; i < max_units; ++i) {
        astrokit::msg_printf("reading header %d...\n", i);
        // Reference values that the header lacks read as 0.
        fits_image unit{};
        fits_scaling unit_scaling;
        header_stop stop;
        unit_layout layout;
        if (read_header(fd.get(), &unit, &unit_scaling, &stop, &layout) != 0) {
            if (stop == header_stop::endless) return 1; // reported; no unit can follow
            break;                                      // no BITPIX: no more units
        }
        astrokit::msg_printf("read image with extname='%s', %d x %d, %d bytes per pixel\n",
                             unit.extname, unit.naxis1, unit.naxis2, unit.bytes_per_value);
        // A unit whose header the end of the file cuts short: the file was
        // cut there, and the rest of this unit (its size, its name, its data)
        // and any units after it are lost. Taken as it stands, the set would
        // come back complete but for them, a Coverage unit simply missing.
        if (stop == header_stop::input_end) {
            astrokit::msg_puts("premature end of file\n");
            return 1;
        }
        const int member = member_of(unit.extname);
        if (refused && refused->unit < 0 && member >= 0)
            *refused = first_refused_card(unit, layout, i);
        // A tile-compressed image is a binary table of compressed tiles, whose
        // rows are no image: one that bears a member's name is an error of
        // its own, not table bytes kept as the image.
        if (layout.binary_table && layout.compressed && member >= 0) {
            astrokit::msg_printf("read_image_set(): unit %d, extname '%s', is a tile-compressed "
                                 "image, which is not read (uncompress the file first)\n",
                                 i, unit.extname);
            return 1;
        }
        // What lies behind the data that the record counts, up to the next
        // header; nothing where the standard's count is unknown or smaller.
        const std::int64_t beyond = standard_extent(unit, layout) - unit.data_size_padded;
        if (unit.data_size_padded == 0) { // no data, name not looked at
            if (!pass_over(fd.get(), beyond)) return 1;
            continue;
        }
        if (unit.data_size_padded < 0) return 1; // reported; the next unit cannot be found

        // As in read_fits_image: a regular file must still hold the data unit.
        if (unit.data_size_padded > data_left(fd.get())) {
            astrokit::msg_puts("premature end of file\n");
            return 1;
        }

        // The unit's data; released here unless the set keeps them.
        malloc_ptr<void> data(
            astrokit::malloc_large(static_cast<std::size_t>(unit.data_size_padded)));
        if (!data) {
            astrokit::msg_perror("malloc()");
            return 1;
        }
        int got = check_read(fd.get(), data.get(), static_cast<std::size_t>(unit.data_size_padded));
        if (got < unit.data_size_padded) {
            astrokit::msg_puts("premature end of file\n");
            return 1;
        }
        if (!pass_over(fd.get(), beyond)) return 1;
        unit.data = data.get();
        swap_byte_order(&unit);

        // Keep the unit by its exact name; a later one of the same name replaces it.
        if (member < 0) continue;
        fits_image *slots[3] = {&set->intensity, &set->weight, &set->coverage};
        std::free(slots[member]->data);
        *slots[member] = unit;
        if (scaling) scaling[member] = unit_scaling;
        data.release();
        astrokit::msg_printf("assigning '%s' to extname '%s'\n", member_roles[member],
                             unit.extname);
    }
    fd.reset();

    if (set->intensity.data == nullptr) {
        astrokit::msg_printf("'Intensity' image not found in '%s':(\n", astrokit::shown_path(path));
        return 1;
    }
    if (set->weight.data == nullptr) {
        astrokit::msg_printf("'Weight' image not found in '%s':(\n", astrokit::shown_path(path));
        return 1;
    }
    return 0;
}

int read_image_sets(fits_image_set *sets, const char *const *paths, int count, int *width,
                    int *height, int *n_pixels) {
    for (int i = 0; i < count; ++i) {
        if (read_image_set(&sets[i], paths[i]) != 0) {
            astrokit::msg_printf("error reading images for %dth file, '%s'\n", i,
                                 astrokit::shown_path(paths[i]));
            return 1;
        }
    }
    if (count <= 0) return 0; // no set read: the outputs are left as they are

    // The first intensity image fixes the dimensions that all must share.
    int w = sets[0].intensity.naxis1;
    int h = sets[0].intensity.naxis2;
    *width = w;
    *height = h;
    *n_pixels = static_cast<int>(static_cast<std::int64_t>(w) * h);
    for (int i = 0; i < count; ++i) {
        const fits_image &in = sets[i].intensity, &wt = sets[i].weight;
        if (in.naxis1 != w || wt.naxis1 != w || in.naxis2 != h || wt.naxis2 != h) {
            astrokit::msg_puts("image dimensions mismatched :(\n");
            return 1;
        }
    }
    return 0;
}
