// eph.cpp: ephemeris line parsing, file loading with its statistics, and
// the error reporting of both.
#include "ephemeris/eph.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "coords/parse.h"
#include "eph_line.hpp"
#include "eph_open.hpp"
#include "fixed.hpp"
#include "handles.hpp"
#include "message.hpp"
#include "scan.hpp"
#include "sizes.hpp"
#include "tokeniser.hpp"
#include "units.hpp"

namespace {

// Error reporting state, shared by the line parser and the loader.
// eph_quiet is fixed at 2, so that errors of single lines are counted but
// never printed: nothing outside this file can change it, and only
// read_ephemeris lowers it, to 0 for its one time-step message. eph_err
// prints only while it is 1 or less.
int eph_quiet = 2;
const char *eph_fname = nullptr; // the caller's path of the current load, not a copy
int eph_line_num = 0;            // line being parsed, counted from 1 by the loader
int eph_errors = 0;              // eph_err calls since the program started

// Printed in place of the file name before any load has set one.
constexpr const char *no_file_name = "(no file)";

constexpr int line_tokens = 64;               // token records per line, end marker included
constexpr int line_buffer = 255;              // bytes per line piece: 254 characters and the NUL
constexpr std::size_t read_block = 64 * 1024; // bytes per read(2) of the file
constexpr int32_t block_points = 1000;        // least capacity and growth of the point array
constexpr std::int64_t line_bytes_guess = 64; // bytes a point takes in most files (see first_block)
constexpr std::int64_t most_first_points = std::int64_t{1} << 24; // 896 MiB of address space
constexpr double step_tolerance = 0.001; // days a date may stray from prev + step
using astrokit::units::arcsec_per_rad;
using astrokit::units::rad_per_arcsec;
constexpr double na_magnitude = 15.0; // stored for an "n.a." magnitude, without its flag

// Counters grow by one but stop at INT_MAX: a file of more than two
// thousand million lines must not overflow them.
void count_one(int &n) {
    if (n < INT_MAX) ++n;
}

const char *file_name() {
    return eph_fname ? eph_fname : no_file_name;
}

// The point array lies directly behind the header in the same block.
eph_point *points_behind(ephemeris *eph) {
    return reinterpret_cast<eph_point *>(reinterpret_cast<unsigned char *>(eph) +
                                         sizeof(ephemeris));
}

// Bytes of a block of the header and `capacity` points; false (errno
// ENOMEM) when that is more than a block may hold.
bool block_bytes(std::int64_t capacity, std::size_t *bytes) {
    if (capacity > INT32_MAX || !astrokit::mul_fits_size(capacity, sizeof(eph_point), 1, bytes) ||
        *bytes > SIZE_MAX - sizeof(ephemeris)) {
        errno = ENOMEM;
        return false;
    }
    *bytes += sizeof(ephemeris);
    return true;
}

// Resizes the block to the header plus `capacity` points and points
// `points` at the array again. Returns null, with the block untouched and
// errno set, when memory runs out.
ephemeris *resize_block(ephemeris *eph, std::int64_t capacity) {
    std::size_t bytes = 0;
    if (!block_bytes(capacity, &bytes)) return nullptr;
    auto *p = static_cast<ephemeris *>(std::realloc(eph, bytes));
    if (!p) return nullptr;
    p->points = points_behind(p);
    return p;
}

// The first block, header all zero, with room for the points that the
// file's size suggests and block_points more, so that a large file's array
// is one block from the start: from 2 MiB on it is a large buffer with the
// huge-page advice (malloc_large), and takes 512 times fewer page faults
// than an array grown step by step (a tenth of the load's time, measured on
// a million lines). Lines of ephemeris tables are rarely shorter than
// line_bytes_guess; a file of shorter lines, or one that is no regular
// file, grows its array by block_points as it is read. When the suggested
// room cannot be had, the block holds block_points. Sets `capacity`; null
// (errno set) when memory runs out.
ephemeris *first_block(int fd, std::int64_t &capacity) {
    capacity = block_points;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        capacity += st.st_size / line_bytes_guess < most_first_points
                        ? st.st_size / line_bytes_guess
                        : most_first_points;
    for (;;) {
        std::size_t bytes = 0;
        auto *p = block_bytes(capacity, &bytes)
                      ? static_cast<ephemeris *>(astrokit::malloc_large(bytes))
                      : nullptr;
        if (p) {
            *p = ephemeris{};
            p->points = points_behind(p);
            return p;
        }
        if (capacity == block_points) return nullptr;
        capacity = block_points;
    }
}

// Replaces the block owned by `block` by a resized one; false when memory
// runs out (reported through perror, the old block still owned).
bool resize_owned(astrokit::malloc_ptr<ephemeris> &block, std::int64_t capacity) {
    ephemeris *p = resize_block(block.get(), capacity);
    if (!p) {
        astrokit::msg_perror("malloc()");
        return false;
    }
    (void)block.release(); // realloc has taken over or freed the old block
    block.reset(p);
    return true;
}

// Writes v as printf's "%.<decimals>f" would in the C locale: the decimal
// point is '.' whatever locale the host program has set.
void put_fixed(std::FILE *out, double v, int decimals) {
    const astrokit::fixed_text f = astrokit::to_fixed(v, decimals);
    if (f.size > 0) std::fwrite(f.text, 1, static_cast<std::size_t>(f.size), out);
}

// "%.2f/%.2f/%.2f\n"
void put_triple(std::FILE *out, double a, double b, double c) {
    put_fixed(out, a, 2);
    std::fputc('/', out);
    put_fixed(out, b, 2);
    std::fputc('/', out);
    put_fixed(out, c, 2);
    std::fputc('\n', out);
}

// Magnitude and error sums of a load, kept beside the header until the end.
struct sums {
    double mag = 0.0;
    double err = 0.0;
};

// Adds the point's magnitude and combined error to the statistics, when
// its flags say they were read. Ties leave the extremes as they are.
void add_statistics(ephemeris *eph, sums &s, const eph_point &pt) {
    if (pt.flags & EPH_HAS_ERR) {
        double e = std::sqrt(pt.err1 * pt.err1 + pt.err2 * pt.err2);
        s.err += e;
        if (eph->n_err == 0) {
            eph->err_min = e;
            eph->err_max = e;
        } else {
            if (e < eph->err_min) eph->err_min = e;
            if (e > eph->err_max) eph->err_max = e;
        }
        ++eph->n_err;
    }
    if (pt.flags & EPH_HAS_MAG) {
        s.mag += pt.mag;
        if (eph->n_mag == 0) {
            eph->mag_min = pt.mag;
            eph->mag_max = pt.mag;
        } else {
            if (pt.mag > eph->mag_max) eph->mag_max = pt.mag;
            if (pt.mag < eph->mag_min) eph->mag_min = pt.mag;
        }
        ++eph->n_mag;
    }
}

// The tokens of one line, split only as far as the parser looks at them:
// many files carry columns after the second error value that are never
// read, and splitting them costs more than reading the rest of the line
// (bench_ephemeris measures both). The tokens are those of one tokenise call
// over the whole line with line_tokens records.
class line_split {
  public:
    explicit line_split(const char *line) : pos_(line) {}

