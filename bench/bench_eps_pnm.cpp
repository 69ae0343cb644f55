// bench_eps_pnm: the EPS writers, dump_pgm16 and read_pnm_grey16 on a 4096 x 4096
// image, each against a floor measured in the same run. A floor is the least
// work that any routine with the same result must do, so a ratio above 1 is
// time the routine spends beyond the job itself:
//   fwrite_eps8_16, fwrite_eps12  vs  one fwrite of as many bytes as they write:
//                                     the bytes must reach the file; composing
//                                     the hex text is the routine's own cost
//   dump_pgm16                    vs  fopen + one fwrite of the very bytes of
//                                     the file, prepared beforehand, + fclose:
//                                     the file must be written, and the
//                                     big-endian samples are the routine's work
//   read_pnm_grey16, 16-bit       vs  fopen + one fread of the file into fresh
//                                     memory + byte swap of the samples in
//                                     place: a reader that hands out host-order
//                                     samples must read them and swap them
//   read_pnm_grey16, 8-bit        vs  fopen + one fread of the file into fresh
//                                     memory + widening into fresh 16-bit
//                                     memory: the 8-bit samples must be read and
//                                     each stored as 16 bits
// Fresh memory for the floors comes from malloc with the huge-page advice
// that the library gives its own large buffers (malloc_large), so that
// the ratios compare the work, not the allocation policy.
// Every case writes to or reads from a file in /dev/shm (or the temporary
// directory), opening and closing it in each iteration. netpbm's converters run
// on the same files as a peer (whole processes, so start-up is included).
// Blocks above 1 MiB come fresh from the system on every allocation (mallopt),
// for the library and the floors alike. Each case runs nine times, the
// routine and its floor in turn (random interleaving), and the ratios to the
// floors, printed last, use the medians of real and of CPU time.
//   cmake --preset release && cmake --build --preset release -j2 --target bench_eps_pnm
//   build/release/bench/bench_eps_pnm
#include "imageio/eps.h"
#include "imageio/pnm.h"

#include "handles.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace {

constexpr int side = 4096;
constexpr std::size_t n = static_cast<std::size_t>(side) * side;

struct fixture {
    std::filesystem::path dir;
    std::vector<uint16_t> s16;
    std::string out, pgm8, pgm16;
    long eps8_16_bytes = 0, eps12_bytes = 0, pgm16_bytes = 0;
    std::vector<char> pgm16_file; // the bytes of the 16-bit PGM file

    fixture() {
        // Memory-backed files where the system has them, so that disk writeback
        // does not throttle the writers; the floors use the same files.
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "bench_eps_pnm_XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        out = (dir / "out").string();
        pgm8 = (dir / "image8.pgm").string();
        pgm16 = (dir / "image16.pgm").string();

        std::mt19937 gen(1);
        s16.resize(n);
        for (auto &s : s16)
            s = static_cast<uint16_t>(gen());
        std::vector<uint8_t> s8(n);
        for (std::size_t i = 0; i < n; ++i)
            s8[i] = static_cast<uint8_t>(s16[i] >> 8);
        if (dump_pgm8(pgm8.c_str(), s8.data(), side, side) != 0) std::abort();
        if (dump_pgm16(pgm16.c_str(), s16.data(), side, side) != 0) std::abort();
        pgm16_bytes = static_cast<long>(std::filesystem::file_size(pgm16));
        pgm16_file.resize(static_cast<std::size_t>(pgm16_bytes));
        std::FILE *f = std::fopen(pgm16.c_str(), "r");
        if (!f || std::fread(pgm16_file.data(), 1, pgm16_file.size(), f) != pgm16_file.size())
            std::abort();
        std::fclose(f);
        eps8_16_bytes = eps_size(false);
        eps12_bytes = eps_size(true);
    }
    ~fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    long eps_size(bool twelve) {
        std::FILE *f = std::fopen(out.c_str(), "w");
        if (!f) std::abort();
        if (twelve) {
            fwrite_eps12(f, s16.data(), side, side, side, side, nullptr);
        } else {
            fwrite_eps8_16(f, s16.data(), side, side, side, side, nullptr);
        }
        const long size = std::ftell(f);
        std::fclose(f);
        return size;
    }
};

fixture &fx() {
    static fixture f;
    return f;
}

// fopen, one fwrite of `bytes` bytes, fclose.
void bare_fwrite(benchmark::State &state, const std::vector<char> &data) {
    for (auto _ : state) {
        std::FILE *f = std::fopen(fx().out.c_str(), "w");
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(data.size()));
}
void bare_fwrite(benchmark::State &state, long bytes) {
    bare_fwrite(state, std::vector<char>(static_cast<std::size_t>(bytes), 'a'));
}

