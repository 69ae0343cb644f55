// core.cpp: the compiled part of the Python module astrokit (astrokit._core).
//
// Each function calls the C library as a C host does. Around every call the
// calling thread's message handler collects what the library reports, so
// that nothing reaches descriptor 2: progress lines go to the "astrokit"
// logger at INFO, other messages of a call that succeeds at WARNING, and the
// messages of a call that fails become the text of its exception.
//
// The coordinate and date readers and the ephemeris loader share process-
// wide state (parse_err_str, the loader's error state and file name); they
// run under one lock. The sexagesimal formatter's buffer has a lock of its
// own. Everything else keeps no state and runs side by side. The GIL is
// released around the library calls and the loops over many texts.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "coords/parse.h"
#include "ephemeris/eph.h"
#include "imageio/eps.h"
#include "imageio/fits.h"
#include "imageio/image_type.h"
#include "imageio/message.h"
#include "imageio/pnm.h"
#include "imageio/raw16.h"
#include "imageio/secsa.h"

#ifndef ASTROKIT_VERSION
#error "ASTROKIT_VERSION must be defined by the build"
#endif

namespace py = pybind11;

namespace {

// ---------------------------------------------------------------------------
// Shared state of the C library and its locks.

// parse_err_str and the ephemeris loader's globals.
std::mutex parse_lock;
// __secsagesimal_string.
std::mutex secsa_lock;
// The loader keeps the caller's path by reference (for eph_err and
// eph_summary): the last one stays alive here, guarded by parse_lock.
std::string *eph_path_kept = new std::string;

// ---------------------------------------------------------------------------
// Messages.

struct message {
    std::string text; // without the final line feed
    int error;        // errno of a perror message, else 0
};

// What one call reported, in order.
struct message_log {
    std::vector<message> lines;

    static void receive(void *context, const char *text, int error) noexcept {
        try {
            std::string_view t(text);
            if (!t.empty() && t.back() == '\n') t.remove_suffix(1);
            static_cast<message_log *>(context)->lines.push_back({std::string(t), error});
        } catch (...) {
            // Out of memory: the message is lost, the call goes on.
        }
    }
};

// Routes the calling thread's messages into a log while it exists.
class capture {
  public:
    explicit capture(message_log &log)
        : previous_(imageio_set_message_handler({&message_log::receive, &log})) {}
    capture(const capture &) = delete;
    capture &operator=(const capture &) = delete;
    ~capture() { imageio_set_message_handler(previous_); }

  private:
    imageio_message_handler previous_;
};

// Progress lines of the readers, by their fixed beginnings; everything else
// a routine prints reports a problem.
bool is_progress(const std::string &text) {
    static constexpr std::string_view starts[] = {
        "set ",           "data_size = ",      "reading header", "read image with extname=",
        "assigning '",    "PNM image: format", "reading 8bpp",   "reading 16bpp",
        "reading green ",
    };
    for (auto s : starts)
        if (text.compare(0, s.size(), s) == 0) return true;
    return false;
}

py::object &logger() {
    // Created once and kept for the life of the process.
    static py::object *log =
        new py::object(py::module_::import("logging").attr("getLogger")("astrokit"));
    return *log;
}

// Sends a successful call's messages to the logger: progress at INFO,
// anything else at WARNING.
void log_messages(const message_log &log) {
    if (log.lines.empty()) return;
    py::object &lg = logger();
    const bool info = lg.attr("isEnabledFor")(20).cast<bool>();
    for (const auto &m : log.lines) {
        if (is_progress(m.text)) {
            if (info) lg.attr("info")("%s", m.text);
        } else {
            lg.attr("warning")("%s", m.text);
        }
    }
}

// The text of a failed call: its problem lines, one per line; the progress
// lines go to the logger as on success.
std::string failure_text(const message_log &log, const std::string &fallback) {
    std::string text;
    py::object &lg = logger();
    const bool info = !log.lines.empty() && lg.attr("isEnabledFor")(20).cast<bool>();
    for (const auto &m : log.lines) {
        if (is_progress(m.text)) {
            if (info) lg.attr("info")("%s", m.text);
            continue;
        }
        if (!text.empty()) text += '\n';
        text += m.text;
    }
    return text.empty() ? fallback : text;
}

int first_error(const message_log &log) {
    for (const auto &m : log.lines)
        if (m.error != 0) return m.error;
    return 0;
}

// How a failure is raised when its messages carry no errno.
enum class failure { value, os, truncated };

PyObject *truncated_error = nullptr; // astrokit.TruncatedFileError

// Raises the exception of a failed call: OSError (with errno and filename)
// when the library reported a system error, else the given kind.
[[noreturn]] void raise_failure(const message_log &log, failure kind, const std::string &fallback,
                                const py::object &filename = py::none()) {
    const std::string text = failure_text(log, fallback);
    const int error = first_error(log);
    if (error == ENOMEM) {
        PyErr_SetString(PyExc_MemoryError, text.c_str());
        throw py::error_already_set();
    }
    PyObject *type = nullptr;
    if (error != 0) {
        // OSError picks its subclass (FileNotFoundError, ...) from errno.
        py::object e = py::reinterpret_borrow<py::object>(PyExc_OSError)(error, text, filename);
        PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(e.ptr())), e.ptr());
        throw py::error_already_set();
    }
    switch (kind) {
    case failure::value:
        type = PyExc_ValueError;
        break;
    case failure::os:
        type = PyExc_OSError;
        break;
    case failure::truncated:
        type = truncated_error;
        break;
    }
    py::object e = py::reinterpret_borrow<py::object>(type)(text);
    if (kind != failure::value && !filename.is_none()) e.attr("filename") = filename;
    PyErr_SetObject(type, e.ptr());
    throw py::error_already_set();
}

