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
//                                     (value by value, compiled for the
//                                     build's baseline; with the library's
//                                     own AVX2 swap beside it, for information)
//   read_pnm_grey16, 8-bit        vs  fopen + one fread of the file into fresh
//                                     memory + widening into fresh 16-bit
//                                     memory: the 8-bit samples must be read and
//                                     each stored as 16 bits
// Fresh memory for the floors comes from malloc with the huge-page advice
// that the library gives its own large buffers (malloc_large), so that
// the ratios compare the work, not the allocation policy.
// Every case writes to or reads from a file in /dev/shm (or the temporary
// directory), opening and closing it in each iteration. The writers run again
// into a file on a disk file system (disk_dir.hpp), each against its floor
// written to the same file, for information. netpbm's converters run
// on the same files as a peer (whole processes, so start-up is included).
// Blocks above 1 MiB come fresh from the system on every allocation (mallopt),
// for the library and the floors alike. The table runs each case nine times
// in random order with the others and gives the ratios of the medians. The
// ratios that count come last, from rounds that run a routine and its floor
// back to back: the median of the rounds' own ratios, which a slow spell of
// the machine (this one's speed wanders by a fifth within seconds) cannot
// tilt towards one side.
//   cmake --preset release && cmake --build --preset release -j2 --target bench_eps_pnm
//   build/release/bench/bench_eps_pnm
#include "imageio/eps.h"
#include "imageio/pnm.h"

#include "byteorder.hpp"
#include "disk_dir.hpp"
#include "handles.hpp"
#include "paired_timing.hpp"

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
    std::vector<char> pgm16_file;                 // the bytes of the 16-bit PGM file
    std::vector<char> eps8_16_floor, eps12_floor; // as many bytes as each EPS writer writes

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
        eps8_16_floor.assign(static_cast<std::size_t>(eps8_16_bytes), 'a');
        eps12_floor.assign(static_cast<std::size_t>(eps12_bytes), 'a');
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

// One pass of each routine and floor; the benchmarks below repeat them.

