// bench_fits: read_fits_image and dump_fits_image_s on a 4096 x 4096 16-bit
// image, each against a floor measured in the same run, and the read against
// cfitsio reading the same raw values.
//
//   read floor:  open, malloc, one read() of the whole file, byte swap of the
//                samples in place, close, free: a reader that hands out a
//                fresh buffer of host-order samples must read every byte and
//                swap every sample, and cannot do less than one read call.
//                The floor swaps value by value, compiled for the build's
//                baseline; the same floor with the library's own swap (32
//                bytes a shuffle with AVX2 where the processor has it) is
//                timed beside it for information: what the routine does
//                beyond a read and a swap as fast as its own
//   read peer:   cfitsio's fits_read_img with TSHORT into fresh memory: the
//                same raw signed values, the same work. TUSHORT, which turns
//                every value into another type on the way, is timed beside it
//                for information only
//   dump floor:  fopen, one fwrite of the finished file's bytes, prepared
//                beforehand, fclose: the file must be written; composing the
//                big-endian samples is the routine's own work
//
// Fresh memory for the floor and the peer comes from malloc with the
// huge-page advice that the library gives its own large buffers
// (malloc_large): the ratios compare the work, not the allocation policy.
// The files live in $TMPDIR, else /dev/shm, else /tmp; reads come from memory.
// The dump runs again into a file on a disk file system (disk_dir.hpp),
// against its floor written to the same file, for information.
// The routines' progress lines go to /dev/null while the benchmarks run. The
// table's repetitions run in random order and give the ratios of the medians
// (real and CPU time) and of the fastest repetitions. The ratios that count
// come last, from rounds that run a routine and its floor or peer back to
// back: the median of the rounds' own ratios, which a slow spell of the
// machine (this one's speed wanders by a fifth within seconds) cannot tilt
// towards one side.
#include "imageio/checkio.h"
#include "imageio/fits.h"

#include <benchmark/benchmark.h>
#include <fitsio.h>

#include "byteorder.hpp"
#include "handles.hpp"
#include "disk_dir.hpp"
#include "paired_timing.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int side = 4096;
constexpr std::size_t n_samples = std::size_t{side} * side;

constexpr int paired_rounds = 31;

std::string dir, in_path, out_path;
std::vector<char> file_bytes; // the dumped file, for the dump floor

// Fresh memory as the library asks for it: malloc_large, aligned and with
// the huge-page advice.
void *fresh(std::size_t size) {
    return astrokit::malloc_large(size);
}

// The floor's swap: a value-by-value loop, compiled for the build's baseline.
void swap16(std::uint16_t *v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        v[i] = __builtin_bswap16(v[i]);
}

// The same swap with the block conversion that the library uses itself (32
// bytes a shuffle with AVX2 where the processor has it), for the floor that
// says what the routine does beyond a swap as fast as its own.
void swap16_as_library(std::uint16_t *v, std::size_t n) {
    astrokit::big_endian_block(v, n);
}

// One pass of each routine, floor and peer; the benchmarks repeat them.
// Each returns false when it failed.

bool read_fits_image_pass() {
    fits_image image{};
    const bool ok = read_fits_image(&image, in_path.c_str()) == 0;
    benchmark::DoNotOptimize(image.data);
    std::free(image.data);
    return ok;
}

template <void (*Swap)(std::uint16_t *, std::size_t)> bool read_floor_with() {
    const std::size_t size = file_bytes.size();
    const int fd = ::open(in_path.c_str(), O_RDONLY);
    auto *buffer = static_cast<char *>(fresh(size));
    const bool ok =
        fd >= 0 && buffer != nullptr && ::read(fd, buffer, size) == static_cast<ssize_t>(size);
    if (fd >= 0) ::close(fd);
    if (ok) Swap(reinterpret_cast<std::uint16_t *>(buffer + 2880), n_samples);
    benchmark::DoNotOptimize(buffer);
    std::free(buffer);
    return ok;
}

bool read_floor_pass() {
    return read_floor_with<swap16>();
}

