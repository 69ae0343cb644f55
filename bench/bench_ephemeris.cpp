// read_ephemeris on a file of one million lines, against a floor measured
// in the same run: a bare fgets pass over the same file through the same
// 255-byte buffer. That is the floor because the loader must find every
// line as such a buffer gives it (a longer line is read in pieces, each
// parsed on its own), and fgets is the plain way to get them: whatever the
// loader does beyond that is the cost of parsing and storing. The loader
// itself reads 64 KiB blocks and cuts the pieces in place, which costs less
// than the floor. Goal: read_ephemeris at most 3 times the floor.
//
// The file is an observer table with a one-minute step (about 694 days),
// written to $TMPDIR (or /tmp) before the benchmarks and removed after; it
// is read once by each pass before any timing, so that every timed pass
// reads it from the page cache. The table shows each benchmark on its own;
// the ratio that counts comes last, from alternating rounds of a floor
// pass and a read_ephemeris pass, the median of the rounds' own ratios of
// thread CPU time: both passes of a round see the same machine state, and
// time that other processes hold the core is not counted.
//
// Before that, two lines on the line parser, over lines held in memory.
// First the common line: eph_parse_line reads a line of the common
// observer-table shape (this file's) straight from its characters, and
// only other lines through tokens; the line compares it with the token
// readers alone on the same lines. Measured here: about 56 against 123 ns
// a line in quiet runs (2.2 times as fast), 107-125 against 200-235 in
// slow ones (1.8-1.9 times); read_ephemeris went from 4.2-4.6 to 2.9-3.4
// times the floor with it, and to 2.9-3.0 in slow runs once its point
// array came as one block with the huge-page advice (a tenth fewer cycles).
// Finding a month abbreviation by a hash instead of a walk through the
// twelve (this file runs through all of them), and finding the next token
// with one class test after a single separator, took it from 3.05-3.12 to
// 2.88-2.91 in slow runs (alternating runs of the builds).
//
// Then the split of a line in the token path: eph_parse_tokens tokenises a
// line only as far as it reads it (this file has two columns after the
// second error value). The line compares eph_parse_tokens as a whole with
// one tokenise(line, t, 64) call alone over the same lines; when the one
// call alone costs about as much as the whole parse or more, the split
// pays. Measured on an earlier machine (2 cores shared with other builds,
// median of 11 rounds): the one call alone 1.04 to 1.07 times the whole
// parse (about 96 against 92 ns a line), and a parser that made that call
// took 1.15 times as long as the split one (131 against 114 ns a line). On
// the present one, six quiet runs gave 0.93 to 1.09: the split costs
// nothing where it does not pay.
// Run: build/release/bench/bench_ephemeris
#include <benchmark/benchmark.h>

#include "paired_timing.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "coords/parse.h"
#include "eph_line.hpp"
#include "ephemeris/eph.h"

