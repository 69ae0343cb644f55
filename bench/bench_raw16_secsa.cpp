// Benchmarks, each with its floor measured in the same run:
//   secsa_str (positions per second) against snprintf of the same fields,
//     already split into integers, into a buffer of the same size;
//   read_raw16 of a 64 MiB file into a reused buffer against open(), one
//     bare read() into a buffer of the same size, and close().
// The table shows throughput; the ratios printed after it come from
// alternating rounds of each routine and its floor, median thread CPU time,
// which other processes on a shared machine do not inflate.
// Run: build/release/bench/bench_raw16_secsa
// (the 64 MiB file is written to $TMPDIR or /tmp and removed afterwards).
#include "imageio/raw16.h"
#include "imageio/secsa.h"

#include <benchmark/benchmark.h>

#include "paired_timing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int n_positions = 4096;
constexpr int raw_size = 64 << 20;

std::vector<radec> positions;
std::string raw_path;

// The fields of the full form, split as secsa_str splits them.
struct fields {
    int h, m, s, cs;
    char sign;
    int d, am, as, t;
};
std::vector<fields> split;

void make_positions() {
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> ra(0, 2 * std::numbers::pi);
    std::uniform_real_distribution<double> dec(-std::numbers::pi / 2, std::numbers::pi / 2);
    for (int i = 0; i < n_positions; ++i) {
        radec p{ra(rng), dec(rng)};
        positions.push_back(p);
        auto n = static_cast<int>(std::round(p.ra * 1375098.7083139757)) % 8640000;
        auto k = std::abs(static_cast<int>(std::round(p.dec * 2062648.0624709637)));
        split.push_back({n / 360000, n % 360000 / 6000, n % 6000 / 100, n % 100,
                         p.dec >= 0 ? '+' : '-', k / 36000, k % 36000 / 600, k % 600 / 10, k % 10});
    }
}

void BM_secsa_str(benchmark::State &state) {
    std::size_t i = 0;
    for (auto _ : state) {
        char *text = secsa_str(&positions[i++ % n_positions]);
        benchmark::DoNotOptimize(text);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_snprintf_fields(benchmark::State &state) {
    char text[24];
    std::size_t i = 0;
    for (auto _ : state) {
        const fields &f = split[i++ % n_positions];
        std::snprintf(text, sizeof text, "%02d %02d %02d.%02d %c%02d %02d %02d.%d", f.h, f.m, f.s,
                      f.cs, f.sign, f.d, f.am, f.as, f.t);
        benchmark::DoNotOptimize(text);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_read_raw16_reuse(benchmark::State &state) {
    uint16_t *buffer = nullptr;
    for (auto _ : state) {
        if (read_raw16(raw_path.c_str(), &buffer, raw_size, 1024, 0) != raw_size) {
            state.SkipWithError("read_raw16 failed");
            break;
        }
        benchmark::DoNotOptimize(buffer);
    }
    state.SetBytesProcessed(state.iterations() * int64_t{raw_size});
    std::free(buffer);
}

void BM_bare_read(benchmark::State &state) {
    std::vector<char> buffer(raw_size);
    for (auto _ : state) {
        int fd = ::open(raw_path.c_str(), O_RDONLY);
        if (fd < 0 || ::read(fd, buffer.data(), raw_size) != raw_size) {
            state.SkipWithError("read failed");
            if (fd >= 0) ::close(fd);
            break;
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t{raw_size});
}

BENCHMARK(BM_secsa_str);
BENCHMARK(BM_snprintf_fields);
BENCHMARK(BM_read_raw16_reuse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bare_read)->Unit(benchmark::kMillisecond);

using bench_timing::paired_ratio;

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    make_positions();

    // The raw file: 64 MiB of a pattern, read once to be in the page cache.
    raw_path = (std::filesystem::temp_directory_path() /
                ("bench_raw16_secsa_" + std::to_string(::getpid()) + ".raw"))
                   .string();
    {
        std::vector<char> bytes(raw_size);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 31);
        std::FILE *out = std::fopen(raw_path.c_str(), "wb");
        if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
            std::perror(raw_path.c_str());
            return 1;
        }
        std::fclose(out);
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Ratios from alternating rounds of each routine and its floor.
    char text[24];
    double secsa = paired_ratio(
        41,
        [&] {
            for (const radec &p : positions)
                benchmark::DoNotOptimize(secsa_str(&p));
        },
        [&] {
            for (const fields &f : split) {
                std::snprintf(text, sizeof text, "%02d %02d %02d.%02d %c%02d %02d %02d.%d", f.h,
                              f.m, f.s, f.cs, f.sign, f.d, f.am, f.as, f.t);
                benchmark::DoNotOptimize(text);
            }
        });
    uint16_t *reused = nullptr;
    std::vector<char> plain(raw_size);
    bool ok = true;
    double raw = paired_ratio(
        21, [&] { ok &= read_raw16(raw_path.c_str(), &reused, raw_size, 1024, 0) == raw_size; },
        [&] {
            int fd = ::open(raw_path.c_str(), O_RDONLY);
            ok &= fd >= 0 && ::read(fd, plain.data(), raw_size) == raw_size;
            if (fd >= 0) ::close(fd);
        });
    std::free(reused);
    std::filesystem::remove(raw_path);
    if (!ok) {
        std::fputs("bench_raw16_secsa: a read failed\n", stderr);
        return 1;
    }
    std::printf("secsa_str: %.2f times as fast as snprintf of the same fields (median of 41 "
                "alternating rounds of %d positions, thread CPU time)\n",
                1 / secsa, n_positions);
    std::printf("read_raw16, 64 MiB, reused buffer: %.2f times the time of a bare read() (median "
                "of 21 alternating rounds, thread CPU time)\n",
                raw);
    return 0;
}
