// Tokens, dates and equatorial coordinates read from text.
//
// Everything here works on the caller's memory: no allocation, no copies of
// the text, no locale. Numbers are valued by the tokeniser's one scan where
// that is exact, and by std::from_chars otherwise, so a host that switched to
// a comma-decimal locale still reads 12.5 as 12.5.
#include "coords/parse.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "ascii.hpp"
#include "byteorder.hpp"
#include "coords/date.h"
#include "fixed.hpp"
#include "scan.hpp"
#include "tokeniser.hpp"
#include "units.hpp"
#include "message.hpp"

const char *parse_err_str = nullptr;

namespace {

namespace ascii = astrokit::ascii;

// ---------------------------------------------------------------------------
// Character classes and number values for the tokeniser (scan.hpp).

using astrokit::scan::cc_blank;
using astrokit::scan::cc_ends;
using astrokit::scan::cc_joiner;
using astrokit::scan::cc_letter;
using astrokit::scan::cc_starts;
using astrokit::scan::class_of;
using astrokit::scan::pow10_exact;
constexpr std::ptrdiff_t scan_int_digits = astrokit::scan::int_digits;
constexpr std::ptrdiff_t scan_real_digits = astrokit::scan::real_digits;

// The one converter for every number the scan does not value itself.
// Integer tokens: an optional sign, then digits (at least one), read in base
// 10 (leading zeros are decimal) and saturated at the int32_t bounds.
int32_t int_from_text(const char *first, const char *last) {
    const bool negative = *first == '-';
    first += ascii::is_sign(*first);
    int64_t v = 0;
    // Out of range of int64_t is far beyond the int32_t bounds.
    if (std::from_chars(first, last, v).ec != std::errc{}) v = std::numeric_limits<int64_t>::max();
    if (negative) return v > int64_t{1} << 31 ? INT32_MIN : static_cast<int32_t>(-v);
    return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// Decimal tokens: an optional sign, digits and exactly one point, '.' as the
// separator whatever the locale. A point without digits ("." "-." "+.") reads
// as 0.0, without sign; "-0.0" stays -0.0 as strtod has it. A number too
// large for a double gives infinity and one too small 0, as strtod does.
double real_from_text(const char *first, const char *last) {
    const bool negative = *first == '-';
    first += ascii::is_sign(*first);
    if (last - first == 1) return 0.0; // the point alone
    double v = 0.0;
    auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
        // A non-zero digit before the point overflows; otherwise the value
        // is too small for a double and underflows.
        const char *q = first;
        while (q < last && *q == '0')
            ++q;
        v = q < last && *q != '.' ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc{} || ptr != last) {
        v = 0.0; // cannot happen for the token shapes that reach here
    }
    return negative ? -v : v;
}

// The first three bytes at s, letters folded to lower case, as one number
// (the fourth byte, the end of a table entry or whatever ends a word, is
// masked off). s must have four readable bytes: a table entry does, and so
// does a three-letter word, whose end is at least the text's NUL.
uint32_t folded3(const char *s) {
    return (astrokit::load_be<uint32_t>(s) | 0x20202000u) & 0xffffff00u;
}

// The abbreviations' keys (folded3), each in the one of 16 slots that the
// top four bits of key * month_hash pick, so that a word's month takes one
// multiply and one compare: a walk through the twelve took up to twelve
// compares, six on average over an ephemeris of a year or more. The names
// are months3's, in its order; a test checks every three-letter word
// against months3. Empty slots hold 0, which no key is.
constexpr uint32_t month_hash = 0xa191bda5u;

constexpr uint32_t month_slot(uint32_t key) {
    return (key * month_hash) >> 28;
}

struct month_table {
    std::array<uint32_t, 16> key{};
    std::array<uint8_t, 16> month{};
};

constexpr month_table month_slots = [] {
    constexpr char names[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    month_table t;
    for (int m = 0; m < 12; ++m) {
        const auto folded = [&](int i) { return static_cast<uint32_t>(names[3 * m + i] | 0x20); };
        const uint32_t key = folded(0) << 24 | folded(1) << 16 | folded(2) << 8;
        const uint32_t slot = month_slot(key);
        // Two months in one slot would make this no constant expression.
        if (t.key[slot] != 0) throw "month_hash puts two months in one slot";
        t.key[slot] = key;
        t.month[slot] = static_cast<uint8_t>(m + 1);
    }
    return t;
}();

// Month number (1 to 12) of a three-letter word (letters only), or 0.
int match_months3(const char *s) {
    const uint32_t key = folded3(s);
    const uint32_t slot = month_slot(key);
    return month_slots.key[slot] == key ? month_slots.month[slot] : 0;
}

// Month number (1 to 12) of a full month name spelled out exactly (ignoring
// case), or 0. Shortened or lengthened names ("Sept", "Mayday") are no match.
int match_months(const char *s, std::ptrdiff_t len) {
    for (int m = 0; m < 12; ++m) {
        const char *name = months[m];
        std::ptrdiff_t i = 0;
        while (i < len && name[i] != '\0' &&
               ascii::fold_letter(s[i]) == ascii::fold_letter(name[i]))
            ++i;
        if (i == len && name[i] == '\0') return m + 1;
    }
    return 0;
}

// Type and value of a token that is no number (the scan has stopped inside
// it): a month word, or TOK_OTHER. Only letters, or three letters and a
// point, can be months; three-letter words are decided by the abbreviations
// alone, longer ones by the full names.
void classify_word(token &t, std::ptrdiff_t len, std::ptrdiff_t letters) {
    const char *s = t.text;
    t.type = TOK_OTHER;
    int m = 0;
    if (len == 3 || (len == 4 && s[3] == '.')) {
        // Three letters: the point, if any, is no letter.
        if (letters == 3) m = match_months3(s);
    } else if (letters == len) {
        m = match_months(s, len);
    }
    if (m != 0) {
        t.type = TOK_MONTH;
        t.ival = m;
    }
}

// A token's length as the record holds it: saturated at INT32_MAX.
int32_t clamped_len(std::ptrdiff_t len) {
    return len > INT32_MAX ? INT32_MAX : static_cast<int32_t>(len);
}

// The tokeniser. Numbers are scanned once, [sign] digits [. digits], their
// digits gathered into one 64-bit number on the way; that number is the
// value when it is exact (see scan_int_digits). With ScanValues false every
// number goes to the converter instead, for the comparison that the
// benchmark makes and the tests check.
//
// Stores tokens from pos on at t until the line ends or t reaches last,
// and returns the record after the last one stored; pos is left where the
// next token would be looked for. Inlined into each caller, so that the
// position lives in a register rather than behind the reference.
template <bool ScanValues>
[[gnu::always_inline]] inline token *scan_tokens(const char *&pos, token *t, token *const last) {
    // A local copy: the token records hold pointers too, and a store through
    // t->text could otherwise be the caller's position for all the compiler
    // knows, which would keep it in memory for every character.
    const char *p = pos;
    while (t < last) {
        // Skip separator bytes, spaces first, which is nearly all of them.
        // Most tokens follow a single separator, which ended the previous
        // token and was consumed with it, so one test usually does.
        // (scan::skip_spaces_and_blanks in place of the two loops measured
        // 2.5% slower on date texts.)
        if (!(class_of(*p) & cc_starts)) {
            while (*p == ' ')
                ++p;
            while (class_of(*p) & cc_blank)
                ++p;
            if (*p == '\0') break;
        }

        // The first character always belongs to the token, so a token may
        // begin with a joiner; later ones end at a separator or a joiner.
        const char *start = p;
        t->text = start;

        // Most tokens are numbers, and type and value follow from the shape.
        // The scan is scan::scan_unsigned's, written out here: a call of it
        // in its place, inlined as it was, made tokenise 8% slower
        // (bench_coords, alternating runs: 10.0-10.1 against 11.0 times
        // sscanf's speed).
        const bool sign = ascii::is_sign(*p);
        p += sign;
        uint64_t mantissa = 0;
        const char *run = p;
        while (ascii::is_digit(*p)) {
            mantissa = mantissa * 10 + ascii::digit_value(*p);
            ++p;
        }
        std::ptrdiff_t digits = p - run;
        const char *point = nullptr;
        if (*p == '.') {
            point = p;
            run = ++p;
            while (ascii::is_digit(*p)) {
                mantissa = mantissa * 10 + ascii::digit_value(*p);
                ++p;
            }
            digits += p - run;
        }
        if (p != start && (*p == ' ' || (class_of(*p) & cc_ends))) {
            const bool negative = *start == '-';
            if (point == nullptr) {
                t->type = sign ? TOK_SINT : TOK_UINT;
                if (ScanValues && digits <= scan_int_digits) {
                    const auto v = static_cast<int32_t>(mantissa);
                    t->ival = negative ? -v : v;
                    // A sign and at most scan_int_digits digits: no clamp.
                    t->len = static_cast<int32_t>(p - start);
                } else {
                    t->ival = digits == 0 ? 0 : int_from_text(start, p);
                    t->len = clamped_len(p - start);
                }
            } else {
                t->type = sign ? TOK_SREAL : TOK_UREAL;
                if (ScanValues && digits >= 1 && digits <= scan_real_digits) {
                    const double v = static_cast<double>(mantissa) / pow10_exact[p - point - 1];
                    t->dval = negative ? -v : v;
                    // A sign, a point and at most scan_real_digits digits.
                    t->len = static_cast<int32_t>(p - start);
                } else {
                    t->dval = real_from_text(start, p);
                    t->len = clamped_len(p - start);
                }
            }
        } else {
            // Any other shape: find the token's end, counting its letters.
            std::ptrdiff_t letters = 0;
            for (p = start; !(class_of(*p) & cc_ends) || p == start; ++p)
                letters += (class_of(*p) & cc_letter) != 0;
            classify_word(*t, p - start, letters);
            t->len = clamped_len(p - start);
        }

        // Consume the one character that ended the token, whatever it is.
        // The token is joined to the next when that character is a joiner
        // and the next token starts right after it.
        const char end = *p;
        if (end == ' ') {
            ++p;
            t->joined = 0;
        } else {
            // Both tests without a branch between them: p stays on a NUL
            // end, which may be read again.
            p += end != '\0';
            const int joiner = (class_of(end) & cc_joiner) != 0;
            const int starts = (class_of(*p) & cc_starts) != 0;
            t->joined = joiner & starts;
        }
        ++t;
    }
    pos = p;
    return t;
}

template <bool ScanValues> int tokenise_line(const char *line, token *tokens, int capacity) {
    if (line == nullptr || tokens == nullptr || capacity <= 1) return -1;
    const char *p = line;
    token *const t = scan_tokens<ScanValues>(p, tokens, tokens + (capacity - 1));
    if (t == tokens) return -1;
    // The last token stored is joined to none, even where the line goes on.
    t[-1].joined = 0;
    t->text = nullptr;
    t->type = TOK_END;
    return 0;
}

// ---------------------------------------------------------------------------
// Readers: each failure sets parse_err_str to a constant message and returns 0.

int fail(const char *message) {
    parse_err_str = message;
    return 0;
}

using astrokit::units::rad_per_arcsec;
using astrokit::units::rad_per_deg;
using astrokit::units::rad_per_time_sec;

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
    const astrokit::fixed_text f = astrokit::to_fixed(s, 6);
    if (f.size < 0) return;
    astrokit::msg_printf("s = %s\n", f.text);
}

} // namespace

