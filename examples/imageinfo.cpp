// imageinfo: what kind of image file each argument is, and what it holds.
//
//   imageinfo FILE...
//
// Prints one line per file on the standard output (and, for FITS, one line per
// header-data unit). The kind comes from identify_image_type. A FITS file's
// units are read with read_fitsheader, through the checked I/O calls, their
// data skipped; a unit's reference position (CRVAL1, CRVAL2, taken as degrees
// of right ascension and declination) is shown as sexagesimal text with
// secsa_str. A PGM or PPM file is read with read_pnm_grey16 for its size and
// sample range. The library's progress lines go to the standard error stream.
//
// Exit status: 0 when every file was identified and read (every FITS unit's
// header whole, its size accepted and its data in the file) and the lines
// written, 1 otherwise.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <span>

#include <sys/stat.h>
#include <unistd.h>

#include "imageio/checkio.h"
#include "imageio/fits.h"
#include "imageio/image_type.h"
#include "imageio/pnm.h"
#include "imageio/secsa.h"

namespace {

// At most this many units of one FITS file are listed.
constexpr int max_units = 16;
constexpr off_t fits_block = 2880; // bytes of a FITS block, which every header fills

struct free_deleter {
    void operator()(void *p) const noexcept { std::free(p); }
};

// Closes a descriptor from check_open when it goes out of scope.
class descriptor {
  public:
    explicit descriptor(int fd) noexcept : fd_(fd) {}
    descriptor(const descriptor &) = delete;
    descriptor &operator=(const descriptor &) = delete;
    ~descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }

  private:
    int fd_;
};

bool show_fits(const char *path) {
    descriptor fd(check_open(path, 0, 0));
    if (fd.get() < 0) return false;
    int units = 0;
    for (; units < max_units; ++units) {
        fits_image unit{};
        // Absent reference cards leave these untouched: NaN marks "not in the header".
        unit.crval1 = unit.crval2 = std::nan("");
        if (read_fitsheader(fd.get(), &unit) != 0) break;
        // A whole header ends on a block boundary; one that the end of a
        // regular file cuts short (no END card) leaves the position inside a
        // block: the file was cut there, and its unit is not all there.
        const off_t header_end = ::lseek(fd.get(), 0, SEEK_CUR);
        if (header_end != static_cast<off_t>(-1) && header_end % fits_block != 0) {
            std::fprintf(stderr, "imageinfo: %s: unit %d ends inside its header\n", path, units);
            return false;
        }
        // A size that the header reader refused (its message is on stderr):
        // nothing to show, and no way to the next unit.
        if (unit.data_size_padded < 0) return false;
        std::printf("%s: FITS unit %d", path, units);
        if (unit.extname[0] != '\0') std::printf(" '%s'", unit.extname);
        if (unit.naxis == 0)
            std::printf(", no data");
        else
            std::printf(", %d x %d x %d, %d byte%s per value", unit.naxis1, unit.naxis2,
                        unit.naxis3, unit.bytes_per_value, unit.bytes_per_value == 1 ? "" : "s");
        if (!std::isnan(unit.crval1) && !std::isnan(unit.crval2)) {
            constexpr double rad = std::numbers::pi / 180.0;
            const radec pos{unit.crval1 * rad, unit.crval2 * rad};
            std::printf(", reference %s", secsa_str(&pos));
        }
        std::printf("\n");
        // Skip the data unit to the next header. A regular file must hold
        // it: lseek goes past the end without a word.
        if (unit.data_size_padded > 0) {
            const off_t at = ::lseek(fd.get(), unit.data_size_padded, SEEK_CUR);
            if (at == static_cast<off_t>(-1)) {
                std::perror("lseek()");
                return false;
            }
            struct stat st;
            if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && at > st.st_size) {
                std::fprintf(stderr, "imageinfo: %s: unit %d ends before its data\n", path, units);
                return false;
            }
        }
    }
    return units > 0;
}

bool show_pnm(const char *path) {
    std::uint16_t *raw = nullptr;
    int width = 0, height = 0;
    if (read_pnm_grey16(path, &raw, &width, &height) != 0) return false;
    std::unique_ptr<std::uint16_t, free_deleter> owned(raw);
    const std::span samples(raw,
                            static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
    std::printf("%s: PNM, %d x %d, samples %u to %u\n", path, width, height,
                static_cast<unsigned>(*lo), static_cast<unsigned>(*hi));
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: imageinfo FILE...\n");
        return 1;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const char *path = argv[i];
        bool ok = true;
        switch (identify_image_type(path)) {
        case IMAGE_TYPE_FITS:
            ok = show_fits(path);
            break;
        case IMAGE_TYPE_PNM:
            ok = show_pnm(path);
            break;
        case IMAGE_TYPE_FOVB:
            std::printf("%s: FOVb image (no reader in imageio)\n", path);
            break;
        case IMAGE_TYPE_OTHER:
            std::printf("%s: not an image kind that imageio knows\n", path);
            break;
        default: // IMAGE_TYPE_ERROR: the reason is on stderr
            ok = false;
            break;
        }
        if (!ok) {
            std::fprintf(stderr, "imageinfo: cannot read %s\n", path);
            status = 1;
        }
    }
    // The lines are this program's product: a failed write is a failure.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::perror("imageinfo: standard output");
        return 1;
    }
    return status;
}
