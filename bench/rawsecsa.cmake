# secsa_str against snprintf of the same fields; read_raw16 against a bare read().
astrokit_add_bench(bench_rawsecsa SOURCES bench_rawsecsa.cpp LIBS imageio checkio)