    // Makes t[0] to t[i] final: tokens, or the end marker where the line
    // has fewer. Returns the array.
    const token *reach(int i) {
        while (open_ && stored_ <= i)
            split_more();
        return t_;
    }

  private:
    // The common line (calendar date and time, RA, Dec, magnitude and two
    // errors) has 14 tokens; longer lines are split 8 tokens at a time.
    static constexpr int first_step = 14;
    static constexpr int next_step = 8;
    static constexpr int max_tokens = line_tokens - 1; // and the end marker

    void split_more() {
        const int room = max_tokens - stored_;
        int want = stored_ == 0 ? first_step : next_step;
        if (want > room) want = room;
        const int got = astrokit::tokenise_some(&pos_, t_ + stored_, want);
        stored_ += got;
        if (got == want && stored_ < max_tokens) return;
        // The line has ended, or the array is full: the last token is
        // joined to none, and the end marker follows it.
        open_ = false;
        if (stored_ > 0) t_[stored_ - 1].joined = 0;
        t_[stored_].text = nullptr;
        t_[stored_].type = TOK_END;
    }

    const char *pos_;
    token t_[line_tokens];
    int stored_ = 0;
    bool open_ = true;
};

// Reads a file in blocks and hands out its lines in the pieces that fgets
// with a line_buffer-byte buffer gives: up to and including a newline, or
// line_buffer - 1 bytes of a longer line, or what is left at the end of the
// file. Each piece is NUL-terminated in place, so it is parsed where it lies;
// a NUL byte inside a line ends the parser's text as it would after fgets.
// One read of a large block replaces a copy and a call per line.
class piece_reader {
  public:
    piece_reader(int fd, char *block) : fd_(fd), buf_(block) {}

