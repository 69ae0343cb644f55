// Speed of the coordinate and date readers against an sscanf reading of the
// same fields, measured in the same run; the ratios come at the end, first
// from the table's medians, then, the figures that count, from paired
// rounds: each round times both sides back to back over the same texts and
// the median of the rounds' own ratios is taken, which a slow spell of the
// machine cannot tilt towards one side.
//
//   cmake --preset release && cmake --build --preset release -j2 --target bench_coords
//   build/release/bench/bench_coords --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true    (one command line)
//
// The baselines are the sscanf readings: sscanf is what a C program would
// write for these fields, so it is the bar the hand-written readers must
// clear to earn their code. Goals: parse_equatorial at least 10 times and
// tokenise + tok_get_date at least 6.7 times as fast as the baselines.
//
// BM_tokenise_from_chars is the same tokeniser with every number given to
// std::from_chars (libstdc++ 12: fast_float, locale-free) instead of being
// valued in the scan; its ratio says what the scan's own values are worth.
// Measured with the command above (2 cores shared with other builds, load
// about 5; median CPU time of 5 repetitions, six ephemeris lines of 14
// tokens each, two runs): tokenise 76 and 85 ns a line,
// tokenise_from_chars 148 and 145 ns, ratios 1.95 and 1.71. So the scan
// keeps its own values where they are exact (up to 9 integer and 15 decimal
// digits), and every longer number goes to std::from_chars.
//
// allocs_per_call counts malloc and realloc calls inside the timed loop (glibc
// builds without sanitizers; operator new allocates through malloc there); it
// must stay 0 for the project's readers.
#include "coords/parse.h"

#include <benchmark/benchmark.h>

#include "paired_timing.hpp"
#include "tokeniser.hpp"
#include "units.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <unistd.h>

// ---------------------------------------------------------------------------
// Allocation counter.

namespace {
unsigned long g_allocs = 0;
} // namespace

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_realloc(void *p, size_t size);
extern "C" void *malloc(size_t size) noexcept {
    ++g_allocs;
    return __libc_malloc(size);
}
extern "C" void *realloc(void *p, size_t size) noexcept {
    ++g_allocs;
    return __libc_realloc(p, size);
}
#endif