// Fresh memory as the library asks for it: malloc_large, aligned and with
// the huge-page advice.
void *fresh(std::size_t size) {
    void *p = astrokit::malloc_large(size);
    if (!p) std::abort();
    return p;
}

void BM_floor_fwrite_eps8_16(benchmark::State &state) {
    bare_fwrite(state, fx().eps8_16_bytes);
}
void BM_fwrite_eps8_16(benchmark::State &state) {
    for (auto _ : state) {
        std::FILE *f = std::fopen(fx().out.c_str(), "w");
        fwrite_eps8_16(f, fx().s16.data(), side, side, side, side, nullptr);
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * fx().eps8_16_bytes);
}

void BM_floor_fwrite_eps12(benchmark::State &state) {
    bare_fwrite(state, fx().eps12_bytes);
}
void BM_fwrite_eps12(benchmark::State &state) {
    for (auto _ : state) {
        std::FILE *f = std::fopen(fx().out.c_str(), "w");
        fwrite_eps12(f, fx().s16.data(), side, side, side, side, nullptr);
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * fx().eps12_bytes);
}

void BM_floor_fwrite_pgm16(benchmark::State &state) {
    bare_fwrite(state, fx().pgm16_file);
}
void BM_dump_pgm16(benchmark::State &state) {
    for (auto _ : state) {
        if (dump_pgm16(fx().out.c_str(), fx().s16.data(), side, side) != 0) std::abort();
    }
    state.SetBytesProcessed(state.iterations() * fx().pgm16_bytes);
}

// The read floors: fopen, one fread of the whole file into fresh memory,
// fclose, then the samples into host-order 16-bit values: swapped in place
// (16-bit) or widened into a fresh 16-bit block (8-bit). The header, whose
// length the floor knows in advance, is skipped.
void read_floor(benchmark::State &state, const std::string &path, bool wide) {
    const auto size = static_cast<std::size_t>(std::filesystem::file_size(path));
    const std::size_t header = size - n * (wide ? 2 : 1);
    for (auto _ : state) {
        std::FILE *f = std::fopen(path.c_str(), "r");
        auto *bytes = static_cast<unsigned char *>(fresh(size));
        if (std::fread(bytes, 1, size, f) != size) std::abort();
        std::fclose(f);
        uint16_t *result;
        if (wide) {
            // The samples stay where they were read, swapped in place.
            unsigned char *p = bytes + header;
            for (std::size_t i = 0; i < n; ++i) {
                uint16_t s16;
                std::memcpy(&s16, p + 2 * i, 2);
                s16 = __builtin_bswap16(s16);
                std::memcpy(p + 2 * i, &s16, 2);
            }
            result = reinterpret_cast<uint16_t *>(p);
            benchmark::DoNotOptimize(result);
        } else {
            result = static_cast<uint16_t *>(fresh(2 * n));
            const unsigned char *p = bytes + header;
            for (std::size_t i = 0; i < n; ++i)
                result[i] = p[i];
            benchmark::DoNotOptimize(result);
            std::free(result);
        }
        std::free(bytes);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(size));
}

// The reader's progress lines go to /dev/null while it is timed.
void read_pnm(benchmark::State &state, const std::string &path) {
    const int saved = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    for (auto _ : state) {
        uint16_t *buf = nullptr;
        int w = 0, h = 0;
        if (read_pnm_grey16(path.c_str(), &buf, &w, &h) != 0) std::abort();
        benchmark::DoNotOptimize(buf);
        std::free(buf);
    }
    dup2(saved, 2);
    close(null);
    close(saved);
    state.SetBytesProcessed(state.iterations() *
                            static_cast<long>(std::filesystem::file_size(path)));
}

void BM_floor_read_widen_pgm8(benchmark::State &state) {
    read_floor(state, fx().pgm8, false);
}
void BM_read_pnm_grey16_pgm8(benchmark::State &state) {
    read_pnm(state, fx().pgm8);
}
void BM_floor_read_swap_pgm16(benchmark::State &state) {
    read_floor(state, fx().pgm16, true);
}
void BM_read_pnm_grey16_pgm16(benchmark::State &state) {
    read_pnm(state, fx().pgm16);
}

// Peers: netpbm's own converters on the same files, as whole processes.
void peer(benchmark::State &state, const std::string &command) {
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("netpbm command failed");
    }
}
void BM_peer_pnmtops_pgm16(benchmark::State &state) {
    peer(state, "pnmtops -quiet -nocenter -noturn -equalpixels " + fx().pgm16 + " > " + fx().out);
}
void BM_peer_pnmtopnm_pgm8(benchmark::State &state) {
    peer(state, "pnmtopnm " + fx().pgm8 + " > " + fx().out);
}
void BM_peer_pnmtopnm_pgm16(benchmark::State &state) {
    peer(state, "pnmtopnm " + fx().pgm16 + " > " + fx().out);
}