namespace {

constexpr int n_lines = 1000000;
std::string bench_file;

// Writes the file: calendar date and time, sexagesimal position, magnitude,
// two errors and two extra columns, one point a minute from 1990 Jan 1.
bool write_file(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    static const char *const month[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int year = 1990, mon = 0, day = 1, hour = 0, minute = 0;
    for (int i = 0; i < n_lines; ++i) {
        const int ra_cs = (6480000 + 37 * i) % 8640000; // hundredths of a second of time
        const int dec_ds = (i * 7) % 1800000 - 900000;  // tenths of an arcsecond
        const int dec_abs = dec_ds < 0 ? -dec_ds : dec_ds;
        std::fprintf(f,
                     " %04d-%s-%02d %02d:%02d     %02d %02d %05.2f %c%02d %02d %04.1f  %5.2f"
                     "  %9.3f %9.3f  %13.10f %11.6f\n",
                     year, month[mon], day, hour, minute, ra_cs / 360000, ra_cs / 6000 % 60,
                     ra_cs % 6000 / 100.0, dec_ds < 0 ? '-' : '+', dec_abs / 36000,
                     dec_abs / 600 % 60, dec_abs % 600 / 10.0, 12.0 + (i % 300) / 100.0,
                     0.1 + (i % 97) / 1000.0, 0.2 + (i % 89) / 1000.0, 1.5 + i * 1e-7,
                     -3.0 + (i % 1000) / 500.0);
        // Next minute of the Gregorian calendar.
        static const int days_in[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
        if (++minute < 60) continue;
        minute = 0;
        if (++hour < 24) continue;
        hour = 0;
        if (++day <= days_in[mon] + (mon == 1 && leap)) continue;
        day = 1;
        if (++mon < 12) continue;
        mon = 0;
        ++year;
    }
    return std::fclose(f) == 0;
}

// One floor pass: every line of the file through fgets. False when the
// file cannot be opened.
bool fgets_pass() {
    std::FILE *f = std::fopen(bench_file.c_str(), "r");
    if (!f) return false;
    char line[255];
    long lines = 0;
    while (std::fgets(line, sizeof line, f))
        ++lines;
    benchmark::DoNotOptimize(lines);
    std::fclose(f);
    return true;
}

// One read_ephemeris pass. False unless every line was loaded.
bool read_ephemeris_pass() {
    ephemeris *eph = read_ephemeris(bench_file.c_str());
    const bool ok = eph && eph->n_points == n_lines;
    if (ok) benchmark::DoNotOptimize(eph->points[n_lines - 1].mjd);
    std::free(eph);
    return ok;
}

// The first lines of the file, held in memory for the split comparison.
constexpr int n_memory_lines = 100000;
std::vector<std::string> memory_lines;

bool load_memory_lines() {
    std::FILE *f = std::fopen(bench_file.c_str(), "r");
    if (!f) return false;
    char line[255];
    while (memory_lines.size() < n_memory_lines && std::fgets(line, sizeof line, f))
        memory_lines.emplace_back(line);
    std::fclose(f);
    return memory_lines.size() == n_memory_lines;
}

// A line parser over the lines in memory; false unless every line parses.
template <class Parse> bool parse_lines_pass(Parse parse) {
    eph_point pt;
    int ok = 0;
    for (const std::string &line : memory_lines)
        ok += parse(line.c_str(), &pt) == 0;
    benchmark::DoNotOptimize(pt);
    return ok == n_memory_lines;
}

// One tokenise(line, t, 64) call over each line in memory, nothing else.
bool tokenise_lines_pass() {
    token t[64];
    int ok = 0;
    for (const std::string &line : memory_lines) {
        ok += tokenise(line.c_str(), t, 64) == 0;
        benchmark::DoNotOptimize(t);
    }
    return ok == n_memory_lines;
}

void BM_fgets_floor(benchmark::State &state) {
    for (auto _ : state) {
        if (!fgets_pass()) {
            state.SkipWithError("fopen failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * n_lines);
}

void BM_read_ephemeris(benchmark::State &state) {
    for (auto _ : state) {
        if (!read_ephemeris_pass()) {
            state.SkipWithError("read_ephemeris did not load every line");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * n_lines);
}

BENCHMARK(BM_fgets_floor)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_read_ephemeris)->Unit(benchmark::kMillisecond)->Iterations(5);

// The console output, plus the time per pass of each benchmark for the ratio.
class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const auto &r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.iterations > 0) {
                real[r.benchmark_name()] = r.real_accumulated_time / r.iterations;
                cpu[r.benchmark_name()] = r.cpu_accumulated_time / r.iterations;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> real, cpu; // seconds per pass
};

using bench_timing::cpu_seconds;
using bench_timing::median;

constexpr int rounds = 15;

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    const char *tmp = std::getenv("TMPDIR");
    bench_file = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_ephemeris." +
                 std::to_string(getpid()) + ".txt";
    if (!write_file(bench_file)) {
        std::fprintf(stderr, "cannot write %s\n", bench_file.c_str());
        std::remove(bench_file.c_str());
        return 1;
    }
    // One untimed pass of each: the file is in the page cache for all that follow.
    if (!fgets_pass() || !read_ephemeris_pass()) {
        std::fprintf(stderr, "cannot read %s\n", bench_file.c_str());
        std::remove(bench_file.c_str());
        return 1;
    }
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // The line parser against the token readers alone, and the split of a
    // line: one whole-line tokenise call against the token readers.
    std::vector<double> parse_times, tokens_times, tokenise_times;
    bool split_ok = load_memory_lines();
    for (int i = 0; split_ok && i < rounds; ++i) {
        parse_times.push_back(cpu_seconds([&] { split_ok &= parse_lines_pass(eph_parse_line); }));
        tokens_times.push_back(
            cpu_seconds([&] { split_ok &= parse_lines_pass(astrokit::eph_parse_tokens); }));
        tokenise_times.push_back(cpu_seconds([&] { split_ok &= tokenise_lines_pass(); }));
    }
    memory_lines.clear();
    if (!split_ok) {
        std::fputs("bench_ephemeris: the split comparison failed\n", stderr);
        std::remove(bench_file.c_str());
        return 1;
    }

    // Alternating rounds of read_ephemeris and the floor.
    bool ok = true;
    const auto paired = bench_timing::median_round_ratios(
        rounds, [&] { ok &= read_ephemeris_pass(); }, [&] { ok &= fgets_pass(); });
    std::remove(bench_file.c_str());
    if (!ok) {
        std::fputs("bench_ephemeris: a pass failed\n", stderr);
        return 1;
    }

    // Each benchmark on its own (wall-clock and CPU time of its table row).
    const char *const floor = "BM_fgets_floor/iterations:5";
    const char *const eph = "BM_read_ephemeris/iterations:5";
    for (auto *times : {&reporter.real, &reporter.cpu}) {
        if (!times->count(floor) || !times->count(eph)) continue;
        const double f = times->at(floor), e = times->at(eph);
        std::printf("table, %s time: read_ephemeris %.0f lines/s, fgets floor %.0f lines/s, "
                    "ratio %.2f\n",
                    times == &reporter.real ? "real" : "cpu", n_lines / e, n_lines / f, e / f);
    }
    const double pl = median(parse_times), kl = median(tokens_times), tl = median(tokenise_times);
    std::printf("common line, median of %d alternating rounds over %d lines in memory: "
                "eph_parse_line %.1f ns/line, the token readers alone %.1f ns/line, "
                "ratio %.2f\n",
                rounds, n_memory_lines, pl / n_memory_lines * 1e9, kl / n_memory_lines * 1e9,
                kl / pl);
    std::printf("split, median of %d alternating rounds over %d lines in memory: "
                "the token readers %.1f ns/line, one tokenise(line, t, 64) call alone %.1f "
                "ns/line, ratio %.2f (above 1: the split pays)\n",
                rounds, n_memory_lines, kl / n_memory_lines * 1e9, tl / n_memory_lines * 1e9,
                tl / kl);
    std::printf("paired, median of %d alternating rounds' own ratios of thread CPU time: "
                "read_ephemeris / fgets floor %.2f (goal <= 3)\n",
                rounds, paired.cpu);
    benchmark::Shutdown();
    return 0;
}