    // The next piece, or null at the end of the file or on a read error
    // (failed() tells which; errno is the read's).
    char *next() {
        if (cut_) buf_[pos_] = saved_; // undo the previous piece's NUL
        cut_ = false;
        for (;;) {
            const std::size_t avail = end_ - pos_;
            const std::size_t look = avail < max_piece ? avail : max_piece;
            if (look > 0) {
                const void *nl = std::memchr(buf_ + pos_, '\n', look);
                if (nl)
                    return cut(
                        static_cast<std::size_t>(static_cast<const char *>(nl) - (buf_ + pos_)) +
                        1);
                if (avail >= max_piece || eof_) return cut(look);
            } else if (eof_) {
                return nullptr;
            }
            // Fewer than a piece's bytes without a newline: keep them at
            // the block's start and read more behind them.
            if (pos_ > 0) {
                std::memmove(buf_, buf_ + pos_, avail);
                pos_ = 0;
                end_ = avail;
            }
            ssize_t got;
            do {
                got = ::read(fd_, buf_ + end_, read_block - end_);
            } while (got < 0 && errno == EINTR && astrokit::retry_interrupted());
            if (got < 0) {
                failed_ = true;
                return nullptr;
            }
            if (got == 0) eof_ = true;
            end_ += static_cast<std::size_t>(got);
        }
    }

    bool failed() const { return failed_; }

  private:
    static constexpr std::size_t max_piece = line_buffer - 1;

    char *cut(std::size_t len) {
        char *piece = buf_ + pos_;
        pos_ += len;
        saved_ = buf_[pos_]; // the block has one byte behind read_block for this
        buf_[pos_] = '\0';
        cut_ = true;
        return piece;
    }

    int fd_;
    char *buf_;           // read_block + 1 bytes
    std::size_t pos_ = 0; // start of the next piece
    std::size_t end_ = 0; // end of the bytes read
    char saved_ = 0;      // the byte that the current piece's NUL replaced
    bool cut_ = false;
    bool eof_ = false;
    bool failed_ = false;
};

} // namespace

void eph_err(const char *msg) {
    if (eph_quiet <= 1)
        astrokit::msg_printf("%s:%d: error: %s\n", file_name(), eph_line_num,
                             msg ? msg : "(no message)");
    count_one(eph_errors);
}

