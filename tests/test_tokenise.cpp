// Tokeniser: token types, values, joined flags, end marker, capacity.
#include "coords/parse.h"
#include "coords/date.h"

#include <gtest/gtest.h>

#include "tokeniser.hpp"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// n random decimal digits.
std::string random_digits(std::mt19937 &rng, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += static_cast<char>('0' + rng() % 10);
    return s;
}

// One token as a test expects it: text, type, joined, and the value that
// its type makes valid.
struct tok {
    const char *text;
    int type;
    int joined;
    double value = 0;
};

std::vector<token> run(const char *line, int capacity = 64) {
    std::vector<token> t(static_cast<size_t>(capacity));
    if (tokenise(line, t.data(), capacity) != 0) return {};
    size_t n = 0;
    while (t[n].type != TOK_END)
        ++n;
    EXPECT_EQ(t[n].text, nullptr);
    t.resize(n);
    return t;
}

void expect_tokens(const char *line, const std::vector<tok> &want) {
    SCOPED_TRACE(line);
    const std::vector<token> got = run(line);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("token " + std::to_string(i));
        EXPECT_EQ(std::string(got[i].text, static_cast<size_t>(got[i].len)), want[i].text);
        EXPECT_EQ(got[i].type, want[i].type);
        EXPECT_EQ(got[i].joined, want[i].joined);
        if (got[i].type == TOK_UREAL || got[i].type == TOK_SREAL) {
            EXPECT_EQ(got[i].dval, want[i].value);
            EXPECT_EQ(std::signbit(got[i].dval), std::signbit(want[i].value));
        } else if (got[i].type != TOK_OTHER) {
            EXPECT_EQ(got[i].ival, static_cast<int>(want[i].value));
        }
    }
}

TEST(Tokenise, OneTokenTypesAndValues) {
    const tok cases[] = {
        {"0930", TOK_UINT, 0, 930},
        {"99999999999", TOK_UINT, 0, 2147483647},
        {"-99999999999", TOK_SINT, 0, -2147483648.0},
        {"-2147483648", TOK_SINT, 0, -2147483648.0},
        {"+", TOK_SINT, 0, 0},
        {"-", TOK_SINT, 0, 0},
        {"+07", TOK_SINT, 0, 7},
        {".", TOK_UREAL, 0, 0.0},
        {"5.", TOK_UREAL, 0, 5.0},
        {"12.5", TOK_UREAL, 0, 12.5},
        {"45296.7", TOK_UREAL, 0, 45296.7},
        {"0.1", TOK_UREAL, 0, 0.1},
        {"-.", TOK_SREAL, 0, 0.0},
        {"-0.0", TOK_SREAL, 0, -0.0},
        {"+.5", TOK_SREAL, 0, 0.5},
        {"-30.25", TOK_SREAL, 0, -30.25},
        // More digits than the fast conversion takes: still correctly rounded.
        {"3.14159265358979323846264", TOK_UREAL, 0, 3.14159265358979323846264},
        {"123456789012345678901234567890.5", TOK_UREAL, 0, 123456789012345678901234567890.5},
        {"0.00000000000000000000000012345", TOK_UREAL, 0, 1.2345e-25},
        {"jan", TOK_MONTH, 0, 1},
        {"JAN", TOK_MONTH, 0, 1},
        {"Jan.", TOK_MONTH, 0, 1},
        {"Jun.", TOK_MONTH, 0, 6},
        {"dEC.", TOK_MONTH, 0, 12},
        {"May", TOK_MONTH, 0, 5},
        {"june", TOK_MONTH, 0, 6},
        {"SEPTEMBER", TOK_MONTH, 0, 9},
        {"febuary", TOK_MONTH, 0, 2},
        {"February", TOK_OTHER, 0},
        {"Jux", TOK_OTHER, 0},
        {"Ja1", TOK_OTHER, 0},
        {"J@N", TOK_OTHER, 0},
        {"Ja1.", TOK_OTHER, 0},
        {"Sept.", TOK_OTHER, 0},
        {"Sept", TOK_OTHER, 0},
        {"Ju", TOK_OTHER, 0},
        {"Mayday", TOK_OTHER, 0},
        {"1.2.3", TOK_OTHER, 0},
        {"12a", TOK_OTHER, 0},
        {"a1", TOK_OTHER, 0},
        {"x", TOK_OTHER, 0},
        {"1.5e3", TOK_OTHER, 0},
        {"12h", TOK_OTHER, 0},
        {"5+", TOK_OTHER, 0},
    };
    for (const auto &c : cases)
        expect_tokens(c.text, {c});
}

