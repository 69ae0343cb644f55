// Timing helpers for benchmarks that compare code with a floor on a shared
// machine: thread CPU time does not count the time other processes hold the
// core, and alternating rounds let both sides see the same machine state.
#ifndef ASTROKIT_BENCH_PAIRED_TIMING_HPP
#define ASTROKIT_BENCH_PAIRED_TIMING_HPP

#include <algorithm>
#include <chrono>
#include <vector>

#include <time.h>

namespace bench_timing {

// Thread CPU time of one call of f, in seconds.
template <class F> double cpu_seconds(F &&f) {
    timespec t0, t1;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    f();
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
    return double(t1.tv_sec - t0.tv_sec) + double(t1.tv_nsec - t0.tv_nsec) * 1e-9;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median time of a over median time of b, the two run alternately.
template <class A, class B> double paired_ratio(int rounds, A &&a, B &&b) {
    std::vector<double> ta, tb;
    for (int i = 0; i < rounds; ++i) {
        ta.push_back(cpu_seconds(a));
        tb.push_back(cpu_seconds(b));
    }
    return median(ta) / median(tb);
}

// Ratios of two routines' times from rounds that run both back to back,
// the order turning every round: the median over the rounds of each round's
// own ratio, by real time and by thread CPU time. A slow spell of a shared
// machine that lasts longer than a round slows both sides of that round
// alike and cancels in its ratio, where the medians of separately timed
// runs would keep it.
struct round_ratios {
    double real, cpu;
};

template <class A, class B> round_ratios median_round_ratios(int rounds, A &&a, B &&b) {
    using clock = std::chrono::steady_clock;
    auto timed = [](auto &&f, double &real, double &cpu) {
        const auto t0 = clock::now();
        cpu = cpu_seconds(f);
        real = std::chrono::duration<double>(clock::now() - t0).count();
    };
    std::vector<double> real, cpu;
    for (int i = 0; i < rounds; ++i) {
        double ra, ca, rb, cb;
        if (i % 2 == 0) {
            timed(a, ra, ca);
            timed(b, rb, cb);
        } else {
            timed(b, rb, cb);
            timed(a, ra, ca);
        }
        real.push_back(ra / rb);
        cpu.push_back(ca / cb);
    }
    return {median(real), median(cpu)};
}

} // namespace bench_timing

#endif // ASTROKIT_BENCH_PAIRED_TIMING_HPP