// ---------------------------------------------------------------------------
// Paths.

// A str, bytes or os.PathLike path as the bytes the C library opens.
std::string fs_path(const py::object &path) {
    static py::object *fsencode = new py::object(py::module_::import("os").attr("fsencode"));
    py::bytes b = (*fsencode)(path);
    std::string s = b;
    if (s.find('\0') != std::string::npos) throw py::value_error("embedded null byte in path");
    return s;
}

// ---------------------------------------------------------------------------
// Texts: one str/bytes, or many in a list, tuple or numpy array.

// All texts of a call, each ended by a NUL, in one buffer.
struct text_batch {
    bool scalar = false;
    std::vector<py::ssize_t> shape;
    std::string chars;
    std::vector<std::size_t> starts;
    std::vector<bool> missing; // not a text (None, NaN): only with errors="coerce"

    const char *text(std::size_t i) const { return chars.data() + starts[i]; }
    std::size_t size() const { return starts.size(); }
};

// Appends a text up to its first NUL.
void add_bytes(text_batch &b, const char *s, std::size_t n) {
    const void *nul = std::memchr(s, '\0', n);
    if (nul) n = static_cast<std::size_t>(static_cast<const char *>(nul) - s);
    b.starts.push_back(b.chars.size());
    b.chars.append(s, n);
    b.chars.push_back('\0');
}

// Appends one element: a str (as UTF-8) or bytes. Anything else is missing,
// or a TypeError when missing texts are not allowed.
void add_object(text_batch &b, PyObject *o, bool allow_missing, py::ssize_t index) {
    if (PyUnicode_Check(o)) {
        Py_ssize_t n = 0;
        const char *s = PyUnicode_AsUTF8AndSize(o, &n);
        if (!s) throw py::error_already_set();
        add_bytes(b, s, static_cast<std::size_t>(n));
        b.missing.push_back(false);
        return;
    }
    if (PyBytes_Check(o)) {
        add_bytes(b, PyBytes_AS_STRING(o), static_cast<std::size_t>(PyBytes_GET_SIZE(o)));
        b.missing.push_back(false);
        return;
    }
    if (!allow_missing) {
        throw py::type_error("element " + std::to_string(index) + " is " +
                             std::string(Py_TYPE(o)->tp_name) +
                             ", not str or bytes (errors=\"coerce\" turns it into NaN)");
    }
    b.starts.push_back(b.chars.size());
    b.chars.push_back('\0');
    b.missing.push_back(true);
}