// cfitsio reading every value as `type` (TSHORT or TUSHORT) into fresh memory.
template <class T> bool read_cfitsio_pass(int type) {
    int status = 0, anynul = 0;
    fitsfile *f = nullptr;
    auto *buffer = static_cast<T *>(fresh(n_samples * sizeof(T)));
    T nulval = 0;
    fits_open_file(&f, in_path.c_str(), READONLY, &status);
    fits_read_img(f, type, 1, static_cast<LONGLONG>(n_samples), &nulval, buffer, &anynul, &status);
    fits_close_file(f, &status);
    benchmark::DoNotOptimize(buffer);
    std::free(buffer);
    return status == 0;
}

bool read_tshort_pass() {
    return read_cfitsio_pass<short>(TSHORT);
}
bool read_tushort_pass() {
    return read_cfitsio_pass<unsigned short>(TUSHORT);
}

std::vector<std::uint16_t> dump_samples; // host-order samples of the dumped file

bool dump_pass() {
    return dump_fits_image_s(out_path.c_str(), dump_samples.data(), side, side) == 0;
}

bool dump_floor_pass() {
    std::FILE *out = std::fopen(out_path.c_str(), "w");
    if (out == nullptr) return false;
    const bool ok = std::fwrite(file_bytes.data(), 1, file_bytes.size(), out) == file_bytes.size();
    return std::fclose(out) == 0 && ok;
}

template <bool (*Pass)()> void repeat(benchmark::State &state) {
    for (auto _ : state)
        if (!Pass()) state.SkipWithError("failed");
}

void BM_read_fits_image(benchmark::State &state) {
    repeat<read_fits_image_pass>(state);
}
void BM_read_floor(benchmark::State &state) {
    repeat<read_floor_pass>(state);
}
void BM_read_cfitsio_tshort(benchmark::State &state) {
    repeat<read_tshort_pass>(state);
}
void BM_read_cfitsio_tushort(benchmark::State &state) {
    repeat<read_tushort_pass>(state);
}
void BM_dump_fits_image_s(benchmark::State &state) {
    repeat<dump_pass>(state);
}
void BM_dump_floor(benchmark::State &state) {
    repeat<dump_floor_pass>(state);
}

double fastest(const std::vector<double> &v) {
    return *std::min_element(v.begin(), v.end());
}

BENCHMARK(BM_read_fits_image)->UseRealTime()->ComputeStatistics("min", fastest);
BENCHMARK(BM_read_floor)->UseRealTime()->ComputeStatistics("min", fastest);
BENCHMARK(BM_read_cfitsio_tshort)->UseRealTime()->ComputeStatistics("min", fastest);
BENCHMARK(BM_read_cfitsio_tushort)->UseRealTime()->ComputeStatistics("min", fastest);
BENCHMARK(BM_dump_fits_image_s)->UseRealTime()->ComputeStatistics("min", fastest);
BENCHMARK(BM_dump_floor)->UseRealTime()->ComputeStatistics("min", fastest);

// Prints as usual and keeps the median and the fastest real time of each benchmark.
class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto &r : runs) {
            if (r.aggregate_name == "median") {
                median_[r.run_name.function_name] = r.GetAdjustedRealTime();
                cpu_[r.run_name.function_name] = r.GetAdjustedCPUTime();
            }
            if (r.aggregate_name == "min") min_[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nratios of the median real time, the fastest repetition's real time and the\n"
                    "median CPU time (goals: read <= 1.05 x floor and <= 0.95 x cfitsio TSHORT,\n"
                    "dump <= 1.0 x floor; TUSHORT converts every value: for information)\n");
        std::printf("%-44s %8s %8s %8s\n", "", "median", "fastest", "cpu");
        ratio("BM_read_fits_image", "BM_read_cfitsio_tushort");
        ratio("BM_read_fits_image", "BM_read_cfitsio_tshort");
        ratio("BM_dump_fits_image_s", "BM_dump_floor");
        ratio("BM_read_fits_image", "BM_read_floor");
    }

  private:
    void ratio(const std::string &a, const std::string &b) {
        if (median_.count(a) == 0 || median_.count(b) == 0 || min_.count(a) == 0 ||
            min_.count(b) == 0)
            return;
        std::printf("%-44s %8.3f %8.3f %8.3f\n", (a + " / " + b).c_str(), median_[a] / median_[b],
                    min_[a] / min_[b], cpu_[a] / cpu_[b]);
    }
    std::map<std::string, double> median_, min_, cpu_;
};

} // namespace

