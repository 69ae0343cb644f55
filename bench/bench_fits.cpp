// bench_fits: read_fits_image and dump_fits_image_s on a 4096 x 4096 16-bit
// image, each against a floor measured in the same run, and the read against
// cfitsio reading the same raw values.
//
//   read floor:  open, malloc, one read() of the whole file, byte swap of the
//                samples in place, close, free: a reader that hands out a
//                fresh buffer of host-order samples must read every byte and
//                swap every sample, and cannot do less than one read call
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
// The routines' progress lines go to /dev/null while the benchmarks run. The
// repetitions run in random order; the ratios of the medians (real and CPU
// time) and of the fastest repetitions are printed last.
#include "imageio/checkio.h"
#include "imageio/fits.h"

#include <benchmark/benchmark.h>
#include <fitsio.h>

#include "handles.hpp"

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

std::string dir, in_path, out_path;
std::vector<char> file_bytes; // the dumped file, for the dump floor

// Fresh memory as the library asks for it: malloc_large, aligned and with
// the huge-page advice.
void *fresh(std::size_t size) {
    return astrokit::malloc_large(size);
}

void swap16(std::uint16_t *v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        v[i] = __builtin_bswap16(v[i]);
}

void BM_read_fits_image(benchmark::State &state) {
    for (auto _ : state) {
        fits_image image{};
        if (read_fits_image(&image, in_path.c_str()) != 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(image.data);
        std::free(image.data);
    }
}

void BM_read_floor(benchmark::State &state) {
    std::size_t size = file_bytes.size();
    for (auto _ : state) {
        int fd = ::open(in_path.c_str(), O_RDONLY);
        auto *buffer = static_cast<char *>(fresh(size));
        if (fd < 0 || buffer == nullptr || ::read(fd, buffer, size) != static_cast<ssize_t>(size))
            state.SkipWithError("read failed");
        ::close(fd);
        swap16(reinterpret_cast<std::uint16_t *>(buffer + 2880), n_samples);
        benchmark::DoNotOptimize(buffer);
        std::free(buffer);
    }
}

// cfitsio reading every value as `type` (TSHORT or TUSHORT) into fresh memory.
template <class T> void read_cfitsio(benchmark::State &state, int type) {
    for (auto _ : state) {
        int status = 0, anynul = 0;
        fitsfile *f = nullptr;
        auto *buffer = static_cast<T *>(fresh(n_samples * sizeof(T)));
        T nulval = 0;
        fits_open_file(&f, in_path.c_str(), READONLY, &status);
        fits_read_img(f, type, 1, static_cast<LONGLONG>(n_samples), &nulval, buffer, &anynul,
                      &status);
        fits_close_file(f, &status);
        if (status != 0) state.SkipWithError("cfitsio failed");
        benchmark::DoNotOptimize(buffer);
        std::free(buffer);
    }
}

void BM_read_cfitsio_tshort(benchmark::State &state) {
    read_cfitsio<short>(state, TSHORT);
}
void BM_read_cfitsio_tushort(benchmark::State &state) {
    read_cfitsio<unsigned short>(state, TUSHORT);
}

void BM_dump_fits_image_s(benchmark::State &state) {
    std::vector<std::uint16_t> samples(n_samples);
    std::memcpy(samples.data(), file_bytes.data() + 2880, n_samples * 2);
    swap16(samples.data(), n_samples);
    for (auto _ : state) {
        if (dump_fits_image_s(out_path.c_str(), samples.data(), side, side) != 0)
            state.SkipWithError("dump failed");
    }
}

void BM_dump_floor(benchmark::State &state) {
    for (auto _ : state) {
        std::FILE *out = std::fopen(out_path.c_str(), "w");
        if (out == nullptr ||
            std::fwrite(file_bytes.data(), 1, file_bytes.size(), out) != file_bytes.size())
            state.SkipWithError("fwrite failed");
        if (out != nullptr) std::fclose(out);
    }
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

    // The routines' progress lines go to /dev/null while measuring.
    std::fflush(stderr);
    int saved = ::dup(2), null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 2);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(null_fd);

    ::unlink(in_path.c_str());
    ::unlink(out_path.c_str());
    ::rmdir(dir.c_str());
    return 0;
}