text_batch gather_texts(const py::handle &texts, bool allow_missing) {
    text_batch b;
    PyObject *o = texts.ptr();
    if (PyUnicode_Check(o) || PyBytes_Check(o)) {
        b.scalar = true;
        add_object(b, o, false, 0);
        return b;
    }
    if (PyList_Check(o) || PyTuple_Check(o)) {
        py::sequence seq = py::reinterpret_borrow<py::sequence>(texts);
        const py::ssize_t n = static_cast<py::ssize_t>(seq.size());
        b.shape = {n};
        b.starts.reserve(static_cast<std::size_t>(n));
        b.chars.reserve(static_cast<std::size_t>(n) * 24);
        // A list may change while it is read; each item is held while copied.
        for (py::ssize_t i = 0; i < n; ++i) {
            py::object item = seq[static_cast<std::size_t>(i)];
            add_object(b, item.ptr(), allow_missing, i);
        }
        return b;
    }
    if (py::isinstance<py::array>(texts)) {
        py::array a = py::reinterpret_borrow<py::array>(texts);
        const char kind = a.dtype().kind();
        if (kind != 'U' && kind != 'S' && kind != 'O')
            throw py::type_error("expected texts: an array of str or bytes (dtype U, S or "
                                 "object), got dtype " +
                                 std::string(py::str(a.dtype())));
        b.shape.assign(a.shape(), a.shape() + a.ndim());
        // C order, whatever the input's strides.
        py::array c = py::array::ensure(a, py::array::c_style);
        if (!c) throw py::error_already_set();
        const auto n = static_cast<std::size_t>(c.size());
        const auto item = static_cast<std::size_t>(c.itemsize());
        b.starts.reserve(n);
        if (kind == 'O') {
            auto *const *objs = static_cast<PyObject *const *>(c.data());
            for (std::size_t i = 0; i < n; ++i)
                add_object(b, objs[i], allow_missing, static_cast<py::ssize_t>(i));
            return b;
        }
        b.missing.assign(n, false);
        const char *base = static_cast<const char *>(c.data());
        if (kind == 'S') {
            for (std::size_t i = 0; i < n; ++i)
                add_bytes(b, base + i * item, item);
            return b;
        }
        // UCS-4 code points: ASCII as it is; anything above separates
        // tokens in the library, as each byte of its UTF-8 form would.
        const std::size_t cps = item / 4;
        const bool swap = a.dtype().byteorder() == '>';
        b.chars.reserve(n * (cps + 1));
        for (std::size_t i = 0; i < n; ++i) {
            b.starts.push_back(b.chars.size());
            const char *p = base + i * item;
            for (std::size_t k = 0; k < cps; ++k) {
                std::uint32_t cp;
                std::memcpy(&cp, p + 4 * k, 4);
                if (swap) cp = __builtin_bswap32(cp);
                if (cp == 0) break;
                b.chars.push_back(cp < 0x80 ? static_cast<char>(cp) : '\x80');
            }
            b.chars.push_back('\0');
        }
        return b;
    }
    throw py::type_error("expected a str, bytes, or a list, tuple or numpy array of them, got " +
                         std::string(Py_TYPE(o)->tp_name));
}

bool coerce_errors(const std::string &errors) {
    if (errors == "raise") return false;
    if (errors == "coerce") return true;
    throw py::value_error("errors must be \"raise\" or \"coerce\", not \"" + errors + "\"");
}

// The message of a reader that failed: parse_err_str, or for a text that
// holds no token at all (the readers then say nothing) a message of ours.
const char *parse_message(const char *empty_message) {
    return parse_err_str ? parse_err_str : empty_message;
}

[[noreturn]] void raise_text_error(const text_batch &b, std::size_t i, const char *msg) {
    if (b.scalar) throw py::value_error(msg);
    throw py::value_error("text " + std::to_string(i) + " (" +
                          std::string(py::repr(py::str(b.text(i)))) + "): " + msg);
}

// ---------------------------------------------------------------------------
// parse_equatorial

py::object parse_equatorial_py(const py::object &texts, const std::string &errors) {
    const bool coerce = coerce_errors(errors);
    text_batch b = gather_texts(texts, coerce);
    const std::size_t n = b.size();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    py::array_t<double> ra_arr(b.shape), dec_arr(b.shape);
    double *ra = b.scalar ? nullptr : ra_arr.mutable_data();
    double *dec = b.scalar ? nullptr : dec_arr.mutable_data();
    double one_ra = nan, one_dec = nan;
    if (b.scalar) {
        ra = &one_ra;
        dec = &one_dec;
    }

    message_log log;
    std::size_t failed_at = n;
    const char *failed_msg = nullptr;
    {
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> lock(parse_lock);
        capture cap(log);
        for (std::size_t i = 0; i < n; ++i) {
            radec pos{nan, nan};
            if (!b.missing.empty() && b.missing[i]) {
                ra[i] = dec[i] = nan;
                continue;
            }
            parse_err_str = nullptr;
            if (parse_equatorial(b.text(i), &pos) == 0) {
                ra[i] = pos.ra;
                dec[i] = pos.dec;
                continue;
            }
            ra[i] = dec[i] = nan;
            if (!coerce) {
                failed_at = i;
                failed_msg = parse_message("no coordinates in text");
                break;
            }
        }
    }
    log_messages(log);
    if (failed_at < n) raise_text_error(b, failed_at, failed_msg);
    if (b.scalar) return py::make_tuple(one_ra, one_dec);
    return py::make_tuple(ra_arr, dec_arr);
}

