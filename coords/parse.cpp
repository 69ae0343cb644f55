// Tokens, dates and equatorial coordinates read from text.
//
// Everything here works on the caller's memory: no allocation, no copies of
// the text, no locale. Numbers are converted by hand (with std::from_chars
// for the rare decimal that needs more than 15 significant digits), so a
// host that switched to a comma-decimal locale still reads 12.5 as 12.5.
#include "coords/parse.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>

#include "coords/date.h"
#include "message.hpp"

const char *parse_err_str = nullptr;

namespace {

// ---------------------------------------------------------------------------
// Character classes and value conversion for the tokeniser.

// Bytes whose value as a signed 8-bit number is at most 32 separate tokens:
// the control characters, the blank, NUL and every byte from 0x80 up.
constexpr bool is_separator(char c) {
    return static_cast<signed char>(c) <= 32;
}
constexpr bool is_joiner(char c) {
    return c == ':' || c == '-' || c == '/';
}
constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool is_sign(char c) {
    return c == '+' || c == '-';
}
// One table lookup per character while scanning a line: cc_blank marks the
// separators that are skipped between tokens (all but NUL), cc_ends every
// character that ends a token (separators, NUL included, and joiners).
constexpr uint8_t cc_digit = 1, cc_point = 2, cc_blank = 4, cc_ends = 8;
constexpr auto char_class = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        const char c = static_cast<char>(i);
        t[i] = static_cast<uint8_t>((is_digit(c) ? cc_digit : 0) | (c == '.' ? cc_point : 0) |
                                    (is_separator(c) && c != '\0' ? cc_blank : 0) |
                                    (is_separator(c) || is_joiner(c) ? cc_ends : 0));
    }
    return t;
}();

// ASCII letters only: folds case by the 0x20 bit.
constexpr char fold(char c) {
    return static_cast<char>(c | 0x20);
}

// Base-10 integer of an optional sign and digits, saturating at the int32_t
// bounds. Leading zeros are decimal; a lone sign gives 0.
int32_t read_int(const char *s, std::ptrdiff_t len) {
    const char *end = s + len;
    bool negative = false;
    if (s < end && is_sign(*s)) negative = *s++ == '-';
    // Large enough for 2^31, small enough that one more digit cannot overflow.
    constexpr int64_t limit = int64_t{1} << 31;
    int64_t v = 0;
    for (; s < end; ++s) {
        v = v * 10 + (*s - '0');
        if (v > limit) v = limit;
    }
    if (negative) return static_cast<int32_t>(-v);
    return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v);
}

// Exact powers of ten as doubles (all up to 1e22 are representable).
constexpr double pow10_exact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Decimal number of an optional sign, digits and exactly one point, with '.'
// as the separator whatever the locale. A lone point (with or without sign)
// gives 0.0; a number too large for a double gives infinity, as strtod does.
double read_real(const char *s, std::ptrdiff_t len) {
    const char *end = s + len;
    bool negative = false;
    if (s < end && is_sign(*s)) negative = *s++ == '-';
    // A point without digits ("." "-." "+.") reads as 0.0, without sign;
    // "-0.0" stays -0.0 as strtod has it.
    if (end - s == 1) return 0.0;

    // Fast path: up to 19 digits gather exactly in 64 bits; when the mantissa
    // is below 2^53 and the power of ten exact, one division rounds correctly.
    uint64_t mantissa = 0;
    std::ptrdiff_t digits = 0;
    std::ptrdiff_t frac_digits = 0;
    bool after_point = false;
    for (const char *p = s; p < end; ++p) {
        if (*p == '.') {
            after_point = true;
            continue;
        }
        if (mantissa == 0 && *p == '0') {
            // Leading zeros add no significant digit.
        } else {
            ++digits;
        }
        if (digits <= 19) mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
        if (after_point) ++frac_digits;
    }
    double v;
    if (mantissa == 0 && digits == 0) {
        v = 0.0;
    } else if (digits <= 19 && mantissa < (uint64_t{1} << 53) && frac_digits <= 22) {
        v = static_cast<double>(mantissa) / pow10_exact[frac_digits];
    } else {
        // Long numbers: std::from_chars rounds correctly and ignores the locale.
        auto [ptr, ec] = std::from_chars(s, end, v, std::chars_format::fixed);
        if (ec == std::errc::result_out_of_range) {
            // A non-zero digit before the point overflows; otherwise the
            // value is too small for a double and underflows.
            const char *q = s;
            while (q < end && *q == '0')
                ++q;
            v = (q < end && *q != '.') ? std::numeric_limits<double>::infinity() : 0.0;
        } else if (ec != std::errc() || ptr != end) {
            v = 0.0; // cannot happen for the token shapes that reach here
        }
    }
    return negative ? -v : v;
}