// fopen, one fwrite of the bytes, fclose.
void fwrite_pass(const std::vector<char> &data) {
    std::FILE *f = std::fopen(fx().out.c_str(), "w");
    if (!f) std::abort();
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

void eps_pass(bool twelve) {
    std::FILE *f = std::fopen(fx().out.c_str(), "w");
    if (!f) std::abort();
    if (twelve)
        fwrite_eps12(f, fx().s16.data(), side, side, side, side, nullptr);
    else
        fwrite_eps8_16(f, fx().s16.data(), side, side, side, side, nullptr);
    std::fclose(f);
}

// A read of every sample, the first thing a writer that converts them
// must do and more than the fwrite floors do in user space; for scale.
void read_samples_pass() {
    uint64_t sum = 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(fx().s16.data());
    for (std::size_t i = 0; i < 2 * n; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        sum ^= word;
    }
    benchmark::DoNotOptimize(sum);
}

// As many bytes as `bytes` written to the output file, a piece of `block`
// bytes (at most 256 KiB) at a time from one block that stays in the cache:
// the kernel's share of a writer that composes its output in such a block,
// its copy from a cached source into the file. before(i, k) runs before the
// piece of k bytes at offset i is written.
template <class Before>
void cached_block_write(std::size_t bytes, std::size_t block, Before before) {
    static const std::vector<char> text(262144, 'a');
    std::FILE *f = std::fopen(fx().out.c_str(), "w");
    if (!f) std::abort();
    for (std::size_t i = 0; i < bytes; i += block) {
        const std::size_t k = std::min(block, bytes - i);
        before(i, k);
        std::fwrite(text.data(), 1, k, f);
    }
    std::fclose(f);
}

// The least that a writer of converted samples must do, for scale: the
// writer's own steps without the conversion. Piece by piece, the piece's
// samples are read (as fast as a read goes: whole words, each cache line
// asked for a page ahead, as dump_pgm16's conversion does) and then written: as many
// bytes as the PGM file holds, from a 256 KiB cached block. dump_pgm16 does
// the same and stores each converted sample into its block besides.
void read_and_cached_write_pass() {
    const auto *samples = reinterpret_cast<const unsigned char *>(fx().s16.data());
    const std::size_t sample_bytes = 2 * n;
    uint64_t sum = 0;
    cached_block_write(fx().pgm16_file.size(), 262144, [&](std::size_t i, std::size_t k) {
        const std::size_t last = std::min(i + k, sample_bytes) & ~std::size_t{63};
        for (std::size_t j = i; j < last; j += 64) {
            astrokit::prefetch_page_ahead(samples + j);
            for (std::size_t w = 0; w < 64; w += 8) {
                uint64_t word;
                std::memcpy(&word, samples + j + w, 8);
                sum ^= word;
            }
        }
    });
    benchmark::DoNotOptimize(sum);
}

// The two parts of an EPS writer's time, for scale: fwrite_eps8_16 handing
// its text to /dev/null (the samples read and the text composed in the
// writer's block, no file written), and as many bytes as it writes, written
// from a 64 KiB cached block, as its own block is (the file written, nothing
// composed). The writer takes about their sum.
void eps_to_null_pass() {
    std::FILE *f = std::fopen("/dev/null", "w");
    if (!f) std::abort();
    fwrite_eps8_16(f, fx().s16.data(), side, side, side, side, nullptr);
    std::fclose(f);
}

void dump_pgm16_pass() {
    if (dump_pgm16(fx().out.c_str(), fx().s16.data(), side, side) != 0) std::abort();
}

// Fresh memory as the library asks for it: malloc_large, aligned and with
// the huge-page advice.
void *fresh(std::size_t size) {
    void *p = astrokit::malloc_large(size);
    if (!p) std::abort();
    return p;
}

// The read floors: fopen, one fread of the whole file into fresh memory,
// fclose, then the samples into host-order 16-bit values: swapped in place
// (16-bit) or widened into a fresh 16-bit block (8-bit). The header, whose
// length the floor knows in advance, is skipped.
void read_floor_pass(const std::string &path, bool wide, bool library_swap = false) {
    const auto size = static_cast<std::size_t>(std::filesystem::file_size(path));
    const std::size_t header = size - n * (wide ? 2 : 1);
    std::FILE *f = std::fopen(path.c_str(), "r");
    auto *bytes = static_cast<unsigned char *>(fresh(size));
    if (!f || std::fread(bytes, 1, size, f) != size) std::abort();
    std::fclose(f);
    uint16_t *result;
    if (wide) {
        // The samples stay where they were read, swapped in place: value by
        // value, compiled for the build's baseline, or with the block
        // conversion that the library uses itself (AVX2 where the processor
        // has it).
        unsigned char *p = bytes + header;
        if (library_swap) {
            astrokit::big_endian_block(p, reinterpret_cast<uint16_t *>(p), n);
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                uint16_t s16;
                std::memcpy(&s16, p + 2 * i, 2);
                s16 = __builtin_bswap16(s16);
                std::memcpy(p + 2 * i, &s16, 2);
            }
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

// The reader's progress lines go to /dev/null while it is timed (see main).
void read_pnm_pass(const std::string &path) {
    uint16_t *buf = nullptr;
    int w = 0, h = 0;
    if (read_pnm_grey16(path.c_str(), &buf, &w, &h) != 0) std::abort();
    benchmark::DoNotOptimize(buf);
    std::free(buf);
}

template <class F> void repeat(benchmark::State &state, long bytes, F &&pass) {
    for (auto _ : state)
        pass();
    state.SetBytesProcessed(state.iterations() * bytes);
}

long file_bytes(const std::string &path) {
    return static_cast<long>(std::filesystem::file_size(path));
}

void BM_floor_fwrite_eps8_16(benchmark::State &state) {
    repeat(state, fx().eps8_16_bytes, [] { fwrite_pass(fx().eps8_16_floor); });
}
void BM_fwrite_eps8_16(benchmark::State &state) {
    repeat(state, fx().eps8_16_bytes, [] { eps_pass(false); });
}
void BM_floor_fwrite_eps12(benchmark::State &state) {
    repeat(state, fx().eps12_bytes, [] { fwrite_pass(fx().eps12_floor); });
}
void BM_fwrite_eps12(benchmark::State &state) {
    repeat(state, fx().eps12_bytes, [] { eps_pass(true); });
}
void BM_floor_fwrite_pgm16(benchmark::State &state) {
    repeat(state, fx().pgm16_bytes, [] { fwrite_pass(fx().pgm16_file); });
}
void BM_dump_pgm16(benchmark::State &state) {
    repeat(state, fx().pgm16_bytes, dump_pgm16_pass);
}
void BM_floor_read_widen_pgm8(benchmark::State &state) {
    repeat(state, file_bytes(fx().pgm8), [] { read_floor_pass(fx().pgm8, false); });
}
void BM_read_pnm_grey16_pgm8(benchmark::State &state) {
    repeat(state, file_bytes(fx().pgm8), [] { read_pnm_pass(fx().pgm8); });
}
void BM_floor_read_swap_pgm16(benchmark::State &state) {
    repeat(state, file_bytes(fx().pgm16), [] { read_floor_pass(fx().pgm16, true); });
}
void BM_read_pnm_grey16_pgm16(benchmark::State &state) {
    repeat(state, file_bytes(fx().pgm16), [] { read_pnm_pass(fx().pgm16); });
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

constexpr int paired_rounds = 31;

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
    // The reader's progress lines go to /dev/null while the benchmarks run.
    std::fflush(stderr);
    const int saved = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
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
    std::printf("\nratios of the table's medians (4096 x 4096)    real    CPU\n");
    for (const auto &r : ratios) {
        const auto m = reporter.times.find(r.measured), f = reporter.times.find(r.floor);
        if (m == reporter.times.end() || f == reporter.times.end()) continue;
        const double real = m->second.first / f->second.first;
        const double cpu = m->second.second / f->second.second;
        if (r.goal > 0) {
            std::printf("  %-44s %6.2f %6.2f  (goal %.1f)\n", r.what, real, cpu, r.goal);
        } else {
            std::printf("  %-44s %6.2f      -  (peer)\n", r.what, real);
        }
    }

    // The ratios against the floors again, from paired rounds.
    struct pair {
        const char *what;
        void (*routine)();
        void (*floor)();
        double goal;
    };
    // The writers again, into a file on a disk file system, each against
    // its floor written to the same file; for information, before the
    // ratios that count.
    bench_disk::on_disk(fx().out, "out", paired_rounds, [] {
        const pair disk_pairs[] = {
            {"fwrite_eps8_16 / fwrite of as many bytes", [] { eps_pass(false); },
             [] { fwrite_pass(fx().eps8_16_floor); }, 0},
            {"fwrite_eps12 / fwrite of as many bytes", [] { eps_pass(true); },
             [] { fwrite_pass(fx().eps12_floor); }, 0},
            {"dump_eps8_16 / fwrite of as many bytes",
             [] {
                 if (dump_eps8_16(fx().out.c_str(), fx().s16.data(), side, side, side, side) != 0)
                     std::abort();
             },
             [] { fwrite_pass(fx().eps8_16_floor); }, 0},
            {"dump_pgm16 / fwrite of the file's bytes", dump_pgm16_pass,
             [] { fwrite_pass(fx().pgm16_file); }, 0},
        };
        for (const auto &p : disk_pairs) {
            const auto r = bench_timing::median_round_ratios(paired_rounds, p.routine, p.floor);
            std::printf("  %-44s %6.2f %6.2f  (for information)\n", p.what, r.real, r.cpu);
        }
    });

    const pair pairs[] = {
        {"fwrite_eps8_16 / fwrite of as many bytes", [] { eps_pass(false); },
         [] { fwrite_pass(fx().eps8_16_floor); }, 1.2},
        {"fwrite_eps12 / fwrite of as many bytes", [] { eps_pass(true); },
         [] { fwrite_pass(fx().eps12_floor); }, 1.2},
        {"  fwrite_eps8_16 into /dev/null / fwrite", eps_to_null_pass,
         [] { fwrite_pass(fx().eps8_16_floor); }, 0},
        {"  as many bytes from a cached block / fwrite",
         [] {
             cached_block_write(static_cast<std::size_t>(fx().eps8_16_bytes), 65536,
                                [](std::size_t, std::size_t) {});
         },
         [] { fwrite_pass(fx().eps8_16_floor); }, 0},
        {"dump_pgm16 / fwrite of the file's bytes", dump_pgm16_pass,
         [] { fwrite_pass(fx().pgm16_file); }, 1.0},
        {"read_pnm_grey16 8-bit / read + widen", [] { read_pnm_pass(fx().pgm8); },
         [] { read_floor_pass(fx().pgm8, false); }, 1.0},
        {"read_pnm_grey16 16-bit / read + swap", [] { read_pnm_pass(fx().pgm16); },
         [] { read_floor_pass(fx().pgm16, true); }, 1.0},
        {"  the floor with the library's swap", [] { read_pnm_pass(fx().pgm16); },
         [] { read_floor_pass(fx().pgm16, true, true); }, -1},
        {"a read of the samples + that fwrite / fwrite",
         [] {
             read_samples_pass();
             fwrite_pass(fx().pgm16_file);
         },
         [] { fwrite_pass(fx().pgm16_file); }, 0},
        {"read + write from a cached block / fwrite", read_and_cached_write_pass,
         [] { fwrite_pass(fx().pgm16_file); }, 0},
    };
    std::printf("\nratios, median of %d paired rounds               real    CPU\n", paired_rounds);
    for (const auto &p : pairs) {
        const auto r = bench_timing::median_round_ratios(paired_rounds, p.routine, p.floor);
        if (p.goal > 0)
            std::printf("  %-44s %6.2f %6.2f  (goal %.1f)\n", p.what, r.real, r.cpu, p.goal);
        else
            std::printf("  %-44s %6.2f %6.2f  %s\n", p.what, r.real, r.cpu,
                        p.goal < 0 ? "(for information)" : "(for scale)");
    }

    dup2(saved, 2);
    close(null);
    close(saved);
    benchmark::Shutdown();
    return 0;
}