namespace {

// The common line's magnitude and errors, after its position: the searches
// of parse_tokens below over the same tokens, read from the characters.
// The first token that is an unsigned decimal number is the magnitude, or
// one that begins "n.a."; the next two unsigned decimal numbers are the
// errors; every other token is skipped. Each token is its first character
// and those up to the next character that ends a token, so that skipping
// one needs no type. False where the tokens would lie beyond the first
// max_tokens or a number needs more digits than the scan values: the token
// path decides those lines.
bool read_common_rest(const char *p, int k, int max_tokens, eph_point *pt) {
    using namespace astrokit::scan;
    namespace ascii = astrokit::ascii;
    int stage = 0; // 0 magnitude, 1 first error, 2 second error
    for (; *p != '\0'; ++k) {
        if (k >= max_tokens) return false;
        const char c = *p;
        const char *end = nullptr;
        if (ascii::is_digit(c) || c == '.') {
            const unsigned_scan n = scan_unsigned(p);
            if ((class_of(*n.end) & cc_ends) && n.decimals >= 0) {
                if (!real_in_reach(n)) return false;
                const double v = real_value(n);
                if (stage == 0) {
                    pt->mag = v;
                    pt->flags |= EPH_HAS_MAG;
                } else if (stage == 1) {
                    pt->err1 = v * rad_per_arcsec;
                } else {
                    pt->err2 = v * rad_per_arcsec;
                    pt->flags |= EPH_HAS_ERR;
                    return true;
                }
                ++stage;
                end = n.end;
            }
        } else if (stage == 0 && c == 'n' && p[1] == '.' && p[2] == 'a' && p[3] == '.') {
            pt->mag = na_magnitude;
            ++stage;
        }
        p = next_token(end ? end : token_end(p));
    }
    return true;
}

// Tokens that the readers of the common line may look at: those of the
// token path's split, less its last one, whose joined flag is cleared when
// the line is cut there.
constexpr int common_line_tokens = line_tokens - 2;

// The line's fields from its tokens, into a cleared point.
int parse_tokens(const char *line, eph_point *pt) {
    // Split the line; a line without tokens is skipped silently. The date
    // begins with the line's first token and spans at most six.
    line_split split(line);
    const token *t = split.reach(5);
    if (t[0].type == TOK_END) return -1;
    int i = tok_get_date(t, &pt->mjd);
    if (i == 0) {
        eph_err(parse_err_str);
        return -1;
    }

    // The right ascension starts at the next unsigned number; anything
    // before it (words, signed numbers, month names) is skipped.
    for (;; ++i) {
        split.reach(i);
        if (t[i].type == TOK_UINT || t[i].type == TOK_UREAL) break;
        if (t[i].type == TOK_END) {
            eph_err("line ends before RA");
            return -1;
        }
    }
    split.reach(i + 2);
    int n = tok_get_ra(&t[i], &pt->pos.ra);
    if (n == 0) {
        eph_err(parse_err_str);
        return -1;
    }
    i += n;

    // The declination starts at a signed number or an unsigned decimal
    // number: unsigned integers are skipped here.
    for (;; ++i) {
        split.reach(i);
        if (t[i].type == TOK_SINT || t[i].type == TOK_UREAL || t[i].type == TOK_SREAL) break;
        if (t[i].type == TOK_END) {
            eph_err("line ends before DEC");
            return -1;
        }
    }
    split.reach(i + 2);
    n = tok_get_dec(&t[i], &pt->pos.dec);
    if (n == 0) {
        eph_err(parse_err_str);
        return -1;
    }
    i += n;

    // Magnitude: the first unsigned decimal number, or a word that begins
    // "n.a." (not available). Integers and signed numbers are skipped.
    for (;; ++i) {
        split.reach(i);
        if (t[i].type == TOK_UREAL) {
            pt->mag = t[i].dval;
            pt->flags |= EPH_HAS_MAG;
            break;
        }
        if (t[i].type == TOK_END) return 0;
        if (t[i].type == TOK_OTHER && t[i].len >= 4 && std::memcmp(t[i].text, "n.a.", 4) == 0) {
            pt->mag = na_magnitude;
            break;
        }
    }

    // First error value, arcseconds.
    for (++i;; ++i) {
        split.reach(i);
        if (t[i].type == TOK_END) return 0;
        if (t[i].type == TOK_UREAL) {
            pt->err1 = t[i].dval * rad_per_arcsec;
            break;
        }
    }

    // Second error value; only both together count as errors.
    for (++i;; ++i) {
        split.reach(i);
        if (t[i].type == TOK_END) return 0;
        if (t[i].type == TOK_UREAL) {
            pt->err2 = t[i].dval * rad_per_arcsec;
            pt->flags |= EPH_HAS_ERR;
            return 0;
        }
    }
}

} // namespace

bool astrokit::eph_read_common(const char *line, eph_point *pt) {
    *pt = eph_point{};
    const char *p = line;
    const int k = read_calendar_position(&p, common_line_tokens, &pt->mjd, &pt->pos);
    return k != 0 && read_common_rest(p, k, common_line_tokens, pt);
}

int astrokit::eph_parse_tokens(const char *line, eph_point *pt) {
    if (!line || !pt) return -1;
    *pt = eph_point{};
    return parse_tokens(line, pt);
}

int eph_parse_line(const char *line, eph_point *pt) {
    if (!line || !pt) return -1;
    // The common shape first; any other line, and any point that it left
    // half written, goes to the token readers.
    if (astrokit::eph_read_common(line, pt)) return 0;
    return astrokit::eph_parse_tokens(line, pt);
}

