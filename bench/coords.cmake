# bench_coords: tokenise, tok_get_date and parse_equatorial against sscanf
# readings of the same fields, with the ratios printed at the end.
astrokit_add_bench(bench_coords SOURCES bench_coords.cpp LIBS coords)