// Every word of three letters is a month exactly when it spells one of the
// abbreviations in months3, ignoring case, and then that month; so is the
// word and a point. Covers all 140,608 such words.
TEST(Tokenise, ThreeLetterWordsAgainstTheAbbreviations) {
    std::string letters;
    for (char c = 'a'; c <= 'z'; ++c)
        letters += {c, static_cast<char>(c - 'a' + 'A')};
    const auto fold = [](char c) { return static_cast<char>(c | 0x20); };
    int months_found = 0;
    for (const char a : letters)
        for (const char b : letters)
            for (const char c : letters) {
                int want = 0;
                for (int m = 0; m < 12; ++m)
                    if (fold(a) == fold(months3[m][0]) && fold(b) == fold(months3[m][1]) &&
                        fold(c) == fold(months3[m][2]))
                        want = m + 1;
                months_found += want != 0;
                for (const std::string &word : {std::string{a, b, c}, std::string{a, b, c, '.'}}) {
                    token t[2];
                    ASSERT_EQ(tokenise(word.c_str(), t, 2), 0) << word;
                    ASSERT_EQ(t[0].type, want ? TOK_MONTH : TOK_OTHER) << word;
                    if (want) {
                        ASSERT_EQ(t[0].ival, want) << word;
                    }
                }
            }
    EXPECT_EQ(months_found, 12 * 8); // each month in 2^3 casings
}

TEST(Tokenise, JoinersAndSeparators) {
    expect_tokens("2004-Jan-05 12:30", {{"2004", TOK_UINT, 1, 2004},
                                        {"Jan", TOK_MONTH, 1, 1},
                                        {"05", TOK_UINT, 0, 5},
                                        {"12", TOK_UINT, 1, 12},
                                        {"30", TOK_UINT, 0, 30}});
    expect_tokens("12: 30", {{"12", TOK_UINT, 0, 12}, {"30", TOK_UINT, 0, 30}});
    expect_tokens("12 :30", {{"12", TOK_UINT, 0, 12}, {":30", TOK_OTHER, 0}});
    expect_tokens("12::30", {{"12", TOK_UINT, 1, 12}, {":30", TOK_OTHER, 0}});
    expect_tokens("12-05", {{"12", TOK_UINT, 1, 12}, {"05", TOK_UINT, 0, 5}});
    expect_tokens("12 -05", {{"12", TOK_UINT, 0, 12}, {"-05", TOK_SINT, 0, -5}});
    expect_tokens("150.5/-30.25",
                  {{"150.5", TOK_UREAL, 1, 150.5}, {"-30.25", TOK_SREAL, 0, -30.25}});
    expect_tokens("12:", {{"12", TOK_UINT, 0, 12}});
    expect_tokens("\t 12\xb0"
                  "30\x01"
                  "45\n",
                  {{"12", TOK_UINT, 0, 12}, {"30", TOK_UINT, 0, 30}, {"45", TOK_UINT, 0, 45}});
    // A comma is neither separator nor joiner: "1,2" is one word.
    expect_tokens("1,2", {{"1,2", TOK_OTHER, 0}});
    // Only the one character that ended a token is consumed: a joiner after
    // a blank starts the next token.
    expect_tokens("12 - 5",
                  {{"12", TOK_UINT, 0, 12}, {"-", TOK_SINT, 0, 0}, {"5", TOK_UINT, 0, 5}});
}