// ---------------------------------------------------------------------------
// parse_date

// The date reader on a whole text: the text's tokens, of which the date
// takes at most six (the seventh only settles the sixth's joined flag).
int read_date(const char *text, double *mjd) {
    token t[8];
    if (tokenise(text, t, 8) != 0) return 0;
    return tok_get_date(t, mjd);
}

py::object parse_date_py(const py::object &texts, const std::string &errors) {
    const bool coerce = coerce_errors(errors);
    text_batch b = gather_texts(texts, coerce);
    const std::size_t n = b.size();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    py::array_t<double> out(b.shape);
    double one = nan;
    double *mjd = b.scalar ? &one : out.mutable_data();

    std::size_t failed_at = n;
    const char *failed_msg = nullptr;
    {
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> lock(parse_lock);
        for (std::size_t i = 0; i < n; ++i) {
            if (!b.missing.empty() && b.missing[i]) {
                mjd[i] = nan;
                continue;
            }
            parse_err_str = nullptr;
            double v = nan;
            if (read_date(b.text(i), &v) != 0) {
                mjd[i] = v;
                continue;
            }
            mjd[i] = nan;
            if (!coerce) {
                failed_at = i;
                failed_msg = parse_message("no date in text");
                break;
            }
        }
    }
    if (failed_at < n) raise_text_error(b, failed_at, failed_msg);
    if (b.scalar) return py::float_(one);
    return out;
}

// ---------------------------------------------------------------------------
// sexagesimal

// Copies the text of one position into a fixed-width UCS-4 element.
void put_ucs4(std::uint32_t *dst, std::size_t width, const char *text) {
    std::size_t k = 0;
    for (; k < width && text[k] != '\0'; ++k)
        dst[k] = static_cast<unsigned char>(text[k]);
    for (; k < width; ++k)
        dst[k] = 0;
}

bool is_plain_number(const py::handle &o) {
    return PyFloat_Check(o.ptr()) || PyLong_Check(o.ptr()) ||
           py::isinstance(o, py::module_::import("numpy").attr("number"));
}