namespace {

// ---------------------------------------------------------------------------
// Realistic input: ephemeris-like lines and coordinate texts.

const char *const ephemeris_lines[] = {
    "2004-Jan-05 00:00  12 34 56.70 +05 30 00.0  15.2  0.35  0.21",
    "2004-Jan-06 00:00  12 35 12.44 +05 28 41.2  15.2  0.35  0.22",
    "2004-Jan-07 00:00  12 35 28.09 -05 27 22.8  15.3  0.36  0.22",
    "2004-Jan-08 00:00  12 35 43.61 +05 26 04.9  15.3  0.36  0.23",
    "2004 Jan 09 12:30:15  12 35 58.95 -05 24 48.0  15.3  0.37  0.23",
    "2004 01 10 1230  12 36 14.10 +05 23 32.2  15.4  0.37  0.24",
};

// The date columns of such lines.
const char *const date_texts[] = {
    "2004-Jan-05 00:00", "2004-Jan-06 06:30",    "2004 Jan 09 12:30:15",
    "2004 01 10 1230",   "2004 Feb 29 23:59:59", "2004-Mar-01 18:00",
};

const char *const coordinate_texts[] = {
    "12 34 56.7 +05 30 00",  "12:34:56.70 -05:30:00.5",   "23 59 59.99 +89 59 59.9",
    "05:00:00 -00:30:00",    "01 02 03.456 -45 06 07.89", "18 36 56.336 +38 47 01.28",
    "12 34 56.70 +05 30 00", "00 42 44.3 +41 16 09",
};

template <size_t N> const char *pick(const char *const (&lines)[N], size_t i) {
    return lines[i % N];
}

// ---------------------------------------------------------------------------
// The sscanf baselines: the same fields, read and converted the usual way.

using astrokit::units::pi;

struct eph_fields {
    int y, mon, d, h, min, s;
    char month[4];
    int rh, rm, dd, dm;
    double rs, ds, mag, e1, e2;
    char sign;
};

// All fields of an ephemeris line.
int sscanf_fields(const char *line, eph_fields &f) {
    int n = std::sscanf(line, "%d-%3s-%d %d:%d %d %d %lf %c%d %d %lf %lf %lf %lf", &f.y, f.month,
                        &f.d, &f.h, &f.min, &f.rh, &f.rm, &f.rs, &f.sign, &f.dd, &f.dm, &f.ds,
                        &f.mag, &f.e1, &f.e2);
    if (n == 15) return n;
    n = std::sscanf(line, "%d %3s %d %d:%d:%d %d %d %lf %c%d %d %lf %lf %lf %lf", &f.y, f.month,
                    &f.d, &f.h, &f.min, &f.s, &f.rh, &f.rm, &f.rs, &f.sign, &f.dd, &f.dm, &f.ds,
                    &f.mag, &f.e1, &f.e2);
    if (n == 16) return n;
    int hm = 0;
    n = std::sscanf(line, "%d %d %d %d %d %d %lf %c%d %d %lf %lf %lf %lf", &f.y, &f.mon, &f.d, &hm,
                    &f.rh, &f.rm, &f.rs, &f.sign, &f.dd, &f.dm, &f.ds, &f.mag, &f.e1, &f.e2);
    return n;
}

// The date at the start of an ephemeris line, as an MJD.
int sscanf_date(const char *line, double &mjd) {
    static const char names[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    static const int offset[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    int y, m = 0, d, h = 0, mi = 0, s = 0;
    char month[4] = "";
    if (std::sscanf(line, "%d-%3s-%d %d:%d", &y, month, &d, &h, &mi) != 5 &&
        std::sscanf(line, "%d %3s %d %d:%d:%d", &y, month, &d, &h, &mi, &s) != 6) {
        int hm;
        if (std::sscanf(line, "%d %d %d %d", &y, &m, &d, &hm) != 4) return 0;
        h = hm / 100;
        mi = hm % 100;
    }
    if (m == 0)
        for (int i = 0; i < 12; ++i)
            if (month[0] == names[3 * i] && month[1] == names[3 * i + 1] &&
                month[2] == names[3 * i + 2])
                m = i + 1;
    if (m < 1 || m > 12) return 0;
    const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    const int leaps =
        (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400 - (1859 / 4 - 1859 / 100 + 1859 / 400);
    const int days = 365 * y - 678490 + leaps + offset[m - 1] + (m >= 3 && leap);
    mjd = days + d - 1 + (3600 * h + 60 * mi + s) / 86400.0;
    return 1;
}

// A coordinate text: sexagesimal with blanks or colons, else decimal degrees.
int sscanf_equatorial(const char *text, radec &pos) {
    int rh, rm, dd, dm;
    double rs, ds;
    char sign;
    if (std::sscanf(text, "%d%*[ :]%d%*[ :]%lf %c%d%*[ :]%d%*[ :]%lf", &rh, &rm, &rs, &sign, &dd,
                    &dm, &ds) == 7) {
        pos.ra = (3600 * rh + 60 * rm + rs) * (pi / 43200);
        const double a = 3600 * dd + 60 * dm + ds;
        pos.dec = (sign == '-' ? -a : a) * (pi / 648000);
        return 0;
    }
    double ra, dec;
    if (std::sscanf(text, "%lf %lf", &ra, &dec) != 2) return -1;
    pos.ra = ra * (pi / 180);
    pos.dec = dec * (pi / 180);
    return 0;
}

// ---------------------------------------------------------------------------
// Benchmarks.

void count_allocs(benchmark::State &state, unsigned long before) {
    state.counters["allocs_per_call"] = benchmark::Counter(static_cast<double>(g_allocs - before) /
                                                           static_cast<double>(state.iterations()));
}

// One call of each reader and baseline on the i-th text of its set. The
// benchmarks below make one per iteration, the paired rounds in main
// calls_per_round of them in a row; each is inlined into those loops, so
// that a call costs what the reader costs, not a call more.

[[gnu::always_inline]] inline void tokenise_call(size_t i) {
    token t[64];
    benchmark::DoNotOptimize(tokenise(pick(ephemeris_lines, i), t, 64));
    benchmark::ClobberMemory();
}
// The same tokeniser, every number valued by std::from_chars.
[[gnu::always_inline]] inline void tokenise_from_chars_call(size_t i) {
    token t[64];
    benchmark::DoNotOptimize(astrokit::tokenise_from_chars(pick(ephemeris_lines, i), t, 64));
    benchmark::ClobberMemory();
}
[[gnu::always_inline]] inline void sscanf_fields_call(size_t i) {
    eph_fields f;
    benchmark::DoNotOptimize(sscanf_fields(pick(ephemeris_lines, i), f));
    benchmark::ClobberMemory();
}
// From the text: tokenise, then tok_get_date.
[[gnu::always_inline]] inline void tokenise_tok_get_date_call(size_t i) {
    token t[64];
    double mjd = 0;
    tokenise(pick(date_texts, i), t, 64);
    benchmark::DoNotOptimize(tok_get_date(t, &mjd));
    benchmark::DoNotOptimize(mjd);
}
[[gnu::always_inline]] inline void sscanf_date_call(size_t i) {
    double mjd = 0;
    benchmark::DoNotOptimize(sscanf_date(pick(date_texts, i), mjd));
    benchmark::DoNotOptimize(mjd);
}
[[gnu::always_inline]] inline void parse_equatorial_call(size_t i) {
    radec pos;
    benchmark::DoNotOptimize(parse_equatorial(pick(coordinate_texts, i), &pos));
    benchmark::DoNotOptimize(pos);
}
[[gnu::always_inline]] inline void sscanf_equatorial_call(size_t i) {
    radec pos;
    benchmark::DoNotOptimize(sscanf_equatorial(pick(coordinate_texts, i), pos));
    benchmark::DoNotOptimize(pos);
}

template <void (*Call)(size_t)> void each_iteration(benchmark::State &state) {
    size_t i = 0;
    const unsigned long before = g_allocs;
    for (auto _ : state)
        Call(i++);
    count_allocs(state, before);
}

void BM_tokenise(benchmark::State &state) {
    each_iteration<tokenise_call>(state);
}
BENCHMARK(BM_tokenise);

void BM_tokenise_from_chars(benchmark::State &state) {
    each_iteration<tokenise_from_chars_call>(state);
}
BENCHMARK(BM_tokenise_from_chars);

void BM_sscanf_fields(benchmark::State &state) {
    each_iteration<sscanf_fields_call>(state);
}
BENCHMARK(BM_sscanf_fields);

// tok_get_date alone, on date texts tokenised beforehand.
void BM_tok_get_date(benchmark::State &state) {
    constexpr size_t n = std::size(date_texts);
    token t[n][64];
    for (size_t k = 0; k < n; ++k)
        tokenise(date_texts[k], t[k], 64);
    double mjd = 0;
    size_t i = 0;
    const unsigned long before = g_allocs;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tok_get_date(t[i++ % n], &mjd));
        benchmark::DoNotOptimize(mjd);
    }
    count_allocs(state, before);
}
BENCHMARK(BM_tok_get_date);

void BM_tokenise_tok_get_date(benchmark::State &state) {
    each_iteration<tokenise_tok_get_date_call>(state);
}
BENCHMARK(BM_tokenise_tok_get_date);

void BM_sscanf_date(benchmark::State &state) {
    each_iteration<sscanf_date_call>(state);
}
BENCHMARK(BM_sscanf_date);

void BM_parse_equatorial(benchmark::State &state) {
    each_iteration<parse_equatorial_call>(state);
}
BENCHMARK(BM_parse_equatorial);

void BM_sscanf_equatorial(benchmark::State &state) {
    each_iteration<sscanf_equatorial_call>(state);
}
BENCHMARK(BM_sscanf_equatorial);

// The paired rounds: calls_per_round calls, over the same texts.
constexpr int paired_rounds = 51;
constexpr size_t calls_per_round = 20000;

template <void (*Call)(size_t)> void round_of_calls() {
    for (size_t i = 0; i < calls_per_round; ++i)
        Call(i);
}

// ---------------------------------------------------------------------------
// Reporter that also keeps the fastest CPU time of each benchmark, so that
// the ratios against the baselines can be printed at the end.

class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal, so that saved output stays plain text.
    ratio_reporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}
    std::map<std::string, double> best;
    void ReportRuns(const std::vector<Run> &runs) override {
        // Single runs, or the medians when only aggregates are reported.
        for (const Run &r : runs) {
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            const std::string &name = r.run_name.function_name;
            const double t = r.GetAdjustedCPUTime();
            auto it = best.find(name);
            if (it == best.end() || t < it->second) best[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// The baselines must read the same values as the project's readers, or the
// comparison means nothing.
bool baselines_agree() {
    bool ok = true;
    for (const char *text : date_texts) {
        token t[64];
        double ours = 0, theirs = 1;
        if (tokenise(text, t, 64) != 0 || tok_get_date(t, &ours) == 0 ||
            sscanf_date(text, theirs) == 0 || std::fabs(ours - theirs) > 1e-9) {
            std::fprintf(stderr, "date baseline disagrees on \"%s\"\n", text);
            ok = false;
        }
    }
    for (const char *text : coordinate_texts) {
        radec ours{}, theirs{1, 1};
        if (parse_equatorial(text, &ours) != 0 || sscanf_equatorial(text, theirs) != 0 ||
            std::fabs(ours.ra - theirs.ra) > 1e-12 || std::fabs(ours.dec - theirs.dec) > 1e-12) {
            std::fprintf(stderr, "coordinate baseline disagrees on \"%s\"\n", text);
            ok = false;
        }
    }
    for (const char *line : ephemeris_lines) {
        eph_fields f;
        if (sscanf_fields(line, f) < 14) {
            std::fprintf(stderr, "field baseline cannot read \"%s\"\n", line);
            ok = false;
        }
    }
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    if (!baselines_agree()) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const struct {
        const char *ours, *baseline;
        double goal;
    } pairs[] = {{"BM_tokenise", "BM_tokenise_from_chars", 1.0},
                 {"BM_tokenise", "BM_sscanf_fields", 3.0},
                 {"BM_tokenise_tok_get_date", "BM_sscanf_date", 6.7},
                 {"BM_parse_equatorial", "BM_sscanf_equatorial", 10.0}};
    std::printf("\nSpeed-up against the baseline (the table's median CPU times)\n");
    for (const auto &p : pairs) {
        const auto a = reporter.best.find(p.ours), b = reporter.best.find(p.baseline);
        if (a == reporter.best.end() || b == reporter.best.end() || a->second <= 0) continue;
        std::printf("  %-26s %6.2fx  against %-24s (goal: %.1f or more)\n", p.ours,
                    b->second / a->second, p.baseline, p.goal);
    }

    // The same speed-ups from paired rounds: each round times both sides
    // back to back over the same texts, and the median of the rounds' own
    // ratios is taken, so that a slow spell of the machine (whose speed
    // wanders by a fifth within seconds here) touches both sides alike.
    const struct {
        const char *ours, *baseline;
        void (*run_ours)(), (*run_baseline)();
        double goal;
    } rounds[] = {
        {"tokenise", "tokenise_from_chars", round_of_calls<tokenise_call>,
         round_of_calls<tokenise_from_chars_call>, 1.0},
        {"tokenise", "sscanf_fields", round_of_calls<tokenise_call>,
         round_of_calls<sscanf_fields_call>, 3.0},
        {"tokenise + tok_get_date", "sscanf_date", round_of_calls<tokenise_tok_get_date_call>,
         round_of_calls<sscanf_date_call>, 6.7},
        {"parse_equatorial", "sscanf_equatorial", round_of_calls<parse_equatorial_call>,
         round_of_calls<sscanf_equatorial_call>, 10.0},
    };
    std::printf("\nSpeed-up against the baseline (median of %d paired rounds, thread CPU time)\n",
                paired_rounds);
    for (const auto &r : rounds) {
        const auto q = bench_timing::median_round_ratios(paired_rounds, r.run_baseline, r.run_ours);
        std::printf("  %-26s %6.2fx  against %-24s (goal: %.1f or more)\n", r.ours, q.cpu,
                    r.baseline, r.goal);
    }
    return 0;
}