TEST(Tokenise, NoTokenLeavesArrayUntouched) {
    const struct {
        const char *line;
        int capacity;
    } cases[] = {{"", 8}, {" \t\r\n", 8}, {"\x80\xff", 8}, {"12 34", 1}, {"12 34", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        token t[8];
        std::memset(t, 0xa5, sizeof t);
        token before[8];
        std::memcpy(before, t, sizeof t);
        EXPECT_EQ(tokenise(c.line, t, c.capacity), -1);
        EXPECT_EQ(std::memcmp(before, t, sizeof t), 0);
    }
    token t[2];
    EXPECT_EQ(tokenise(nullptr, t, 2), -1);
}

TEST(Tokenise, CapacityCutsSilently) {
    // Seven records: six tokens and the end marker; the sixth is not joined
    // although a joiner follows it in the line.
    const char *line = "1 2 3 4 5 6:7 8 9 10";
    token t[8];
    t[7].type = 99;
    ASSERT_EQ(tokenise(line, t, 7), 0);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(t[i].type, TOK_UINT);
        EXPECT_EQ(t[i].ival, i + 1);
        EXPECT_EQ(t[i].joined, 0);
    }
    EXPECT_EQ(t[6].type, TOK_END);
    EXPECT_EQ(t[6].text, nullptr);
    EXPECT_EQ(t[7].type, 99);
}

// Random numbers of every length around the conversion's limits (15 and 19
// digits, 2^53, int32_t saturation), leading zeros included, each read as
// std::from_chars reads its digits: the correctly rounded double, bit for
// bit, and the saturated integer.
TEST(Tokenise, NumbersAgreeWithFromCharsOnRandomTexts) {
    std::mt19937 rng(20041205);
    auto digits = [&](int n) { return random_digits(rng, n); };
    for (int round = 0; round < 2000; ++round) {
        // Eight numbers to a line, so that each is scanned amid others.
        std::string line;
        std::vector<std::string> texts;
        for (int i = 0; i < 8; ++i) {
            std::string t = rng() % 5 == 0 ? "-" : rng() % 5 == 0 ? "+" : "";
            if (rng() % 4 == 0) t += std::string(rng() % 20, '0');
            t += digits(static_cast<int>(rng() % 24));
            if (rng() % 3 != 0) {
                t += '.';
                t += digits(static_cast<int>(rng() % 24));
            }
            if (t.empty()) t = "0";
            texts.push_back(t);
            line += t;
            line += rng() % 2 ? ' ' : '\t';
        }
        SCOPED_TRACE(line);
        const std::vector<token> got = run(line.c_str());
        ASSERT_EQ(got.size(), texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            const std::string &t = texts[i];
            const bool sign = t[0] == '+' || t[0] == '-';
            const std::string body = t.substr(sign ? 1 : 0);
            const bool point = body.find('.') != std::string::npos;
            if (point) {
                ASSERT_EQ(got[i].type, sign ? TOK_SREAL : TOK_UREAL) << t;
                double want = 0.0;
                if (body != ".") {
                    auto r = std::from_chars(body.data(), body.data() + body.size(), want,
                                             std::chars_format::fixed);
                    ASSERT_EQ(r.ptr, body.data() + body.size()) << t;
                    if (t[0] == '-') want = -want;
                }
                uint64_t a, b;
                std::memcpy(&a, &got[i].dval, sizeof a);
                std::memcpy(&b, &want, sizeof b);
                EXPECT_EQ(a, b) << t;
            } else {
                ASSERT_EQ(got[i].type, sign ? TOK_SINT : TOK_UINT) << t;
                // Saturated at 2^31 in magnitude, as the tokeniser promises.
                int64_t v = 0;
                for (char c : body)
                    v = std::min<int64_t>(v * 10 + (c - '0'), int64_t{1} << 31);
                const int64_t want = t[0] == '-' ? -v : std::min<int64_t>(v, INT32_MAX);
                EXPECT_EQ(got[i].ival, want) << t;
            }
        }
    }
}

