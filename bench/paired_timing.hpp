// Timing helpers for benchmarks that compare code with a floor on a shared
// machine: thread CPU time does not count the time other processes hold the
// core, and alternating rounds let both sides see the same machine state.
#ifndef ASTROKIT_BENCH_PAIRED_TIMING_HPP
#define ASTROKIT_BENCH_PAIRED_TIMING_HPP

#include <algorithm>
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

} // namespace bench_timing

#endif // ASTROKIT_BENCH_PAIRED_TIMING_HPP
