# The fuzz targets, shared by the libFuzzer build (tests/fuzz/CMakeLists.txt)
# and the replay tests (tests/fuzz.cmake). One entry per target:
#   name|libraries (comma-separated)|dictionary in dict/ or -|largest input in bytes
# Target <name> is built from fuzz_<name>.cpp; its seeds are corpus/<name>/,
# the inputs of faults it found and that were fixed are crashers/<name>/.
set(astrokit_fuzz_targets
    "tokenise|coords|months.dict|512"
    "tok_get_date|coords|months.dict|512"
    "parse_equatorial|coords|months.dict|512"
    "eph_parse_line|ephemeris|months.dict|512"
    "read_ephemeris|ephemeris|months.dict|8192"
    "read_fitsheader|imageio,checkio|fits.dict|8640"
    "read_fits_image|imageio,checkio|fits.dict|16384"
    "read_image_set|imageio,checkio|fits.dict|32768"
    "read_pnm_grey16|imageio|pnm.dict|4096"
    "read_raw16|imageio|-|4096"
    "identify_image_type|imageio|image_type.dict|64"
    "write_eps|imageio|-|4096"
    "write_pgm|imageio|-|4096"
    "write_fits|imageio,checkio|-|4096")

# astrokit_fuzz_entry(entry name libs dict max_len): splits one entry.
macro(astrokit_fuzz_entry entry name libs dict max_len)
    string(REPLACE "|" ";" _astrokit_fuzz_fields "${entry}")
    list(GET _astrokit_fuzz_fields 0 ${name})
    list(GET _astrokit_fuzz_fields 1 ${libs})
    list(GET _astrokit_fuzz_fields 2 ${dict})
    list(GET _astrokit_fuzz_fields 3 ${max_len})
    string(REPLACE "," ";" ${libs} "${${libs}}")
endmacro()
