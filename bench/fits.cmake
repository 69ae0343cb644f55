# FITS benchmarks: read_fits_image and dump_fits_image_s on a 4096 x 4096
# 16-bit image, against a floor (bare read + swap, bare fwrite) and cfitsio.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CFITSIO REQUIRED IMPORTED_TARGET cfitsio)
astrokit_add_bench(bench_fits SOURCES bench_fits.cpp LIBS imageio checkio PkgConfig::CFITSIO)
