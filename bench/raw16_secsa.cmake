# secsa_str against snprintf of the same fields; read_raw16 against a bare read().
astrokit_add_bench(bench_raw16_secsa SOURCES bench_raw16_secsa.cpp LIBS imageio checkio)