// The values that the scan computes itself are those of std::from_chars:
// the tokeniser and its variant that gives every number to std::from_chars
// return the same records, bit for bit, on lines of numbers of every length
// (overflow and underflow included), words, months and joiners.
TEST(Tokenise, ScanValuesEqualTheFromCharsVariant) {
    std::mt19937 rng(19900101);
    const std::string pieces[] = {"-",
                                  "+",
                                  ".",
                                  ":",
                                  "/",
                                  "Jan",
                                  "june",
                                  "n.a.",
                                  "x",
                                  "12a",
                                  "1.2.3",
                                  std::string(400, '9'),
                                  "0." + std::string(400, '0') + "1",
                                  "-" + std::string(30, '0')};
    auto digits = [&](int n) { return random_digits(rng, n); };
    for (int round = 0; round < 2000; ++round) {
        std::string line;
        for (int i = 0; i < 10; ++i) {
            if (rng() % 3 == 0) {
                line += pieces[rng() % std::size(pieces)];
            } else {
                line += rng() % 4 == 0 ? "-" : "";
                line += digits(static_cast<int>(rng() % 22));
                if (rng() % 2) line += "." + digits(static_cast<int>(rng() % 22));
            }
            line += " :-/\t"[rng() % 5];
        }
        SCOPED_TRACE(line);
        token a[64], b[64];
        ASSERT_EQ(tokenise(line.c_str(), a, 64),
                  astrokit::tokenise_from_chars(line.c_str(), b, 64));
        for (int i = 0; a[i].type != TOK_END; ++i) {
            ASSERT_EQ(a[i].text, b[i].text);
            EXPECT_EQ(a[i].len, b[i].len);
            ASSERT_EQ(a[i].type, b[i].type);
            EXPECT_EQ(a[i].joined, b[i].joined);
            if (a[i].type == TOK_UREAL || a[i].type == TOK_SREAL) {
                uint64_t x, y;
                std::memcpy(&x, &a[i].dval, sizeof x);
                std::memcpy(&y, &b[i].dval, sizeof y);
                EXPECT_EQ(x, y) << i;
            } else if (a[i].type != TOK_OTHER) {
                EXPECT_EQ(a[i].ival, b[i].ival) << i;
            }
        }
    }
}

// A line split a few tokens at a time by tokenise_some gives the tokens of
// one tokenise call, joined flags included, wherever the steps fall: across
// "12:30", "12: 30", "12::30", at the end of the line and at the cut of a
// line longer than the array.
TEST(Tokenise, SplitInStepsEqualsOneCall) {
    std::mt19937 rng(20040105);
    const char *const pieces[] = {"12", "30", "-05", "Jan", "x", "1.5", ":", "-", "/", "::"};
    const char *const gaps[] = {"", "", " ", "  ", "\t", ":", "-", "/"};
    for (int round = 0; round < 3000; ++round) {
        std::string line;
        const int n = static_cast<int>(rng() % 80);
        for (int i = 0; i < n; ++i) {
            line += pieces[rng() % std::size(pieces)];
            line += gaps[rng() % std::size(gaps)];
        }
        SCOPED_TRACE(line);
        token want[64];
        const bool any = tokenise(line.c_str(), want, 64) == 0;
        for (int step = 1; step <= 9; ++step) {
            token got[64];
            const char *pos = line.c_str();
            int stored = 0;
            for (;;) {
                const int count = std::min(step, 63 - stored);
                const int k = astrokit::tokenise_some(&pos, got + stored, count);
                stored += k;
                if (k < count || stored == 63) break;
            }
            ASSERT_EQ(stored > 0, any) << step;
            if (!any) continue;
            got[stored - 1].joined = 0;
            ASSERT_EQ(want[stored].type, TOK_END) << step;
            for (int i = 0; i < stored; ++i) {
                ASSERT_EQ(got[i].text, want[i].text) << step << " " << i;
                EXPECT_EQ(got[i].len, want[i].len);
                EXPECT_EQ(got[i].type, want[i].type);
                EXPECT_EQ(got[i].joined, want[i].joined) << step << " " << i;
            }
        }
    }
}

// A host that switched to a comma-decimal locale still reads '.' numbers.
TEST(Tokenise, IgnoresProcessLocale) {
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    const std::vector<token> got = run("12.5 -0.25 12,5");
    std::setlocale(LC_ALL, "C");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].dval, 12.5);
    EXPECT_EQ(got[1].dval, -0.25);
    EXPECT_EQ(got[2].type, TOK_OTHER);
}

} // namespace