// Month number (1 to 12) of a three-letter abbreviation, or 0.
int match_months3(const char *s) {
    for (int m = 0; m < 12; ++m) {
        if (fold(s[0]) == fold(months3[m][0]) && fold(s[1]) == fold(months3[m][1]) &&
            fold(s[2]) == fold(months3[m][2]))
            return m + 1;
    }
    return 0;
}

// Month number (1 to 12) of a full month name spelled out exactly (ignoring
// case), or 0. Shortened or lengthened names ("Sept", "Mayday") are no match.
int match_months(const char *s, std::ptrdiff_t len) {
    for (int m = 0; m < 12; ++m) {
        const char *name = months[m];
        std::ptrdiff_t i = 0;
        while (i < len && name[i] != '\0' && fold(s[i]) == fold(name[i]))
            ++i;
        if (i == len && name[i] == '\0') return m + 1;
    }
    return 0;
}

// What the tokeniser gathers while it scans one token: its digits as one
// number (exact while there are at most 19 of them; past that it wraps and
// is not used), their count, and the count and place of its points.
struct token_scan {
    uint64_t mantissa = 0;
    std::ptrdiff_t digits = 0;
    std::ptrdiff_t points = 0;
    const char *point = nullptr; // the last point
};

// Digits that always fit a uint64_t exactly.
constexpr std::ptrdiff_t exact_digits = 19;

// Value of an integer token (optional sign, then digits only) from its scan:
// the same as read_int, without reading the text again.
int32_t int_value(const char *s, std::ptrdiff_t len, uint64_t mantissa, std::ptrdiff_t digits) {
    if (digits > exact_digits) return read_int(s, len);
    constexpr uint64_t limit = uint64_t{1} << 31;
    const int64_t v = static_cast<int64_t>(mantissa > limit ? limit : mantissa);
    if (s[0] == '-') return static_cast<int32_t>(-v);
    return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v);
}

// Value of a decimal token (optional sign, digits and one point) from its
// scan: the same double as read_real. Up to 19 digits the scan holds the
// exact mantissa, so the one correctly rounded division of read_real's fast
// path applies directly; anything else goes to read_real itself.
double real_value(const char *s, std::ptrdiff_t len, uint64_t mantissa, std::ptrdiff_t digits,
                  const char *point) {
    // A point without digits reads as 0.0, without sign.
    if (digits == 0) return 0.0;
    if (digits > exact_digits || mantissa >= (uint64_t{1} << 53)) return read_real(s, len);
    const double v = static_cast<double>(mantissa) / pow10_exact[s + len - point - 1];
    return s[0] == '-' ? -v : v;
}

// Scans a token of any shape, counting its digits and points and gathering
// the digits. Returns the character that ends it.
const char *scan_token(const char *start, token_scan &sc) {
    const char *p = start;
    unsigned char c = static_cast<unsigned char>(*p);
    uint8_t k = char_class[c];
    do {
        if (k & cc_digit) {
            sc.mantissa = sc.mantissa * 10 + (c - '0');
            ++sc.digits;
        } else if (k & cc_point) {
            ++sc.points;
            sc.point = p;
        }
        c = static_cast<unsigned char>(*++p);
        k = char_class[c];
    } while (!(k & cc_ends));
    return p;
}

