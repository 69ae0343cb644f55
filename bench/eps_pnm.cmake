# EPS and PNM: writers and reader on a 4096 x 4096 image, each against a bare
# stdio floor measured in the same run, with netpbm's converters as a peer.
astrokit_add_bench(bench_eps_pnm SOURCES bench_eps_pnm.cpp LIBS imageio checkio)