int main(int argc, char **argv) {
    // Defaults: 9 repetitions run in random interleaved order, so that a
    // change of load on the machine touches every benchmark alike, and
    // aggregates only. The command line may override them.
    std::vector<char *> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=9",
                interleave = "--benchmark_enable_random_interleaving=true",
                aggregates = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {reps.data(), interleave.data(), aggregates.data()});
    int n_args = static_cast<int>(args.size());
    benchmark::Initialize(&n_args, args.data());

    // The files live in $TMPDIR, else in /dev/shm (memory, so that disk
    // write-back does not blur the figures), else in /tmp.
    const char *tmp = std::getenv("TMPDIR");
    struct stat shm {};
    std::string base = tmp != nullptr && *tmp != '\0'                          ? tmp
                       : ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm"
                                                                               : "/tmp";
    std::string tmpl = base + "/bench_fits_XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
        std::perror("mkdtemp()");
        return 1;
    }
    dir = tmpl;
    std::printf("files in %s\n", dir.c_str());
    in_path = dir + "/in.fits";
    out_path = dir + "/out.fits";

    // A 4096 x 4096 image of 15-bit samples, so that cfitsio can read every
    // value into unsigned shorts without BZERO.
    std::vector<std::uint16_t> samples(n_samples);
    std::uint32_t x = 12345;
    for (auto &s : samples) {
        x = x * 1664525u + 1013904223u;
        s = static_cast<std::uint16_t>(x >> 17);
    }
    if (dump_fits_image_s(in_path.c_str(), samples.data(), side, side) != 0) return 1;
    {
        std::FILE *f = std::fopen(in_path.c_str(), "rb");
        struct stat st {};
        ::stat(in_path.c_str(), &st);
        file_bytes.resize(static_cast<std::size_t>(st.st_size));
        if (f == nullptr ||
            std::fread(file_bytes.data(), 1, file_bytes.size(), f) != file_bytes.size())
            return 1;
        std::fclose(f);
    }

    dump_samples.resize(n_samples);
    std::memcpy(dump_samples.data(), file_bytes.data() + 2880, n_samples * 2);
    swap16(dump_samples.data(), n_samples);

    // The routines' progress lines go to /dev/null while measuring.
    std::fflush(stderr);
    int saved = ::dup(2), null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 2);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // The dump again, into a file on a disk file system, against its floor
    // written to the same file; for information, before the ratios that
    // count.
    bench_disk::on_disk(out_path, "out.fits", paired_rounds, [] {
        bool ok = true;
        const auto r = bench_timing::median_round_ratios(
            paired_rounds, [&] { ok = dump_pass() && ok; }, [&] { ok = dump_floor_pass() && ok; });
        if (ok)
            std::printf("  %-36s %6.2f %6.2f  (for information)\n",
                        "dump_fits_image_s / fwrite floor", r.real, r.cpu);
        else
            std::printf("  %-36s failed\n", "dump_fits_image_s / fwrite floor");
    });

    // The goals' ratios again, from paired rounds.
    struct pair {
        const char *what;
        bool (*routine)();
        bool (*base)();
        const char *goal;
    };
    const pair pairs[] = {
        {"read_fits_image / read floor", read_fits_image_pass, read_floor_pass, "(goal 1.05)"},
        {"  the floor with the library's swap", read_fits_image_pass,
         read_floor_with<swap16_as_library>, "(for information)"},
        {"read_fits_image / cfitsio TSHORT", read_fits_image_pass, read_tshort_pass, "(goal 0.95)"},
        {"read_fits_image / cfitsio TUSHORT", read_fits_image_pass, read_tushort_pass,
         "(for information)"},
        {"dump_fits_image_s / fwrite floor", dump_pass, dump_floor_pass, "(goal 1.0)"},
    };
    std::printf("\nratios, median of %d paired rounds       real    CPU\n", paired_rounds);
    for (const auto &p : pairs) {
        bool ok = true;
        const auto r = bench_timing::median_round_ratios(
            paired_rounds, [&] { ok = p.routine() && ok; }, [&] { ok = p.base() && ok; });
        if (ok)
            std::printf("  %-36s %6.2f %6.2f  %s\n", p.what, r.real, r.cpu, p.goal);
        else
            std::printf("  %-36s failed\n", p.what);
    }

    std::fflush(stdout);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(null_fd);

    ::unlink(in_path.c_str());
    ::unlink(out_path.c_str());
    ::rmdir(dir.c_str());
    return 0;
}