py::object sexagesimal_py(const py::object &ra, const py::object &dec, bool short_form) {
    char *(*format)(const radec *) = short_form ? secsa_trunc_str : secsa_str;
    const std::size_t width = short_form ? 14 : 23;

    if (is_plain_number(ra) && is_plain_number(dec)) {
        radec pos{ra.cast<double>(), dec.cast<double>()};
        char text[24];
        {
            std::lock_guard<std::mutex> lock(secsa_lock);
            std::memcpy(text, format(&pos), sizeof text);
        }
        return py::str(text);
    }

    // Arrays: broadcast against each other, as numpy does.
    py::module_ np = py::module_::import("numpy");
    py::tuple both = np.attr("broadcast_arrays")(np.attr("asarray")(ra, "float64"),
                                                 np.attr("asarray")(dec, "float64"));
    auto r = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(both[0]);
    auto d = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(both[1]);
    if (!r || !d) throw py::error_already_set();
    std::vector<py::ssize_t> shape(r.shape(), r.shape() + r.ndim());
    py::array out(py::dtype("<U" + std::to_string(width)), shape);
    auto *dst = static_cast<std::uint32_t *>(out.mutable_data());
    const double *rp = r.data(), *dp = d.data();
    const auto n = static_cast<std::size_t>(r.size());
    {
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> lock(secsa_lock);
        for (std::size_t i = 0; i < n; ++i) {
            radec pos{rp[i], dp[i]};
            put_ucs4(dst + i * width, width, format(&pos));
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Arrays over buffers that the C library allocated.

// A capsule that frees a malloc'ed buffer with the array that uses it.
py::capsule owner_of(void *data) {
    return py::capsule(data, [](void *p) { std::free(p); });
}

// Takes a malloc'ed buffer into a numpy array without copying it. The
// buffer is freed even when making the array fails.
template <class T>
py::array adopt(void *data, std::vector<py::ssize_t> shape) {
    std::unique_ptr<void, decltype(&std::free)> guard(data, &std::free);
    py::capsule owner = owner_of(data);
    guard.release();
    return py::array_t<T>(shape, static_cast<T *>(data), owner);
}

// ---------------------------------------------------------------------------
// read_ephemeris

struct ephemeris_py {
    py::array mjd, ra, dec, err1, err2, mag, flags;
    double start_mjd = 0, step = 0, mag_min = 0, mag_av = 0, mag_max = 0, err_min = 0,
           err_av = 0, err_max = 0;
    int n_mag = 0, n_err = 0, n_points = 0;
    std::string summary;
    std::string path;
};

// eph_summary's text of a record, through a memory stream.
std::string summary_text(const ephemeris *eph) {
    char *buf = nullptr;
    std::size_t len = 0;
    std::FILE *mem = open_memstream(&buf, &len);
    if (!mem) return {};
    eph_summary(mem, eph);
    std::fclose(mem);
    std::string text(buf ? buf : "", len);
    std::free(buf);
    return text;
}

ephemeris_py read_ephemeris_py(const py::object &path_obj) {
    const std::string path = fs_path(path_obj);
    message_log log;
    ephemeris *eph = nullptr;
    std::string summary;
    {
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> lock(parse_lock);
        capture cap(log);
        *eph_path_kept = path;
        eph = read_ephemeris(eph_path_kept->c_str());
        if (eph) summary = summary_text(eph);
    }
    if (!eph) raise_failure(log, failure::os, "read_ephemeris(): unable to read " + path, path_obj);

    ephemeris_py r;
    r.start_mjd = eph->start_mjd;
    r.step = eph->step;
    r.mag_min = eph->mag_min;
    r.mag_av = eph->mag_av;
    r.mag_max = eph->mag_max;
    r.err_min = eph->err_min;
    r.err_av = eph->err_av;
    r.err_max = eph->err_max;
    r.n_mag = eph->n_mag;
    r.n_err = eph->n_err;
    r.n_points = eph->n_points;
    r.summary = std::move(summary);
    r.path = path;

    // Views into the loaded block, which the capsule frees with the last of
    // them: one column of the point records each, no copy.
    py::capsule owner = owner_of(eph);
    const py::ssize_t n = eph->n_points;
    const py::ssize_t stride = sizeof(eph_point);
    auto column = [&](auto *first) {
        using T = std::remove_pointer_t<decltype(first)>;
        return py::array_t<T>({n}, {stride}, first, owner);
    };
    eph_point *p = eph->points;
    r.mjd = column(&p->mjd);
    r.ra = column(&p->pos.ra);
    r.dec = column(&p->pos.dec);
    r.err1 = column(&p->err1);
    r.err2 = column(&p->err2);
    r.mag = column(&p->mag);
    r.flags = column(&p->flags);

    // A time-step discontinuity ends the load early: a warning, not a failure.
    py::object warn = py::module_::import("warnings").attr("warn");
    message_log rest;
    for (auto &m : log.lines) {
        if (m.text.find("timestep discontinuity") != std::string::npos)
            warn(m.text, py::module_::import("builtins").attr("UserWarning"), 2);
        else
            rest.lines.push_back(std::move(m));
    }
    log_messages(rest);
    return r;
}

} // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "Compiled core of astrokit; use the names exported by the astrokit package.";
    m.attr("__version__") = ASTROKIT_VERSION;

    truncated_error = PyErr_NewExceptionWithDoc(
        "astrokit.TruncatedFileError",
        "A file ends before the data its header announces: both an OSError and a ValueError.",
        py::make_tuple(py::handle(PyExc_OSError), py::handle(PyExc_ValueError)).ptr(), nullptr);
    if (!truncated_error) throw py::error_already_set();
    m.attr("TruncatedFileError") = py::handle(truncated_error);

    m.def("parse_equatorial", &parse_equatorial_py, py::arg("text"), py::arg("errors") = "raise",
          R"doc(Read equatorial coordinates "RA Dec" from text.

Arguments:
    text: one str (or bytes), or a list, tuple or numpy array (dtype U, S or
        object) of them. Accepted forms: RA as "hh mm ss.s" (separators blank,
        ':', '-' or '/') or decimal degrees with a point; Dec as "+dd mm ss.s"
        (sign required) or signed decimal degrees. Anything after Dec is ignored.
    errors: "raise" (default) or "coerce": with "coerce" a rejected text (or a
        missing one, such as None) gives NaN for both values.

Returns:
    (ra, dec) in radians: two floats for one text, else two float64 arrays
    of the input's shape.

Raises:
    ValueError: the library's message for a rejected text; for many texts it
        names the index and the text.
    TypeError: an input of another type or an array of another dtype.)doc");

    m.def("parse_date", &parse_date_py, py::arg("text"), py::arg("errors") = "raise",
          R"doc(Read a date (with an optional time of day) as a Modified Julian Date.

Arguments:
    text: one str (or bytes), or a list, tuple or numpy array of them. Forms:
        "yyyy mm|Mon dd hh[:mm[:ss]]", "yyyy mm|Mon dd hhmm[ss]",
        "yyyy mm|Mon dd.d", a bare MJD (below 1000000) or JD with a point.
        Tokens after the date are ignored.
    errors: "raise" (default) or "coerce" (NaN for a rejected or missing text).

Returns:
    The MJD as a float for one text, else a float64 array of the input's shape.

Raises:
    ValueError: the library's message for a rejected text (for many texts with
        its index).
    TypeError: an input of another type.)doc");

    m.def("sexagesimal", &sexagesimal_py, py::arg("ra"), py::arg("dec"), py::arg("short") = false,
          R"doc(Format positions (radians) as sexagesimal text.

Arguments:
    ra, dec: right ascension and declination in radians; numbers, or arrays
        (broadcast against each other).
    short: False for "HH MM SS.ss +DD MM SS.s" (secsa_str), True for
        "HH MM.m +DD MM" (secsa_trunc_str).

Returns:
    A str for two numbers, else a numpy array of str of the broadcast shape.)doc");

    py::class_<ephemeris_py>(m, "Ephemeris", R"doc(A loaded ephemeris file.

len(eph) is the number of points. The arrays mjd, ra, dec, err1, err2, mag
(float64; angles and errors in radians) and flags (int32: 1 magnitude read,
2 both errors read) hold one value per point. The statistics start_mjd, step,
mag_min, mag_av, mag_max, err_min, err_av, err_max (errors in radians),
n_mag and n_err are those of the C loader; summary() gives its summary text.)doc")
        .def("__len__", [](const ephemeris_py &e) { return e.n_points; })
        .def_readonly("mjd", &ephemeris_py::mjd, "Dates, MJD (float64).")
        .def_readonly("ra", &ephemeris_py::ra, "Right ascensions, radians (float64).")
        .def_readonly("dec", &ephemeris_py::dec, "Declinations, radians (float64).")
        .def_readonly("err1", &ephemeris_py::err1, "First error values, radians (float64).")
        .def_readonly("err2", &ephemeris_py::err2, "Second error values, radians (float64).")
        .def_readonly("mag", &ephemeris_py::mag, "Magnitudes (float64).")
        .def_readonly("flags", &ephemeris_py::flags, "Flags of each point (int32).")
        .def_readonly("start_mjd", &ephemeris_py::start_mjd, "MJD of the first point.")
        .def_readonly("step", &ephemeris_py::step, "Time step, days.")
        .def_readonly("mag_min", &ephemeris_py::mag_min)
        .def_readonly("mag_av", &ephemeris_py::mag_av)
        .def_readonly("mag_max", &ephemeris_py::mag_max)
        .def_readonly("err_min", &ephemeris_py::err_min, "Radians.")
        .def_readonly("err_av", &ephemeris_py::err_av, "Radians.")
        .def_readonly("err_max", &ephemeris_py::err_max, "Radians.")
        .def_readonly("n_mag", &ephemeris_py::n_mag)
        .def_readonly("n_err", &ephemeris_py::n_err)
        .def("summary", [](const ephemeris_py &e) { return e.summary; },
             "The text that eph_summary writes for this ephemeris.")
        .def("__repr__", [](const ephemeris_py &e) {
            return "<astrokit.Ephemeris of " + std::to_string(e.n_points) + " points from " +
                   std::string(py::repr(py::str(e.path))) + ">";
        });

    m.def("read_ephemeris", &read_ephemeris_py, py::arg("path"),
          R"doc(Load an ephemeris text file as the C loader does.

Lines that give no date, RA and Dec are skipped silently. A time-step
discontinuity keeps the points before it and is reported with warnings.warn
(the loader's message).

Arguments:
    path: str, bytes or os.PathLike.

Returns:
    An Ephemeris.

Raises:
    OSError: the file cannot be opened or read (errno and filename set).)doc");
}