int tokenise(const char *line, token *tokens, int capacity) {
    return tokenise_line<true>(line, tokens, capacity);
}

int astrokit::tokenise_some(const char **pos, token *tokens, int count) {
    return static_cast<int>(scan_tokens<true>(*pos, tokens, tokens + count) - tokens);
}

int astrokit::tokenise_from_chars(const char *line, token *tokens, int capacity) {
    return tokenise_line<false>(line, tokens, capacity);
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

// ---------------------------------------------------------------------------
// The common line read without token records: nearly every line of an
// observer table is "yyyy-Mon-dd hh:mm[:ss] hh mm ss.s +dd mm ss.s ...",
// and reading its fields straight from the characters takes a fraction of
// the time that typed token records take. The reader gives a result only
// where the token readers would give the same one, bit for bit: each field
// is accepted in the one shape that is plainly the token readers' (the
// same tests on the same values, and the same arithmetic in the same
// order), and any other text ends it with 0, so that the token readers
// decide.

namespace {

using astrokit::scan::joined_after;
using astrokit::scan::next_token;
using astrokit::scan::token_end;

// Whether c ends a token and the text goes on after it.
bool ends_inside(char c) {
    return class_of(c) & astrokit::scan::cc_ends_inside;
}

// An unsigned integer token of Min to Max digits (Max at most 4) at p,
// ended inside the text. Returns its value, with p moved to the next token
// and *joined, when asked, set as the token's joined flag; -1 for any other
// text. Always inlined: with the digit counts known, each is a few compares.
template <int Min, int Max>
[[gnu::always_inline]] inline int32_t take_uint(const char *&p, bool *joined = nullptr) {
    static_assert(Min >= 1 && Min <= Max && Max <= 4);
    int32_t v = 0;
    int n = 0;
    for (; n < Max && ascii::is_digit(p[n]); ++n)
        v = v * 10 + static_cast<int32_t>(ascii::digit_value(p[n]));
    if (n < Min || !ends_inside(p[n])) return -1;
    if (joined) *joined = joined_after(p + n);
    p = next_token(p + n);
    return v;
}

// A seconds field at p as seconds_field takes it, valued by the scan and
// ended inside the text. False for any other text.
[[gnu::always_inline]] inline bool take_seconds(const char *&p, double &value) {
    const astrokit::scan::unsigned_scan n = astrokit::scan::scan_unsigned(p);
    if (!ends_inside(*n.end) || joined_after(n.end)) return false;
    if (n.decimals < 0) {
        if (n.digits < 1 || n.digits > scan_int_digits) return false;
        value = static_cast<int32_t>(n.mantissa);
    } else {
        if (!astrokit::scan::real_in_reach(n)) return false;
        value = astrokit::scan::real_value(n);
    }
    p = next_token(n.end);
    return true;
}

// Hours or degrees, minutes and seconds: three tokens as tok_get_ra and
// tok_get_dec read them, two digits each but for the seconds.
struct sexagesimal {
    int32_t units;
    int32_t minutes;
    double seconds;
};

// The three tokens at p, the first at most max_units, the minutes at most
// 59, the seconds at most 60. False for any other text.
[[gnu::always_inline]] inline bool take_sexagesimal(const char *&p, int32_t max_units,
                                                    sexagesimal &v) {
    v.units = take_uint<2, 2>(p);
    if (v.units < 0 || v.units > max_units) return false;
    v.minutes = take_uint<2, 2>(p);
    if (v.minutes < 0 || v.minutes > 59) return false;
    return take_seconds(p, v.seconds) && v.seconds <= 60.0;
}

// Moves p over the tokens that `stop` does not accept by their first
// character, counting them in k, to the first one it accepts. False when
// the text ends first, or when that token's index (k) would be above
// last_index, so that a field of n tokens stays inside the first
// max_tokens with last_index max_tokens - n.
template <class Stop> bool skip_until(const char *&p, int &k, int last_index, Stop stop) {
    for (;; ++k) {
        if (k > last_index) return false;
        if (stop(*p)) return true;
        if (*p == '\0') return false;
        p = next_token(token_end(p));
    }
}

} // namespace

int astrokit::read_calendar_position(const char **pos, int max_tokens, double *mjd, radec *where) {
    const char *p = astrokit::scan::skip_blanks(*pos);
    if (max_tokens < 12) return 0; // a date of up to 6 tokens, then 3 for each coordinate
    bool joined = false;

    // Date: four-digit year, month word or number, day; then the hour, and
    // minutes and seconds while each is joined to the next.
    const int32_t year = take_uint<4, 4>(p);
    if (year <= last_refused_year) return 0;
    int32_t month = 0;
    if (ascii::is_digit(*p)) {
        month = take_uint<1, 2>(p);
    } else if ((class_of(p[0]) & cc_letter) && (class_of(p[1]) & cc_letter) &&
               (class_of(p[2]) & cc_letter) && ends_inside(p[3])) {
        month = match_months3(p);
        p = next_token(p + 3);
    }
    if (month < 1 || month > 12) return 0;
    const int32_t day = take_uint<1, 2>(p);
    if (day < 1 || day > 31) return 0;
    double date = static_cast<double>(days_before(year, month) + day - 1);
    const int32_t hour = take_uint<1, 2>(p, &joined);
    if (hour < 0 || hour > 23) return 0;
    date += hour / 24.0;
    int k = 4;
    if (joined) {
        const int32_t minutes = take_uint<2, 2>(p, &joined);
        if (minutes < 0 || minutes > 59) return 0;
        date += minutes / 1440.0;
        ++k;
        if (joined) {
            const int32_t seconds = take_uint<2, 2>(p);
            if (seconds < 0 || seconds > 59) return 0;
            date += seconds / 86400.0;
            ++k;
        }
    }

    // Right ascension: the first token that may be an unsigned number, as
    // two-digit hours and minutes and the seconds.
    if (!skip_until(p, k, max_tokens - 3, [](char c) { return ascii::is_digit(c) || c == '.'; }))
        return 0;
    sexagesimal ra;
    if (!take_sexagesimal(p, 23, ra)) return 0;
    k += 3;

    // Declination: the first token that may be a number at all, as signed
    // two-digit degrees, arcminutes and arcseconds.
    if (!skip_until(p, k, max_tokens - 3,
                    [](char c) { return ascii::is_digit(c) || c == '.' || ascii::is_sign(c); }) ||
        !ascii::is_sign(*p))
        return 0;
    const bool south = *p == '-';
    ++p;
    sexagesimal dec;
    if (!take_sexagesimal(p, 89, dec)) return 0;
    k += 3;

    const int32_t d = south ? -dec.units : dec.units;
    const double arcsec = south ? 3600 * d - 60 * dec.minutes - dec.seconds
                                : 3600 * d + 60 * dec.minutes + dec.seconds;
    *mjd = date;
    where->ra = (3600 * ra.units + 60 * ra.minutes + ra.seconds) * rad_per_time_sec;
    where->dec = arcsec * rad_per_arcsec;
    *pos = p;
    return k;
}