// Type and value of one token from its scan.
void classify(token &t, std::ptrdiff_t len, const token_scan &sc) {
    const char *s = t.text;
    if (sc.digits == len) {
        t.type = TOK_UINT;
        t.ival = int_value(s, len, sc.mantissa, sc.digits);
    } else if (sc.digits == len - 1) {
        if (sc.points == 1) {
            t.type = TOK_UREAL;
            t.dval = real_value(s, len, sc.mantissa, sc.digits, sc.point);
        } else if (is_sign(s[0])) {
            t.type = TOK_SINT;
            t.ival = int_value(s, len, sc.mantissa, sc.digits);
        }
        // Anything else of this shape (12a, :30, x) stays TOK_OTHER.
    } else if (sc.digits == len - 2 && sc.points == 1 && is_sign(s[0])) {
        t.type = TOK_SREAL;
        t.dval = real_value(s, len, sc.mantissa, sc.digits, sc.point);
    } else if (sc.digits == 0 && sc.points <= 1) {
        // Words: only letters, or three letters and a point, can be months.
        std::ptrdiff_t letters = 0;
        for (std::ptrdiff_t i = 0; i < len; ++i)
            letters += is_letter(s[i]) ? 1 : 0;
        if (letters == 3 && (len == 3 || (len == 4 && s[3] == '.'))) {
            // Three-letter words are decided by the abbreviations alone.
            if (int m = match_months3(s)) {
                t.type = TOK_MONTH;
                t.ival = m;
            }
        } else if (letters == len) {
            if (int m = match_months(s, len)) {
                t.type = TOK_MONTH;
                t.ival = m;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Readers: each failure sets parse_err_str to a constant message and returns 0.

int fail(const char *message) {
    parse_err_str = message;
    return 0;
}

constexpr double pi = std::numbers::pi;
constexpr double rad_per_deg = pi / 180.0;
constexpr double rad_per_time_sec = pi / 43200.0; // seconds of time in 12 hours
constexpr double rad_per_arcsec = pi / 648000.0;  // arcseconds in 180 degrees

// Bare numbers below this are MJDs; from jd_offset on they are JDs.
constexpr double bare_mjd_limit = 1000000.0;
constexpr double jd_offset = 2400000.5;
constexpr int32_t last_refused_year = 1857;

constexpr bool is_gregorian_leap(int32_t y) {
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// Leap years from year 1 up to and including y.
constexpr int32_t leaps_through(int32_t y) {
    return y / 4 - y / 100 + y / 400;
}

// MJD of 0h on day 0 of month m (1 to 12) of year y (1858 or later): the
// MJD of January 1 of year y is 365 y - 678490 plus the leap days from 1860
// to y - 1, so that it is -320 for 1858 and 51544 for 2000.
int32_t days_before(int32_t y, int32_t m) {
    int32_t base = 365 * y - 678490 + (leaps_through(y - 1) - leaps_through(1859));
    return base + month_offset[m - 1] + (m >= 3 && is_gregorian_leap(y) ? 1 : 0);
}

// A seconds field: an unsigned integer or decimal not joined to what follows.
bool seconds_field(const token &t, double *value) {
    // The type first: of an end marker nothing but its type may be read.
    if (t.type != TOK_UINT && t.type != TOK_UREAL) return false;
    if (t.joined != 0) return false;
    if (t.type == TOK_UINT) {
        *value = t.ival;
        return true;
    }
    if (t.type == TOK_UREAL) {
        *value = t.dval;
        return true;
    }
    return false;
}

bool uint_of_len(const token &t, int32_t len) {
    return t.type == TOK_UINT && t.len == len;
}

// Writes "s = <value with 6 decimals>\n" to stderr, as printf's "%f" does in
// the C locale, but independent of the host's locale.
void print_bad_arcseconds(double s) {
    char buf[400]; // "%f" of the largest double needs 309 + 7 characters
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, s, std::chars_format::fixed, 6);
    if (ec != std::errc()) return;
    astrokit::msg_printf("s = %.*s\n", static_cast<int>(end - buf), buf);
}

} // namespace

int tokenise(const char *line, token *tokens, int capacity) {
    if (line == nullptr || tokens == nullptr || capacity <= 1) return -1;

    const char *p = line;
    int n = 0;
    const char *prev_end = nullptr; // character that ended the previous token
    while (n < capacity - 1) {
        // Skip separator bytes.
        while (char_class[static_cast<unsigned char>(*p)] & cc_blank)
            ++p;
        if (*p == '\0') break;

        // The first character always belongs to the token, so a token may
        // begin with a joiner; later ones end at a separator or a joiner.
        const char *start = p;
        token &t = tokens[n];
        t.text = start;
        t.joined = 0;

        // Most tokens are numbers: [sign] digits [. digits]. Their digits
        // are gathered into one number on the way, and type and value follow
        // from the shape alone.
        const bool sign = *p == '+' || *p == '-';
        p += sign;
        uint64_t mantissa = 0;
        const char *run = p;
        unsigned d;
        while ((d = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10) {
            mantissa = mantissa * 10 + d;
            ++p;
        }
        std::ptrdiff_t digits = p - run;
        const char *point = nullptr;
        if (*p == '.') {
            point = p;
            run = ++p;
            while ((d = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10) {
                mantissa = mantissa * 10 + d;
                ++p;
            }
            digits += p - run;
        }
        std::ptrdiff_t len = p - start;
        if (len != 0 && (char_class[static_cast<unsigned char>(*p)] & cc_ends)) {
            // Up to 9 digits fit an int32_t and up to 15 a double's mantissa:
            // those common cases are done here, the rest by the helpers.
            const bool negative = *start == '-';
            if (point == nullptr) {
                t.type = sign ? TOK_SINT : TOK_UINT;
                if (digits <= 9) {
                    const auto v = static_cast<int32_t>(mantissa);
                    t.ival = negative ? -v : v;
                } else {
                    t.ival = int_value(start, len, mantissa, digits);
                }
            } else {
                t.type = sign ? TOK_SREAL : TOK_UREAL;
                if (digits >= 1 && digits <= 15) {
                    const double v = static_cast<double>(mantissa) / pow10_exact[p - point - 1];
                    t.dval = negative ? -v : v;
                } else {
                    t.dval = real_value(start, len, mantissa, digits, point);
                }
            }
        } else {
            // Any other shape: scan the whole token again and decide.
            token_scan sc;
            p = scan_token(start, sc);
            len = p - start;
            t.type = TOK_OTHER;
            classify(t, len, sc);
        }
        t.len = len > INT32_MAX ? INT32_MAX : static_cast<int32_t>(len);

        // The previous token is joined to this one when a joiner ended it and
        // this token starts right after that joiner.
        if (n > 0 && is_joiner(*prev_end) && start == prev_end + 1) tokens[n - 1].joined = 1;

        // Consume the one character that ended the token, whatever it is.
        prev_end = p;
        if (*p != '\0') ++p;
        ++n;
    }
    if (n == 0) return -1;
    tokens[n].text = nullptr;
    tokens[n].type = TOK_END;
    return 0;
}

int tok_get_date(const token *t, double *mjd) {
    // A bare decimal number is an MJD, or a JD from 2400000.5 on.
    if (t[0].type == TOK_UREAL && t[0].joined == 0) {
        const double v = t[0].dval;
        if (v < bare_mjd_limit) {
            *mjd = v;
            return 1;
        }
        if (v >= jd_offset) {
            *mjd = v - jd_offset;
            return 1;
        }
        return fail("date before MJD 0.0");
    }

    // Year: exactly four digits, 1858 or later.
    if (!uint_of_len(t[0], 4)) return fail("invalid date");
    const int32_t year = t[0].ival;
    if (year <= last_refused_year) return fail("date before MJD 0.0");

    // Month: a month word or a number 1 to 12.
    if (t[1].type != TOK_MONTH && t[1].type != TOK_UINT)
        return fail("invalid date (2nd field not valid month)");
    const int32_t month = t[1].ival;
    if (month < 1 || month > 12) return fail("invalid date (2nd field not valid month)");
    const int32_t days = days_before(year, month);

    // Day: a decimal day ends the date; an integer day needs a time after it.
    if (t[2].type == TOK_UREAL && t[2].dval < 32.0) {
        *mjd = static_cast<double>(days - 1) + t[2].dval;
        return 3;
    }
    if (t[2].type != TOK_UINT || t[2].len > 2 || t[2].ival < 1 || t[2].ival > 31)
        return fail("invalid date (3rd field not valid day no.)");
    *mjd = static_cast<double>(days + t[2].ival - 1);

    if (t[3].type != TOK_UINT) return fail("no valid time after date");

    // Hour, then minutes and seconds while each is joined to the next.
    if (t[3].len <= 2 && t[3].ival <= 23) {
        *mjd += t[3].ival / 24.0;
        if (t[3].joined == 0) return 4;
        if (!uint_of_len(t[4], 2) || t[4].ival > 59) return fail("invalid minutes");
        *mjd += t[4].ival / 1440.0;
        if (t[4].joined == 0) return 5;
        if (!uint_of_len(t[5], 2) || t[5].ival > 59) return fail("invalid seconds");
        *mjd += t[5].ival / 86400.0;
        return 6;
    }

    // Compact time: hhmm or hhmmss.
    const int32_t v = t[3].ival;
    int32_t hh, mm, ss;
    if (t[3].len == 6) {
        hh = v / 10000;
        mm = v / 100 % 100;
        ss = v % 100;
    } else if (t[3].len == 4) {
        hh = v / 100;
        mm = v % 100;
        ss = 0;
    } else {
        return fail("invalid time");
    }
    if (hh > 23 || mm > 59 || ss > 59) return fail("invalid time");
    *mjd += (3600 * hh + 60 * mm + ss) / 86400.0;
    return 4;
}

int tok_get_ra(const token *t, double *ra) {
    // Decimal degrees.
    if (t[0].type == TOK_UREAL && t[0].joined == 0) {
        if (t[0].dval >= 360.0) return fail("degrees >= 360 for RA");
        *ra = t[0].dval * rad_per_deg;
        return 1;
    }

    // Hours and minutes of two digits each, then seconds; the separators
    // between them are free.
    double s;
    if (!uint_of_len(t[0], 2) || t[0].ival > 23 || !uint_of_len(t[1], 2) || t[1].ival > 59 ||
        !seconds_field(t[2], &s))
        return fail("invalid secsagesimal RA");
    if (s > 60.0) return fail("invalid seconds in RA");
    *ra = (3600 * t[0].ival + 60 * t[1].ival + s) * rad_per_time_sec;
    return 3;
}

int tok_get_dec(const token *t, double *dec) {
    // Decimal degrees, either sign, strictly inside the poles.
    if ((t[0].type == TOK_UREAL || t[0].type == TOK_SREAL) && t[0].joined == 0) {
        const double v = t[0].dval;
        if (!(v > -90.0 && v < 90.0)) return fail("degrees out of range for DEC");
        *dec = v * rad_per_deg;
        return 1;
    }

    // Signed two-digit degrees, arcminutes, arcseconds. The sign comes from
    // the text, so -00 30 00 is minus half a degree.
    double s;
    if (t[0].type != TOK_SINT || t[0].len != 3 || t[0].ival < -89 || t[0].ival > 89 ||
        !uint_of_len(t[1], 2) || t[1].ival > 59 || !seconds_field(t[2], &s))
        return fail("invalid secsagesimal DEC");
    if (s > 60.0) {
        print_bad_arcseconds(s);
        return fail("invalid arc-seconds in DEC");
    }
    const int32_t d = t[0].ival, m = t[1].ival;
    const double arcsec = t[0].text[0] == '-' ? 3600 * d - 60 * m - s : 3600 * d + 60 * m + s;
    *dec = arcsec * rad_per_arcsec;
    return 3;
}

int parse_equatorial(const char *text, radec *pos) {
    // Right ascension (at most three tokens), declination (at most three),
    // and the end marker: anything further in the text is not looked at.
    token t[7];
    if (pos == nullptr || tokenise(text, t, 7) != 0) return -1;
    const int n = tok_get_ra(t, &pos->ra);
    if (n == 0) return -1;
    if (tok_get_dec(t + n, &pos->dec) == 0) return -1;
    return 0;
}
