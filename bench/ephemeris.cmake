# read_ephemeris on one million lines against a bare fgets pass over the
# same file, measured in the same run.
astrokit_add_bench(bench_ephemeris SOURCES bench_ephemeris.cpp LIBS ephemeris)