// Each case runs nine times, in random order with the others; the ratios
// use the medians.
void timed(benchmark::internal::Benchmark *b) {
    b->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.2)
        ->Repetitions(9)
        ->ReportAggregatesOnly(true);
}

BENCHMARK(BM_floor_fwrite_eps8_16)->Apply(timed);
BENCHMARK(BM_fwrite_eps8_16)->Apply(timed);
BENCHMARK(BM_floor_fwrite_eps12)->Apply(timed);
BENCHMARK(BM_fwrite_eps12)->Apply(timed);
BENCHMARK(BM_floor_read_widen_pgm8)->Apply(timed);
BENCHMARK(BM_read_pnm_grey16_pgm8)->Apply(timed);
BENCHMARK(BM_floor_read_swap_pgm16)->Apply(timed);
BENCHMARK(BM_read_pnm_grey16_pgm16)->Apply(timed);
BENCHMARK(BM_floor_fwrite_pgm16)->Apply(timed);
BENCHMARK(BM_dump_pgm16)->Apply(timed);
BENCHMARK(BM_peer_pnmtops_pgm16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_peer_pnmtopnm_pgm8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_peer_pnmtopnm_pgm16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Keeps each benchmark's time per iteration for the ratios.
class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const auto &r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            const auto name = r.benchmark_name();
            times[name.substr(0, name.find('/'))] = {r.GetAdjustedRealTime(),
                                                     r.GetAdjustedCPUTime()};
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::pair<double, double>> times; // real, CPU
};

} // namespace

int main(int argc, char **argv) {
    // The repetitions of all cases run in random order, so that a change of
    // load on the machine touches the routines and their floors alike.
    std::vector<char *> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int n_args = static_cast<int>(args.size());
    benchmark::Initialize(&n_args, args.data());
    if (benchmark::ReportUnrecognizedArguments(n_args, args.data())) return 1;
    // Large blocks come fresh from the system on every allocation, for the
    // library and the floors alike, rather than sometimes recycled by malloc.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    fx();
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    struct ratio {
        const char *what, *measured, *floor;
        double goal;
    };
    const ratio ratios[] = {
        {"pnmtops (16-bit PGM to PS) / fwrite_eps8_16", "BM_peer_pnmtops_pgm16",
         "BM_fwrite_eps8_16", 0},
        {"pnmtopnm 8-bit / read_pnm_grey16 8-bit", "BM_peer_pnmtopnm_pgm8",
         "BM_read_pnm_grey16_pgm8", 0},
        {"pnmtopnm 16-bit / read_pnm_grey16 16-bit", "BM_peer_pnmtopnm_pgm16",
         "BM_read_pnm_grey16_pgm16", 0},
        {"fwrite_eps8_16 / fwrite of as many bytes", "BM_fwrite_eps8_16", "BM_floor_fwrite_eps8_16",
         1.2},
        {"fwrite_eps12 / fwrite of as many bytes", "BM_fwrite_eps12", "BM_floor_fwrite_eps12", 1.2},
        {"dump_pgm16 / fwrite of the file's bytes", "BM_dump_pgm16", "BM_floor_fwrite_pgm16", 1.0},
        {"read_pnm_grey16 8-bit / read + widen", "BM_read_pnm_grey16_pgm8",
         "BM_floor_read_widen_pgm8", 1.0},
        {"read_pnm_grey16 16-bit / read + swap", "BM_read_pnm_grey16_pgm16",
         "BM_floor_read_swap_pgm16", 1.0},
    };
    // Real time is what a host waits for; on a machine shared with other work
    // the thread's CPU time (user and system) is the steadier figure. A peer
    // runs in child processes, so only its real time counts.
    std::printf("\nratios (4096 x 4096)                           real    CPU\n");
    for (const auto &r : ratios) {
        const auto m = reporter.times.find(r.measured), f = reporter.times.find(r.floor);
        if (m == reporter.times.end() || f == reporter.times.end()) continue;
        const double real = m->second.first / f->second.first;
        const double cpu = m->second.second / f->second.second;
        if (r.goal > 0) {
            std::printf("  %-44s %6.2f %6.2f  (goal %.1f)\n", r.what, real, cpu, r.goal);
        } else if (r.goal < 0) {
            std::printf("  %-44s %6.2f %6.2f  (for scale)\n", r.what, real, cpu);
        } else {
            std::printf("  %-44s %6.2f      -  (peer)\n", r.what, real);
        }
    }
    benchmark::Shutdown();
    return 0;
}