int astrokit::eph_open(const char *path) {
    // The messages are those of the stdio reader this replaced, which hosts
    // and logs may match.
    const int fd = path ? astrokit::open_read(path) : -1;
    if (fd < 0) {
        if (!path) errno = EINVAL;
        astrokit::msg_perror("fopen()");
        astrokit::msg_printf("unable to open %s\n", astrokit::shown_path(path));
    }
    return fd;
}

ephemeris *read_ephemeris(const char *path) {
    const int fd = astrokit::eph_open(path);
    return fd < 0 ? nullptr : astrokit::eph_load(fd, path);
}

ephemeris *astrokit::eph_load(int fd, const char *path) {
    astrokit::unique_fd in(fd);
    eph_fname = path;
    astrokit::malloc_ptr<char> block_text(static_cast<char *>(std::malloc(read_block + 1)));
    if (!block_text) {
        astrokit::msg_perror("malloc()");
        return nullptr;
    }

    // One block for the header and the first points.
    std::int64_t capacity = 0;
    astrokit::malloc_ptr<ephemeris> block(first_block(in.get(), capacity));
    if (!block) {
        astrokit::msg_perror("malloc()");
        return nullptr;
    }
    ephemeris *eph = block.get();
    eph_line_num = 0;
    sums s;

    // Parse each line straight into the first free slot.
    piece_reader lines(in.get(), block_text.get());
    bool stopped = false;
    while (const char *line = lines.next()) {
        count_one(eph_line_num);
        eph_point *pt = &eph->points[eph->n_points];
        if (eph_parse_line(line, pt) != 0) continue; // the slot is reused

        // Statistics come first: a point that breaks the time step still
        // counts in them.
        add_statistics(eph, s, *pt);

        // The time step is set by the first two points; each later point
        // must follow the previous accepted one by that step.
        const int32_t n = eph->n_points;
        if (n == 0) {
            eph->start_mjd = pt->mjd;
        } else if (n == 1) {
            eph->step = pt->mjd - eph->start_mjd;
        } else {
            double expected = eph->points[n - 1].mjd + eph->step;
            if (pt->mjd < expected - step_tolerance || pt->mjd > expected + step_tolerance) {
                int quiet = eph_quiet; // printed, unlike the errors of single lines
                eph_quiet = 0;
                eph_err("timestep discontinuity! stopping parsing");
                eph_quiet = quiet;
                stopped = true;
                break;
            }
            // Grow while the next free slot still lies inside the block.
            if (n >= capacity - 2) {
                if (!resize_owned(block, capacity + block_points)) return nullptr;
                capacity += block_points;
                eph = block.get();
            }
        }
        ++eph->n_points;
    }

    // A read error is no end of file: the points so far are not the file.
    if (!stopped && lines.failed()) {
        astrokit::msg_perror("fgets()");
        return nullptr;
    }
    in.reset();
    block_text.reset();

    // Shrink the block to the points kept.
    if (!resize_owned(block, eph->n_points)) return nullptr;
    eph = block.get();

    eph->mag_av = eph->n_mag != 0 ? s.mag / eph->n_mag : 0.0;
    eph->err_av = eph->n_err != 0 ? s.err / eph->n_err : 0.0;
    return block.release();
}

void eph_summary(FILE *out, const ephemeris *eph) {
    if (!out || !eph) return;
    std::fprintf(out,
                 "Ephemeris %s:\n\tlines:\t\t%d\n\tpoints:\t\t%d\n\terrors:\t\t%d\n\tstart MJD:\t",
                 file_name(), eph_line_num, eph->n_points, eph_errors);
    put_fixed(out, eph->start_mjd, 6);
    std::fputs("\n\ttime step:\t", out);
    put_fixed(out, eph->step, 6);
    std::fputs("\n\tmag min/av/max:\t", out);
    if (eph->n_mag != 0)
        put_triple(out, eph->mag_min, eph->mag_av, eph->mag_max);
    else
        std::fputs("unknown\n", out);
    std::fputs("\terr min/av/max:\t", out);
    if (eph->n_err != 0)
        put_triple(out, eph->err_min * arcsec_per_rad, eph->err_av * arcsec_per_rad,
                   eph->err_max * arcsec_per_rad);
    else
        std::fputs("unknown\n", out);
    std::fputc('\n', out);
}
