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
// released around the library calls and the loops over many texts. A fork
// waits for the module's locks, so that the child never inherits one that a
// thread of the parent held (no thread of the child would ever release it);
// at exit the module closes before Python finalises (close_calls). A file
// call whose wait on a pipe a signal interrupts runs Python's signal handlers
// there, and one that raises ends the call (run_signal_handlers).
#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <type_traits>
#include <vector>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "coords/parse.h"
#include "ephemeris/eph.h"
#include "imageio/eps.h"
#include "imageio/fits.h"
#include "imageio/image_type.h"
#include "imageio/message.h"
#include "imageio/pnm.h"
#include "imageio/raw16.h"
#include "imageio/secsa.h"

#include "eph_open.hpp"
#include "fits_cards.hpp"
#include "message.hpp"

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

// Interpreter shutdown. Once Python has begun to finalise, it ends every
// other thread that asks for the GIL back (pthread_exit). Unwinding such a
// thread through this module's frames would run destructors that touch
// Python objects without the GIL (a crash), or leave a noexcept destructor
// (an abort). So, at exit, before finalisation, the main thread closes the
// module (close_calls, an atexit function): it waits, without the GIL, until
// no other thread is inside the part of a call that holds the GIL. From
// then on a thread that starts a call, or comes back from the part of a call
// that runs without the GIL, stays where it is, holding no lock and not the
// GIL, until the process ends, as Python's daemon threads do in their own
// code. The closing thread's own calls, from later atexit functions, run.
std::mutex calls_lock;
std::condition_variable calls_idle;
int calls_with_gil = 0; // threads inside a call and holding the GIL
bool closing = false;
std::thread::id closing_thread;

[[noreturn]] void park() {
    for (;;)
        ::pause();
}

// The calling thread enters the part of a call that holds the GIL; false
// when it must stop instead (the module is closed).
thread_local int calls_with_gil_here = 0; // this thread's part of the count
bool enter_gil_part() {
    std::lock_guard<std::mutex> lock(calls_lock);
    if (closing && std::this_thread::get_id() != closing_thread) return false;
    ++calls_with_gil;
    ++calls_with_gil_here;
    return true;
}
void leave_gil_part() {
    std::lock_guard<std::mutex> lock(calls_lock);
    --calls_with_gil_here;
    if (--calls_with_gil == 0) calls_idle.notify_all();
}

// Around each function of the module (py::call_guard).
struct call_scope {
    call_scope() {
        if (!enter_gil_part()) {
            PyEval_SaveThread();
            park();
        }
    }
    call_scope(const call_scope &) = delete;
    call_scope &operator=(const call_scope &) = delete;
    ~call_scope() { leave_gil_part(); }
};
const auto guarded = py::call_guard<call_scope>();

// Releases the GIL for a block and takes it back at its end, as
// py::gil_scoped_release does, but stops a thread that comes back after the
// module has closed. Should Python end the thread in PyEval_RestoreThread
// all the same (the interpreter finalising with no close_calls before it, as
// in an embedding host), the thread stops there: the unwinding of
// pthread_exit (abi::__forced_unwind, which has no object to bind a
// reference to) must not be swallowed, and must not leave this destructor.
class gil_released {
  public:
    gil_released() {
        leave_gil_part();
        state_ = PyEval_SaveThread();
    }
    gil_released(const gil_released &) = delete;
    gil_released &operator=(const gil_released &) = delete;
    ~gil_released() {
        if (!enter_gil_part()) park();
        try {
            PyEval_RestoreThread(state_);
        } catch (...) {
            park();
        }
    }

  private:
    PyThreadState *state_;
};

// Registered with atexit: closes the module, waiting at most a few seconds
// for calls that still hold the GIL (a logging handler that blocks, say).
void close_calls() {
    std::unique_lock<std::mutex> lock(calls_lock);
    closing = true;
    closing_thread = std::this_thread::get_id();
    lock.unlock();
    PyThreadState *state = PyEval_SaveThread();
    lock.lock();
    calls_idle.wait_for(lock, std::chrono::seconds(5), [] { return calls_with_gil == 0; });
    lock.unlock();
    PyEval_RestoreThread(state);
}

// fork(): the forking thread takes the locks first and both processes
// release them after. A thread that holds parse_lock or secsa_lock runs no
// Python code until it lets the lock go, so the forking thread, which holds
// the GIL, waits for at most one call's work; no thread takes two of them
// in the other order. The child has none of the parent's other threads, so
// none of their calls.
void lock_before_fork() {
    parse_lock.lock();
    secsa_lock.lock();
    calls_lock.lock();
}
void unlock_after_fork() {
    calls_lock.unlock();
    secsa_lock.unlock();
    parse_lock.unlock();
}
void unlock_in_child() {
    calls_with_gil = calls_with_gil_here;
    unlock_after_fork();
}

// ---------------------------------------------------------------------------
// Messages.

struct message {
    std::string text; // without the final line feed
    int error;        // errno of a perror message, else 0
};

// An exception raised by a Python signal handler during a call, held until
// the call is over (PyErr_Fetch's three references, or none).
struct pending_exception {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;

    pending_exception() = default;
    pending_exception(const pending_exception &) = delete;
    pending_exception &operator=(const pending_exception &) = delete;
    ~pending_exception() { // with the GIL, as the call's frame ends
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
    }
};

// What one call reported, in order, and the exception of a signal handler
// that ended one of its waits.
struct message_log {
    std::vector<message> lines;
    mutable pending_exception interrupt;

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

// The interrupt check of a call that waits on a file without the GIL and
// holds none of the module's locks (message.hpp): when a signal interrupts
// a wait (an open of a named pipe that waits for its writer, a read of a pipe
// that waits for data), Python runs its handlers, as it does when one of its
// own calls is interrupted. A handler that raises (KeyboardInterrupt, for
// Ctrl-C) ends the wait, and the call raises that exception in place of its
// own; otherwise the wait goes on. Only the main thread runs handlers. Once
// the module has closed, the thread stops here, as in gil_released.
bool run_signal_handlers(void *context) {
    auto *log = static_cast<message_log *>(context);
    if (log->interrupt.type != nullptr) return true;
    if (!enter_gil_part()) park();
    const PyGILState_STATE gil = PyGILState_Ensure();
    const bool stop = PyErr_CheckSignals() != 0;
    if (stop) PyErr_Fetch(&log->interrupt.type, &log->interrupt.value, &log->interrupt.traceback);
    PyGILState_Release(gil);
    leave_gil_part();
    return stop;
}

// Routes the calling thread's messages into a log while it exists; with
// `interruptible`, a signal handler that raises also ends the call's waits
// (run_signal_handlers).
class capture {
  public:
    explicit capture(message_log &log, bool interruptible = true)
        : previous_(imageio_set_message_handler({&message_log::receive, &log})),
          previous_check_(astrokit::set_interrupt_check(
              {interruptible ? &run_signal_handlers : nullptr, &log})) {}
    capture(const capture &) = delete;
    capture &operator=(const capture &) = delete;
    ~capture() {
        astrokit::set_interrupt_check(previous_check_);
        imageio_set_message_handler(previous_);
    }

  private:
    imageio_message_handler previous_;
    astrokit::interrupt_check previous_check_;
};

// After a call whose wait a signal handler ended: raises the handler's
// exception (the call failed, or gave what it had; either way the handler's
// exception is what the caller sees).
void raise_if_interrupted(const message_log &log) {
    pending_exception &e = log.interrupt;
    if (e.type == nullptr) return;
    PyErr_Restore(std::exchange(e.type, nullptr), std::exchange(e.value, nullptr),
                  std::exchange(e.traceback, nullptr));
    throw py::error_already_set();
}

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

// A message or other text of the library as a str: UTF-8, with any other
// bytes (a file name, a header card) kept as surrogates, as os.fsdecode does.
py::str to_str(const std::string &text) {
    PyObject *s =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

// Python objects the calls use, looked up once when the module is imported
// (not on first use: a function-local static would wait for its first
// caller while holding the GIL, and the import inside may let another
// thread in) and kept for the life of the process.
py::object *logger_object = nullptr;   // logging.getLogger("astrokit")
py::object *fsencode_object = nullptr; // os.fsencode

py::object &logger() {
    return *logger_object;
}

// Sends a successful call's messages to the logger: progress at INFO,
// anything else at WARNING.
void log_messages(const message_log &log) {
    raise_if_interrupted(log);
    if (log.lines.empty()) return;
    py::object &lg = logger();
    const bool info = lg.attr("isEnabledFor")(20).cast<bool>();
    for (const auto &m : log.lines) {
        if (is_progress(m.text)) {
            if (info) lg.attr("info")("%s", to_str(m.text));
        } else {
            lg.attr("warning")("%s", to_str(m.text));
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
            if (info) lg.attr("info")("%s", to_str(m.text));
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

// Raises OSError of a system error: OSError picks its subclass
// (FileNotFoundError, ...) from errno.
[[noreturn]] void raise_os_error(int error, const py::object &text, const py::object &filename) {
    py::object e = py::reinterpret_borrow<py::object>(PyExc_OSError)(error, text, filename);
    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(e.ptr())), e.ptr());
    throw py::error_already_set();
}

// A stdio reader opens a directory as a stream whose first read fails
// (EISDIR) and reports that as content it does not take. After such a call
// that reported no system error: IsADirectoryError when the path is a
// directory, else nothing.
void raise_if_directory(const message_log &log, const std::string &path,
                        const py::object &filename) {
    for (const auto &m : log.lines)
        if (m.error != 0) return;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        raise_os_error(EISDIR, py::str(std::strerror(EISDIR)), filename);
}

// True when a reader reported the end of its file before the end of what it read.
bool reported_short(const message_log &log) {
    for (const auto &m : log.lines)
        if (m.text == "premature end of file") return true;
    return false;
}

// Raises the exception of a failed call: OSError (with errno and filename)
// when the library reported a system error, else the given kind. A reason
// given ends the text, behind the library's lines.
[[noreturn]] void raise_failure(const message_log &log, failure kind, const std::string &fallback,
                                const py::object &filename = py::none(),
                                const std::string &reason = {}) {
    raise_if_interrupted(log);
    std::string text = failure_text(log, fallback);
    if (!reason.empty() && text != reason) text += '\n' + reason;
    const int error = first_error(log);
    if (error == ENOMEM) {
        PyErr_SetObject(PyExc_MemoryError, to_str(text).ptr());
        throw py::error_already_set();
    }
    PyObject *type = nullptr;
    if (error != 0) raise_os_error(error, to_str(text), filename);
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
    // Without an errno the text stands alone (OSError would otherwise print
    // "[Errno None] ..."); the path is part of the library's messages. A
    // truncated file's messages do not name it: the exception does, in its
    // filename and text.
    py::object e =
        kind == failure::truncated && !filename.is_none()
            ? py::reinterpret_borrow<py::object>(type)(py::none(), to_str(text), filename)
            : py::reinterpret_borrow<py::object>(type)(to_str(text));
    PyErr_SetObject(type, e.ptr());
    throw py::error_already_set();
}

// Raises ValueError with a text that may hold a path's bytes, which need not
// be UTF-8 (py::value_error would decode them strictly and lose the text).
[[noreturn]] void raise_value(const std::string &text) {
    PyErr_SetObject(PyExc_ValueError, to_str(text).ptr());
    throw py::error_already_set();
}

// ---------------------------------------------------------------------------
// Paths.

// A str, bytes or os.PathLike path as the bytes the C library opens.
std::string fs_path(const py::object &path) {
    py::bytes b = (*fsencode_object)(path);
    std::string s = b;
    if (s.find('\0') != std::string::npos) throw py::value_error("embedded null byte in path");
    if (s.empty()) raise_os_error(ENOENT, py::str(std::strerror(ENOENT)), path);
    return s;
}

// ---------------------------------------------------------------------------
// Texts: one str/bytes, or many in a list, tuple or numpy array.

// The texts of a call. Python objects (str, bytes) are copied, each ended
// by a NUL, into one buffer while the GIL is held; the fixed-width texts of
// a numpy U or S array are read in place, one at a time, by text().
struct text_batch {
    bool scalar = false;
    std::vector<py::ssize_t> shape;
    std::string chars;
    std::vector<std::size_t> starts;
    std::vector<std::uint8_t> missing; // 1: not a text (None, NaN), only with errors="coerce"

    py::array fixed;       // a C-ordered U or S array, kept alive here
    char fixed_kind = 0;   // 'U', 'S', or 0 for the copied texts
    std::size_t item = 0;  // bytes per element of fixed
    bool swap = false;     // UCS-4 of the other byte order
    std::size_t count = 0; // texts in all

    std::size_t size() const { return count; }

    // Text i, NUL-terminated; a fixed-width one is converted into scratch,
    // which must hold item + 1 bytes (see scratch_size). Null for an element
    // of a U array that is no text (a lone surrogate that stands for no
    // bytes, see add_object).
    const char *text(std::size_t i, char *scratch) const {
        if (fixed_kind == 0) return chars.data() + starts[i];
        const char *p = static_cast<const char *>(fixed.data()) + i * item;
        if (fixed_kind == 'S') {
            std::size_t k = 0;
            for (; k < item && p[k] != '\0'; ++k)
                scratch[k] = p[k];
            scratch[k] = '\0';
            return scratch;
        }
        // UCS-4 code points: ASCII as it is; anything above separates tokens
        // in the library, as each byte of its UTF-8 form would.
        const std::size_t cps = item / 4;
        std::size_t k = 0;
        for (; k < cps; ++k) {
            const std::uint32_t cp = code_point(i, k);
            if (cp == 0) break;
            if (is_lone_surrogate(cp)) return nullptr;
            scratch[k] = cp < 0x80 ? static_cast<char>(cp) : '\x80';
        }
        scratch[k] = '\0';
        return scratch;
    }
    std::size_t scratch_size() const { return item + 1; }

    // Code point k of element i of a U array, in host order.
    std::uint32_t code_point(std::size_t i, std::size_t k) const {
        std::uint32_t cp;
        std::memcpy(&cp, static_cast<const char *>(fixed.data()) + i * item + 4 * k, 4);
        return swap ? __builtin_bswap32(cp) : cp;
    }

    // A surrogate code point other than those that surrogateescape makes
    // of the bytes 0x80 to 0xFF (U+DC80 to U+DCFF): it stands for no bytes.
    static bool is_lone_surrogate(std::uint32_t cp) {
        return cp >= 0xD800 && cp <= 0xDFFF && !(cp >= 0xDC80 && cp <= 0xDCFF);
    }
};

// The reason given for a text that is no text: a str (or an element of a U
// array) with a lone surrogate that stands for no bytes.
constexpr const char *lone_surrogate_message = "lone surrogate in text";

// How a rejected text is named in the message of errors="raise":
// "text <index> (<the text>): <reason>".
std::string text_error(std::size_t i, const py::handle &shown, const char *msg) {
    return "text " + std::to_string(i) + " (" + std::string(py::repr(shown)) + "): " + msg;
}

// Appends a text up to its first NUL.
void add_bytes(text_batch &b, const char *s, std::size_t n) {
    const void *nul = std::memchr(s, '\0', n);
    if (nul) n = static_cast<std::size_t>(static_cast<const char *>(nul) - s);
    b.starts.push_back(b.chars.size());
    b.chars.append(s, n);
    b.chars.push_back('\0');
}

// Appends a missing element (None, NaN, a text with no bytes), which only
// errors="coerce" allows.
void add_missing(text_batch &b) {
    b.starts.push_back(b.chars.size());
    b.chars.push_back('\0');
    b.missing.push_back(1);
}

// Appends one element: a str (as UTF-8) or bytes. Anything else is missing,
// or a TypeError when missing texts are not allowed. Runs no Python code, so
// a container read under the GIL cannot change meanwhile.
void add_object(text_batch &b, PyObject *o, bool allow_missing, py::ssize_t index) {
    if (PyUnicode_Check(o)) {
        if (PyUnicode_IS_COMPACT_ASCII(o)) {
            // ASCII text is its own UTF-8: no conversion, no cache.
            add_bytes(b, static_cast<const char *>(PyUnicode_DATA(o)),
                      static_cast<std::size_t>(PyUnicode_GET_LENGTH(o)));
        } else {
            Py_ssize_t n = 0;
            const char *s = PyUnicode_AsUTF8AndSize(o, &n);
            if (s) {
                add_bytes(b, s, static_cast<std::size_t>(n));
            } else {
                // A str with lone surrogates has no UTF-8 form. Those that
                // surrogateescape made (a line read from a file of other
                // bytes) stand for the bytes they came from, which the
                // readers judge as any others; the rest make the str no text:
                // missing under errors="coerce", else a ValueError naming it
                // (a U array's element is judged alike, text_batch::text).
                PyErr_Clear();
                PyObject *raw = PyUnicode_AsEncodedString(o, "utf-8", "surrogateescape");
                if (!raw) {
                    PyErr_Clear();
                    if (!allow_missing) {
                        if (b.scalar) throw py::value_error(lone_surrogate_message);
                        throw py::value_error(
                            text_error(static_cast<std::size_t>(index), o, lone_surrogate_message));
                    }
                    add_missing(b);
                    return;
                }
                const auto bytes = py::reinterpret_steal<py::object>(raw);
                add_bytes(b, PyBytes_AS_STRING(bytes.ptr()),
                          static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr())));
            }
        }
        b.missing.push_back(0);
        return;
    }
    if (PyBytes_Check(o)) {
        add_bytes(b, PyBytes_AS_STRING(o), static_cast<std::size_t>(PyBytes_GET_SIZE(o)));
        b.missing.push_back(0);
        return;
    }
    if (!allow_missing) {
        throw py::type_error("element " + std::to_string(index) + " is " +
                             std::string(Py_TYPE(o)->tp_name) +
                             ", not str or bytes (errors=\"coerce\" turns it into NaN)");
    }
    add_missing(b);
}

void add_objects(text_batch &b, PyObject *const *items, std::size_t n, bool allow_missing) {
    b.starts.reserve(n);
    b.missing.reserve(n);
    b.chars.reserve(n * 24);
    for (std::size_t i = 0; i < n; ++i)
        add_object(b, items[i], allow_missing, static_cast<py::ssize_t>(i));
}

text_batch gather_texts(const py::handle &texts, bool allow_missing) {
    text_batch b;
    PyObject *o = texts.ptr();
    if (PyUnicode_Check(o) || PyBytes_Check(o)) {
        b.scalar = true;
        // A str or bytes: only a lone surrogate can make it missing, which
        // errors="coerce" turns into NaN as for an element of a list.
        add_object(b, o, allow_missing, 0);
        b.count = 1;
        return b;
    }
    if (PyList_Check(o) || PyTuple_Check(o)) {
        const auto n = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(o));
        b.shape = {static_cast<py::ssize_t>(n)};
        add_objects(b, PySequence_Fast_ITEMS(o), n, allow_missing);
        b.count = n;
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
        if (kind == 'O') {
            add_objects(b, static_cast<PyObject *const *>(c.data()), n, allow_missing);
            b.count = n;
            return b;
        }
        b.missing.assign(n, 0);
        b.fixed = c;
        b.fixed_kind = kind;
        b.item = item;
        // numpy names the host's own order '='; '<' or '>' is the other one.
        b.swap = kind == 'U' && a.dtype().byteorder() != '=';
        b.count = n;
        return b;
    }
    // Anything else that numpy can see as an array (a pandas Series, an
    // astropy Column) is read as that array.
    if (py::hasattr(texts, "__array__")) {
        py::object a = py::module_::import("numpy").attr("asarray")(texts);
        if (py::isinstance<py::array>(a)) return gather_texts(a, allow_missing);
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
    py::object shown;
    if (b.fixed_kind == 'U') {
        // The element's own code points up to the first NUL, as they were
        // read (text() turns those beyond ASCII into one separator byte).
        std::vector<std::uint32_t> cps;
        for (std::size_t k = 0; k < b.item / 4; ++k) {
            const std::uint32_t cp = b.code_point(i, k);
            if (cp == 0) break;
            // A view of other data may hold numbers that are no code point.
            cps.push_back(cp <= 0x10FFFF ? cp : 0xFFFD);
        }
        shown = py::reinterpret_steal<py::object>(PyUnicode_FromKindAndData(
            PyUnicode_4BYTE_KIND, cps.data(), static_cast<Py_ssize_t>(cps.size())));
    } else {
        std::string scratch(b.scratch_size(), '\0');
        const char *text = b.text(i, scratch.data());
        shown = py::reinterpret_steal<py::object>(PyUnicode_DecodeUTF8(
            text, static_cast<Py_ssize_t>(std::strlen(text)), "surrogateescape"));
    }
    if (!shown) throw py::error_already_set();
    throw py::value_error(text_error(i, shown, msg));
}

// The texts of parse_equatorial and parse_date: `text`, positional or by
// keyword, or the keyword `texts` (the name that many texts go by); one of
// the two. A call with neither is refused as a text of the wrong type is.
const py::object &text_argument(const char *who, const py::object &text, const py::object &texts) {
    if (texts.is_none()) return text;
    if (!text.is_none())
        throw py::type_error(std::string(who) + "(): give text or texts, not both");
    return texts;
}

// ---------------------------------------------------------------------------
// parse_equatorial

py::object parse_equatorial_py(const py::object &text, const std::string &errors,
                               const py::object &texts) {
    const bool coerce = coerce_errors(errors);
    text_batch b = gather_texts(text_argument("parse_equatorial", text, texts), coerce);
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
        gil_released nogil;
        std::vector<char> scratch(b.scratch_size());
        std::lock_guard<std::mutex> lock(parse_lock);
        capture cap(log, false); // no waits; parse_lock held
        for (std::size_t i = 0; i < n; ++i) {
            radec pos{nan, nan};
            if (b.missing[i]) {
                ra[i] = dec[i] = nan;
                continue;
            }
            const char *s = b.text(i, scratch.data());
            if (s == nullptr) {
                ra[i] = dec[i] = nan;
                if (coerce) continue;
                failed_at = i;
                failed_msg = lone_surrogate_message;
                break;
            }
            parse_err_str = nullptr;
            if (parse_equatorial(s, &pos) == 0) {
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

py::object parse_date_py(const py::object &text, const std::string &errors,
                         const py::object &texts) {
    const bool coerce = coerce_errors(errors);
    text_batch b = gather_texts(text_argument("parse_date", text, texts), coerce);
    const std::size_t n = b.size();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    py::array_t<double> out(b.shape);
    double one = nan;
    double *mjd = b.scalar ? &one : out.mutable_data();
    message_log log;

    std::size_t failed_at = n;
    const char *failed_msg = nullptr;
    {
        gil_released nogil;
        std::vector<char> scratch(b.scratch_size());
        std::lock_guard<std::mutex> lock(parse_lock);
        capture cap(log, false); // no waits; parse_lock held
        for (std::size_t i = 0; i < n; ++i) {
            if (b.missing[i]) {
                mjd[i] = nan;
                continue;
            }
            const char *s = b.text(i, scratch.data());
            if (s == nullptr) {
                mjd[i] = nan;
                if (coerce) continue;
                failed_at = i;
                failed_msg = lone_surrogate_message;
                break;
            }
            parse_err_str = nullptr;
            double v = nan;
            if (read_date(s, &v) != 0) {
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
    log_messages(log);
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

// A plain number as a double, as float() gives it: an int too large for a
// double raises OverflowError.
double as_double(const py::handle &o) {
    const double v = PyFloat_AsDouble(o.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

py::object sexagesimal_py(const py::object &ra, const py::object &dec, bool short_form) {
    char *(*format)(const radec *) = short_form ? secsa_trunc_str : secsa_str;
    const std::size_t width = short_form ? 14 : 23;

    if (is_plain_number(ra) && is_plain_number(dec)) {
        radec pos{as_double(ra), as_double(dec)};
        char text[24];
        {
            // Without the GIL while waiting: another thread may hold the
            // lock for a whole array.
            gil_released nogil;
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
    // put_ucs4 stores host-order code points: the array's order is the host's.
    py::array out(py::dtype("=U" + std::to_string(width)), shape);
    auto *dst = static_cast<std::uint32_t *>(out.mutable_data());
    const double *rp = r.data(), *dp = d.data();
    const auto n = static_cast<std::size_t>(r.size());
    {
        gil_released nogil;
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
template <class T> py::array adopt(void *data, std::vector<py::ssize_t> shape) {
    std::unique_ptr<void, decltype(&std::free)> guard(data, &std::free);
    py::capsule owner = owner_of(data);
    guard.release();
    return py::array_t<T>(std::move(shape), static_cast<T *>(data), owner);
}

// ---------------------------------------------------------------------------
// read_ephemeris

struct ephemeris_py {
    py::array mjd, ra, dec, err1, err2, mag, flags;
    double start_mjd = 0, step = 0, mag_min = 0, mag_av = 0, mag_max = 0, err_min = 0, err_av = 0,
           err_max = 0;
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
        gil_released nogil;
        // The open comes first, without parse_lock: the open of a named pipe
        // waits for its writer, and that wait runs the signal handlers (Ctrl-C
        // ends it) and holds up no other thread's parsing.
        int fd;
        {
            capture cap(log);
            fd = astrokit::eph_open(path.c_str());
        }
        if (fd >= 0) {
            std::lock_guard<std::mutex> lock(parse_lock);
            // Not interruptible: with parse_lock held this thread must not wait
            // for the GIL (a fork holds it while it waits for the lock).
            capture cap(log, false);
            *eph_path_kept = path;
            eph = astrokit::eph_load(fd, eph_path_kept->c_str());
            if (eph) summary = summary_text(eph);
        }
    }
    if (!eph) raise_failure(log, failure::os, "read_ephemeris(): unable to read " + path, path_obj);

    // The capsule owns the loaded block from here on, and frees it with the
    // last of the arrays below (or at once, should anything fail).
    std::unique_ptr<void, decltype(&std::free)> guard(eph, &std::free);
    py::capsule owner = owner_of(eph);
    guard.release();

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

    // Views into the loaded block: one column of the point records each, no copy.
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
            warn(to_str(m.text), py::module_::import("builtins").attr("UserWarning"), 1);
        else
            rest.lines.push_back(std::move(m));
    }
    log_messages(rest);
    return r;
}

// ---------------------------------------------------------------------------
// FITS data as numpy arrays.

// The shape of a unit's data: (naxis1,), (naxis2, naxis1) or (naxis3,
// naxis2, naxis1), as FITS readers in Python give it.
std::vector<py::ssize_t> unit_shape(const fits_image &img) {
    if (img.naxis == 1) return {img.naxis1};
    if (img.naxis == 2) return {img.naxis2, img.naxis1};
    return {img.naxis3, img.naxis2, img.naxis1};
}

// Physical values of stored ones, in the dtype that astropy gives: a
// conversion that keeps the width happens in place, a wider one fills a
// new array (and the C buffer is freed).
template <class Stored, class Out>
py::array scaled_copy(void *data, const std::vector<py::ssize_t> &shape, std::size_t n,
                      const fits_scaling &sc) {
    std::unique_ptr<void, decltype(&std::free)> owned(data, &std::free);
    py::array_t<Out> out(shape);
    Out *o = out.mutable_data();
    const auto *s = static_cast<const Stored *>(data);
    const double bscale = sc.bscale, bzero = sc.bzero;
    const Out scale = static_cast<Out>(bscale), zero = static_cast<Out>(bzero);
    // As astropy: a BLANK of 0 makes the data floating point but marks
    // nothing.
    const bool blanks = sc.has_blank != 0 && sc.blank != 0;
    const auto blank = static_cast<Stored>(sc.blank);
    const bool blank_fits = static_cast<std::int64_t>(blank) == sc.blank;
    {
        gil_released nogil;
        for (std::size_t i = 0; i < n; ++i) {
            Out v = static_cast<Out>(s[i]);
            if (bscale != 1.0) v = v * scale;
            if (bzero != 0.0) v = v + zero;
            if (blanks && blank_fits && s[i] == blank) v = std::numeric_limits<Out>::quiet_NaN();
            o[i] = v;
        }
    }
    return out;
}

template <class T> void scale_in_place(void *data, std::size_t n, double bscale, double bzero) {
    auto *v = static_cast<T *>(data);
    const T scale = static_cast<T>(bscale), zero = static_cast<T>(bzero);
    gil_released nogil;
    for (std::size_t i = 0; i < n; ++i) {
        if (bscale != 1.0) v[i] = v[i] * scale;
        if (bzero != 0.0) v[i] = v[i] + zero;
    }
}

template <class T> void flip_top_bit(void *data, std::size_t n) {
    auto *v = static_cast<T *>(data);
    constexpr T top = static_cast<T>(T{1} << (8 * sizeof(T) - 1));
    gil_released nogil;
    for (std::size_t i = 0; i < n; ++i)
        v[i] ^= top;
}

// An integer unit: as stored (type Stored) when unscaled; the other
// signedness (type Flipped) when BSCALE is 1 and BZERO is the offset that
// FITS uses for it, by flipping the top bit in place; otherwise physical
// values of type Real in a new array.
template <class Stored, class Flipped, class Real>
py::object integer_unit(void *data, const std::vector<py::ssize_t> &shape, std::size_t n,
                        const fits_scaling &sc, bool plain, double flip_zero) {
    if (plain) return adopt<Stored>(data, shape);
    if (sc.bscale == 1.0 && sc.bzero == flip_zero) {
        flip_top_bit<std::make_unsigned_t<Stored>>(data, n);
        return adopt<Flipped>(data, shape);
    }
    return scaled_copy<Stored, Real>(data, shape, n, sc);
}

// Turns a unit that the C reader read (host order, malloc'ed data) into a
// numpy array, taking over the buffer. Returns None (and frees the data)
// when the BITPIX is none that FITS defines.
py::object unit_array(fits_image &img, const fits_scaling &sc) {
    void *data = std::exchange(img.data, nullptr);
    if (!data) return py::none();
    const auto shape = unit_shape(img);
    // The values of the shape, which NAXIS gives. The C reader counts and
    // reads NAXIS1 x NAXIS2 x NAXIS3 values whatever NAXIS says, so a stray
    // card of a higher axis leaves more in the buffer than the array holds.
    std::size_t n = 1;
    for (const auto extent : shape)
        n *= static_cast<std::size_t>(extent);
    if (n > static_cast<std::size_t>(img.n_values)) { // cannot happen: a zero axis reads nothing
        std::free(data);
        throw py::value_error("the unit's data are fewer than its shape");
    }
    const double bz = sc.bzero, bs = sc.bscale;
    // Integers are returned as stored only without scaling and BLANK, as
    // astropy does; the pseudo-unsigned conventions ignore BLANK.
    const bool plain = bz == 0.0 && bs == 1.0 && sc.has_blank == 0;
    switch (sc.bitpix) {
    case 8:
        return integer_unit<std::uint8_t, std::int8_t, float>(data, shape, n, sc, plain, -128.0);
    case 16:
        return integer_unit<std::int16_t, std::uint16_t, float>(data, shape, n, sc, plain, 32768.0);
    case 32:
        return integer_unit<std::int32_t, std::uint32_t, double>(data, shape, n, sc, plain,
                                                                 2147483648.0);
    case 64:
        return integer_unit<std::int64_t, std::uint64_t, double>(data, shape, n, sc, plain,
                                                                 9223372036854775808.0);
    case -32:
        if (bz != 0.0 || bs != 1.0) scale_in_place<float>(data, n, bs, bz);
        return adopt<float>(data, shape);
    case -64:
        if (bz != 0.0 || bs != 1.0) scale_in_place<double>(data, n, bs, bz);
        return adopt<double>(data, shape);
    default:
        std::free(data);
        return py::none();
    }
}

bool known_bitpix(int bitpix) {
    return bitpix == 8 || bitpix == 16 || bitpix == 32 || bitpix == 64 || bitpix == -32 ||
           bitpix == -64;
}

// True for a unit that the C reader gave up on only because one of its NAXIS
// axes has length 0: a known BITPIX, NAXIS 1 to 3, no data read.
bool empty_axis(const fits_image &img, const fits_scaling &sc) {
    if (img.data != nullptr || img.data_size_padded != 0 || !known_bitpix(sc.bitpix) ||
        img.naxis < 1 || img.naxis > 3)
        return false;
    for (const auto extent : unit_shape(img))
        if (extent == 0) return true;
    return false;
}

// Raises the failure of a FITS reader from its messages and what it left.
[[noreturn]] void raise_fits_failure(const message_log &log, const fits_image &img,
                                     const std::string &path, const py::object &filename) {
    if (reported_short(log)) raise_failure(log, failure::truncated, "", filename);
    std::string why;
    if (img.bytes_per_value == 0)
        why = path + ": no header with a valid BITPIX";
    else if (img.naxis == 0)
        why = path + ": the unit has no data (NAXIS = 0)";
    else
        why = path + ": the unit's data cannot be read";
    // The reason closes the text: the reader's lines before it may speak of
    // other cards only (an unreadable CRPIX1, say), which fail nothing.
    raise_failure(log, failure::value, why, filename, why);
}

py::object read_fits_py(const py::object &path_obj) {
    const std::string path = fs_path(path_obj);
    message_log log;
    fits_image img{};
    fits_scaling sc{};
    astrokit::refused_card refused;
    int status;
    {
        gil_released nogil;
        capture cap(log);
        status = astrokit::read_fits_image_cards(&img, &sc, path.c_str(), &refused);
    }
    std::unique_ptr<void, decltype(&std::free)> guard(img.data, &std::free);
    // A NAXIS or axis card that gives no whole count, or a BZERO or BSCALE
    // that gives no number: the C reader's number for it (0, 1, the digits in
    // front of a point or an exponent, the default scaling) would make an
    // empty array, one of the wrong shape or wrong values of a broken header.
    if (refused.unit >= 0) {
        log_messages(log);
        raise_value(path + ": the header gives " + refused.keyword + " no " + refused.lacks);
    }
    if (status != 0) {
        // A file that ends inside the header is short, whatever its sizes say.
        if (!empty_axis(img, sc) || reported_short(log))
            raise_fits_failure(log, img, path, path_obj);
        // An axis of length 0: no data to read, which the C reader counts as
        // a failure. The array is empty, of the unit's shape and dtype, as
        // astropy and write_fits have it; unit_array takes a buffer.
        img.data = std::malloc(1);
        if (img.data == nullptr) throw std::bad_alloc();
        guard.reset(img.data);
    }
    if (!known_bitpix(sc.bitpix) || img.naxis > 3 || img.naxis < 1) {
        log_messages(log);
        raise_value(path + ": BITPIX " + std::to_string(sc.bitpix) + " with NAXIS " +
                    std::to_string(img.naxis) + " is not supported");
    }
    guard.release();
    py::object a = unit_array(img, sc);
    log_messages(log);
    return a;
}

struct image_set_py {
    py::object intensity, weight, coverage;
    double crpix1 = 0, crpix2 = 0, crval1 = 0, crval2 = 0, cdelt1 = 0, cdelt2 = 0;
};

image_set_py read_image_set_py(const py::object &path_obj) {
    const std::string path = fs_path(path_obj);
    message_log log;
    fits_image_set set{};
    fits_scaling sc[3];
    astrokit::refused_card refused;
    int status;
    {
        gil_released nogil;
        capture cap(log);
        status = astrokit::read_image_set_cards(&set, sc, path.c_str(), &refused);
    }
    fits_image *units[3] = {&set.intensity, &set.weight, &set.coverage};
    auto free_all = [&] {
        for (auto *u : units)
            std::free(std::exchange(u->data, nullptr));
    };
    if (refused.unit >= 0) {
        free_all();
        log_messages(log);
        raise_value(path + ": the header of unit " + std::to_string(refused.unit) + " gives " +
                    refused.keyword + " no " + refused.lacks);
    }
    if (status != 0) {
        free_all();
        if (reported_short(log)) raise_failure(log, failure::truncated, "", path_obj);
        raise_failure(log, failure::value, path + ": no image set", path_obj);
    }
    for (int i = 0; i < 3; ++i) {
        if (units[i]->data && (!known_bitpix(sc[i].bitpix) || units[i]->naxis > 3)) {
            free_all();
            log_messages(log);
            raise_value(path + ": BITPIX " + std::to_string(sc[i].bitpix) + " with NAXIS " +
                        std::to_string(units[i]->naxis) + " is not supported");
        }
    }
    image_set_py r;
    r.crpix1 = set.intensity.crpix1;
    r.crpix2 = set.intensity.crpix2;
    r.crval1 = set.intensity.crval1;
    r.crval2 = set.intensity.crval2;
    r.cdelt1 = set.intensity.cdelt1;
    r.cdelt2 = set.intensity.cdelt2;
    try {
        r.intensity = unit_array(set.intensity, sc[0]);
        r.weight = unit_array(set.weight, sc[1]);
        r.coverage = unit_array(set.coverage, sc[2]);
    } catch (...) {
        free_all();
        throw;
    }
    log_messages(log);
    return r;
}

// ---------------------------------------------------------------------------
// Writers: numpy arrays used in place.

std::string describe(const py::array &a) {
    std::string shape = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i)
        shape += std::to_string(a.shape(i)) + (a.ndim() == 1 || i + 1 < a.ndim() ? "," : "");
    shape += ")";
    const bool contiguous = (a.flags() & py::array::c_style) != 0;
    return std::string(contiguous ? "an " : "a non-contiguous ") + "array of dtype " +
           std::string(py::str(a.dtype())) + " and shape " + shape;
}

bool native_order(const py::array &a) {
    const char order = a.dtype().byteorder();
    return order == '=' || order == '|' ||
           order == (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? '<' : '>');
}

// True when the array's dtype equals the named one (numpy's ==): an equal
// dtype need not be numpy's own object for the name (an unpickled array's,
// long long for int64, a dtype with metadata).
bool dtype_is(const py::array &a, const char *name) {
    return py::detail::npy_api::get().PyArray_EquivTypes_(a.dtype().ptr(), py::dtype(name).ptr());
}

// The array a writer takes as it is, or a TypeError naming what it accepts.
py::array writer_array(const py::handle &obj, const char *who, const char *accepts,
                       std::initializer_list<int> ndims,
                       std::initializer_list<const char *> dtypes) {
    const std::string expected = std::string(who) + "() takes a C-contiguous " + accepts;
    if (!py::isinstance<py::array>(obj))
        throw py::type_error(expected + ", got " + std::string(Py_TYPE(obj.ptr())->tp_name));
    py::array a = py::reinterpret_borrow<py::array>(obj);
    bool ok = (a.flags() & py::array::c_style) != 0 && native_order(a) &&
              std::find(ndims.begin(), ndims.end(), a.ndim()) != ndims.end();
    bool dtype_ok = false;
    for (const char *d : dtypes)
        dtype_ok = dtype_ok || dtype_is(a, d);
    if (!ok || !dtype_ok) throw py::type_error(expected + ", got " + describe(a));
    for (py::ssize_t i = 0; i < a.ndim(); ++i)
        if (a.shape(i) > std::numeric_limits<int>::max())
            throw py::value_error(std::string(who) + "(): dimension " + std::to_string(a.shape(i)) +
                                  " is too large for the library");
    return a;
}

int dim(const py::array &a, int i) {
    return static_cast<int>(a.shape(i));
}

// Runs a writer without the GIL and raises its failure.
template <class F> void run_writer(const py::object &path_obj, F &&write) {
    const std::string path = fs_path(path_obj);
    message_log log;
    int status;
    {
        gil_released nogil;
        capture cap(log);
        status = write(path.c_str());
    }
    if (status != 0) raise_failure(log, failure::os, path + ": not written", path_obj);
    log_messages(log);
}

void write_fits_py(const py::object &path, const py::handle &array) {
    py::array a = writer_array(
        array, "write_fits",
        "2-D or 3-D numpy array of dtype uint8, int8, int16, uint16, int32, "
        "uint32, int64, float32 or float64",
        {2, 3},
        {"uint8", "int8", "int16", "uint16", "int32", "uint32", "int64", "float32", "float64"});
    static const std::pair<const char *, int> types[] = {
        {"uint8", FITS_TYPE_UINT8},     {"int8", FITS_TYPE_INT8},
        {"int16", FITS_TYPE_INT16},     {"uint16", FITS_TYPE_UINT16},
        {"int32", FITS_TYPE_INT32},     {"uint32", FITS_TYPE_UINT32},
        {"int64", FITS_TYPE_INT64},     {"float32", FITS_TYPE_FLOAT32},
        {"float64", FITS_TYPE_FLOAT64},
    };
    int type = 0;
    for (const auto &t : types)
        if (dtype_is(a, t.first)) type = t.second;
    const int naxis = static_cast<int>(a.ndim());
    const int n1 = dim(a, naxis - 1), n2 = dim(a, naxis - 2), n3 = naxis == 3 ? dim(a, 0) : 1;
    const void *data = a.data();
    run_writer(path,
               [&](const char *p) { return dump_fits_typed(p, data, type, naxis, n1, n2, n3); });
}

void write_pgm_py(const py::object &path, const py::handle &array) {
    py::array a = writer_array(array, "write_pgm", "2-D numpy array of dtype uint8 or uint16", {2},
                               {"uint8", "uint16"});
    const int rows = dim(a, 0), columns = dim(a, 1);
    const void *data = a.data();
    const bool eight = a.itemsize() == 1;
    run_writer(path, [&](const char *p) {
        return eight ? dump_pgm8(p, static_cast<const std::uint8_t *>(data), columns, rows)
                     : dump_pgm16(p, static_cast<const std::uint16_t *>(data), columns, rows);
    });
}

void write_eps_py(const py::object &path, const py::handle &array, int bits,
                  const py::object &box) {
    if (bits != 8 && bits != 12)
        throw py::value_error("write_eps(): bits must be 8 or 12, not " + std::to_string(bits));
    py::array a =
        bits == 8
            ? writer_array(array, "write_eps", "2-D numpy array of dtype uint8 or uint16 (bits=8)",
                           {2}, {"uint8", "uint16"})
            : writer_array(array, "write_eps", "2-D numpy array of dtype uint16 (bits=12)", {2},
                           {"uint16"});
    const int rows = dim(a, 0), columns = dim(a, 1);
    int box_width = columns, box_height = rows;
    if (!box.is_none()) {
        try {
            auto wh = box.cast<std::pair<int, int>>();
            box_width = wh.first;
            box_height = wh.second;
        } catch (const py::cast_error &) {
            throw py::type_error("write_eps(): box must be (width, height), two ints (points)");
        }
    }
    // The EPS header holds sizes modulo 65536: larger ones would give a file
    // that draws something else, so they are refused here.
    constexpr int eps_limit = 65535;
    if (columns > eps_limit || rows > eps_limit || box_width < 0 || box_height < 0 ||
        box_width > eps_limit || box_height > eps_limit)
        throw py::value_error("write_eps(): image and box sizes must be 0 to 65535, got " +
                              std::to_string(columns) + " x " + std::to_string(rows) +
                              " samples in a " + std::to_string(box_width) + " x " +
                              std::to_string(box_height) + " box");
    const void *data = a.data();
    const bool eight = a.itemsize() == 1;
    run_writer(path, [&](const char *p) {
        if (eight)
            return dump_eps8(p, static_cast<const std::uint8_t *>(data), columns, rows, box_width,
                             box_height);
        if (bits == 8)
            return dump_eps8_16(p, static_cast<const std::uint16_t *>(data), columns, rows,
                                box_width, box_height);
        return dump_eps12(p, static_cast<const std::uint16_t *>(data), columns, rows, box_width,
                          box_height);
    });
}

// ---------------------------------------------------------------------------
// PNM, raw 16-bit, image kinds.

py::array read_pnm_py(const py::object &path_obj) {
    const std::string path = fs_path(path_obj);
    message_log log;
    std::uint16_t *buf = nullptr;
    int w = 0, h = 0, status;
    {
        gil_released nogil;
        capture cap(log);
        status = read_pnm_grey16(path.c_str(), &buf, &w, &h);
    }
    if (status != 0) {
        std::free(buf); // nothing is stored on failure; kept for safety
        if (reported_short(log)) raise_failure(log, failure::truncated, "", path_obj);
        // A directory: a header that does not start with 'P', to the reader.
        raise_if_directory(log, path, path_obj);
        raise_failure(log, failure::value, path + ": not a PGM or PPM file", path_obj);
    }
    py::array a = adopt<std::uint16_t>(buf, {h, w});
    log_messages(log);
    return a;
}

// An integer argument (anything with __index__) within [low, 2147483647]; any
// other integer, however large, is a ValueError naming it, and a non-integer
// a TypeError.
int int_argument(const py::handle &value, const char *name, int low) {
    py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) throw py::error_already_set();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow != 0 || v < low || v > std::numeric_limits<int>::max())
        throw py::value_error(std::string("read_raw16(): ") + name + " must be " +
                              std::to_string(low) + " to 2147483647, not " +
                              std::string(py::str(index)));
    return static_cast<int>(v);
}

py::array read_raw16_py(const py::object &path_obj, const py::object &width_obj,
                        const py::object &offset_obj) {
    const int width = int_argument(width_obj, "width", 1);
    const int offset = int_argument(offset_obj, "offset", 0);
    const std::string path = fs_path(path_obj);
    message_log log;
    std::uint16_t *buf = nullptr;
    int size;
    {
        gil_released nogil;
        capture cap(log);
        // Width 0: the rows are cut here, a trailing partial row left out.
        size = read_raw16(path.c_str(), &buf, 0, 0, static_cast<int>(offset));
    }
    if (size == 0 && !log.lines.empty()) {
        std::free(buf);
        raise_failure(log, failure::value, path + ": not read", path_obj);
    }
    const py::ssize_t samples = size == 0 ? 0 : (size - offset) / 2;
    const py::ssize_t rows = samples / width;
    if (!buf) buf = static_cast<std::uint16_t *>(std::malloc(1));
    if (!buf) throw std::bad_alloc();
    py::array a = adopt<std::uint16_t>(buf, {rows, static_cast<py::ssize_t>(width)});
    log_messages(log);
    return a;
}

std::string image_kind_py(const py::object &path_obj) {
    const std::string path = fs_path(path_obj);
    message_log log;
    int kind;
    {
        gil_released nogil;
        capture cap(log);
        kind = identify_image_type(path.c_str());
    }
    switch (kind) {
    case IMAGE_TYPE_FITS:
        break;
    case IMAGE_TYPE_PNM:
        log_messages(log);
        return "pnm";
    case IMAGE_TYPE_FOVB:
        log_messages(log);
        return "fovb";
    case IMAGE_TYPE_OTHER:
        log_messages(log);
        return "other";
    default:
        // A directory: a file of fewer than four bytes, to the routine.
        raise_if_directory(log, path, path_obj);
        // With an errno: OSError of the system's error; without, the file
        // held fewer than four bytes.
        raise_failure(log, failure::truncated, path + ": cannot be read", path_obj);
    }
    log_messages(log);
    return "fits";
}

} // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "Compiled core of astrokit; use the names exported by the astrokit package.";
    m.attr("__version__") = ASTROKIT_VERSION;
    logger_object = new py::object(py::module_::import("logging").attr("getLogger")("astrokit"));
    fsencode_object = new py::object(py::module_::import("os").attr("fsencode"));
    if (int e = pthread_atfork(lock_before_fork, unlock_after_fork, unlock_in_child); e != 0)
        throw std::system_error(e, std::generic_category(), "pthread_atfork");
    py::module_::import("atexit").attr("register")(py::cpp_function(close_calls));

    // Raised with no errno but with the file's name: its text is then the
    // library's message and the name, without OSError's "[Errno None]".
    py::dict truncated_body;
    py::exec(R"(
def __str__(self):
    if self.errno is None and self.filename is not None:
        return f"{self.strerror}: {self.filename!r}"
    return OSError.__str__(self)
)",
             truncated_body);
    truncated_body.attr("pop")("__builtins__", py::none());
    truncated_error = PyErr_NewExceptionWithDoc(
        "astrokit.TruncatedFileError",
        "A file ends before the data its header announces: both an OSError and a ValueError.",
        py::make_tuple(py::handle(PyExc_OSError), py::handle(PyExc_ValueError)).ptr(),
        truncated_body.ptr());
    if (!truncated_error) throw py::error_already_set();
    m.attr("TruncatedFileError") = py::handle(truncated_error);

    m.def("parse_equatorial", &parse_equatorial_py, guarded, py::arg("text") = py::none(),
          py::arg("errors") = "raise", py::kw_only(), py::arg("texts") = py::none(),
          R"doc(Read equatorial coordinates "RA Dec" from text.

Arguments:
    text: one str (or bytes), or a list, tuple or numpy array (dtype U, S or
        object) of them; many texts may come as the keyword texts instead. Accepted forms: RA as "hh mm ss.s" (separators blank,
        ':', '-' or '/') or decimal degrees with a point; Dec as "+dd mm ss.s"
        (sign required) or signed decimal degrees. Anything after Dec is ignored.
    errors: "raise" (default) or "coerce": with "coerce" a rejected text (or a
        missing one, such as None) gives NaN for both values.

Returns:
    (ra, dec) in radians: two floats for one text, else two float64 arrays
    of the input's shape.

Raises:
    ValueError: the library's message for a rejected text; for many texts it
        names the index and the text. A str with a lone surrogate that
        stands for no byte (not one of surrogateescape's U+DC80 to U+DCFF) is
        no text: "lone surrogate in text", or NaN with "coerce".
    TypeError: an input of another type or an array of another dtype, or both
        text and texts.)doc");

    m.def("parse_date", &parse_date_py, guarded, py::arg("text") = py::none(),
          py::arg("errors") = "raise", py::kw_only(), py::arg("texts") = py::none(),
          R"doc(Read a date (with an optional time of day) as a Modified Julian Date.

Arguments:
    text: one str (or bytes), or a list, tuple or numpy array of them (many
        texts may come as the keyword texts instead). Forms:
        "yyyy mm|Mon dd hh[:mm[:ss]]", "yyyy mm|Mon dd hhmm[ss]",
        "yyyy mm|Mon dd.d", a bare MJD (below 1000000) or JD with a point.
        Tokens after the date are ignored.
    errors: "raise" (default) or "coerce" (NaN for a rejected or missing text).

Returns:
    The MJD as a float for one text, else a float64 array of the input's shape.

Raises:
    ValueError: the library's message for a rejected text (for many texts with
        its index); a str with a lone surrogate as for parse_equatorial.
    TypeError: an input of another type, or both text and texts.)doc");

    m.def("sexagesimal", &sexagesimal_py, guarded, py::arg("ra"), py::arg("dec"),
          py::arg("short") = false,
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
        .def(
            "summary", [](const ephemeris_py &e) { return to_str(e.summary); },
            "The text that eph_summary writes for this ephemeris.")
        .def("__repr__", [](const ephemeris_py &e) {
            return "<astrokit.Ephemeris of " + std::to_string(e.n_points) + " points from " +
                   std::string(py::repr(to_str(e.path))) + ">";
        });

    m.def("read_ephemeris", &read_ephemeris_py, guarded, py::arg("path"),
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

    m.def("image_kind", &image_kind_py, guarded, py::arg("path"),
          R"doc(The kind of an image file, from its first four bytes.

Arguments:
    path: str, bytes or os.PathLike.

Returns:
    "fits" ("SIMP"), "pnm" ('P' and a digit), "fovb" ("FOVb") or "other".

Raises:
    OSError: the file cannot be opened or read; TruncatedFileError (an
        OSError) when it holds fewer than four bytes.)doc");

    m.def("read_fits", &read_fits_py, guarded, py::arg("path"),
          R"doc(Read the data of a FITS file's first unit.

Arguments:
    path: str, bytes or os.PathLike.

Returns:
    A numpy array of shape (naxis2, naxis1) or (naxis3, naxis2, naxis1) in
    native byte order, with astropy's dtype and values for the unit: BITPIX 8,
    16, 32, 64, -32, -64 as uint8, int16, int32, int64, float32, float64;
    with BSCALE 1, BZERO -128 (BITPIX 8), 32768 (16), 2147483648 (32) and
    9223372036854775808 (64) give int8, uint16, uint32 and uint64; any other
    BZERO or BSCALE, or a BLANK card, gives
    physical values (float32 for BITPIX 8 and 16, float64 for 32 and 64; NaN
    where the stored value is a nonzero BLANK). The array owns the buffer
    the C reader filled (no copy unless the dtype widens). A unit with an
    axis of length 0 gives an empty array of its shape and dtype.

Raises:
    OSError: the file cannot be opened or read (errno and filename set).
    ValueError: no valid header, a unit without data (NAXIS 0), a NAXIS or
        axis card that gives no whole count (NAXISn missing, not a value card,
        or not a whole number such as 5.0 or 1E1), a BZERO or BSCALE value
        that is not a number, or a size the library refuses.
    TruncatedFileError: the file ends inside the header or the data (also an
        OSError and a ValueError; filename set).)doc");

    py::class_<image_set_py>(m, "ImageSet",
                             R"doc(The Intensity, Weight and Coverage images of a file.

intensity and weight are arrays as read_fits gives them; coverage is one too,
or None when the file has none. crpix1, crpix2, crval1, crval2, cdelt1 and
cdelt2 are those of the intensity unit (0.0 where its header lacks them).)doc")
        .def_readonly("intensity", &image_set_py::intensity)
        .def_readonly("weight", &image_set_py::weight)
        .def_readonly("coverage", &image_set_py::coverage)
        .def_readonly("crpix1", &image_set_py::crpix1)
        .def_readonly("crpix2", &image_set_py::crpix2)
        .def_readonly("crval1", &image_set_py::crval1)
        .def_readonly("crval2", &image_set_py::crval2)
        .def_readonly("cdelt1", &image_set_py::cdelt1)
        .def_readonly("cdelt2", &image_set_py::cdelt2)
        .def("__repr__", [](const image_set_py &s) {
            return "<astrokit.ImageSet intensity " +
                   std::string(py::str(s.intensity.attr("shape"))) +
                   (s.coverage.is_none() ? ", no coverage>" : ", with coverage>");
        });

    m.def("read_image_set", &read_image_set_py, guarded, py::arg("path"),
          R"doc(Read the units named Intensity, Weight and (optionally) Coverage of a file.

Arguments:
    path: str, bytes or os.PathLike.

Returns:
    An ImageSet.

Raises:
    OSError: the file cannot be opened or read.
    ValueError: Intensity or Weight not found, a member that is a
        tile-compressed image (uncompress the file first), a member with a
        size or scaling card that read_fits refuses, or a size the
        library refuses.
    TruncatedFileError: the file ends inside a unit (its header or its data).)doc");

    m.def("write_fits", &write_fits_py, guarded, py::arg("path"), py::arg("array"),
          R"doc(Write a 2-D or 3-D array as a single-unit FITS file.

Arguments:
    path: str, bytes or os.PathLike; created or truncated.
    array: C-contiguous numpy array, native byte order, used in place:
        uint8 (BITPIX 8), int8 (8, BZERO -128), int16 (16), uint16 (16,
        BZERO 32768), int32 (32), uint32 (32, BZERO 2147483648), int64 (64),
        float32 (-32), float64 (-64). read_fits and astropy read back the same
        dtype and values.

Raises:
    TypeError: any other array (dtype, shape, order or layout), naming what
        is accepted.
    OSError: the file cannot be opened, written or closed.)doc");

    m.def("read_pnm", &read_pnm_py, guarded, py::arg("path"),
          R"doc(Read a binary PGM, or the green channel of a binary PPM, at 8 or 16 bits.

Arguments:
    path: str, bytes or os.PathLike.

Returns:
    A uint16 array of shape (height, width), samples as stored (not
    rescaled by maxval); the array owns the C reader's buffer.

Raises:
    OSError: the file cannot be opened or read.
    ValueError: not a binary PGM/PPM, or a header the reader refuses.
    TruncatedFileError: the file ends inside the raster.)doc");

    m.def("write_pgm", &write_pgm_py, guarded, py::arg("path"), py::arg("array"),
          R"doc(Write a 2-D uint8 or uint16 array as binary PGM (maxval 255 or 65535).

Arguments:
    path: str, bytes or os.PathLike; created or truncated.
    array: C-contiguous 2-D numpy array of dtype uint8 or uint16 (native
        byte order), rows first; used in place.

Raises:
    TypeError: any other array, naming what is accepted.
    OSError: the file cannot be opened, written or closed.)doc");

    m.def("write_eps", &write_eps_py, guarded, py::arg("path"), py::arg("array"),
          py::arg("bits") = 8, py::arg("box") = py::none(),
          R"doc(Write a 2-D array as an Encapsulated PostScript grey image.

Arguments:
    path: str, bytes or os.PathLike; created or truncated.
    array: C-contiguous 2-D numpy array: uint8 with bits=8, uint16 with
        bits=8 (high byte of each sample) or bits=12 (top 12 bits). The
        array's first row is drawn at the bottom of the picture.
    bits: 8 or 12.
    box: (width, height) of the bounding box in points; by default the
        array's (columns, rows).

Raises:
    TypeError: an array of another dtype, shape or layout.
    ValueError: bits other than 8 or 12.
    OSError: the file cannot be opened, written or closed.)doc");

    m.def("read_raw16", &read_raw16_py, guarded, py::arg("path"), py::arg("width"),
          py::arg("offset") = 0,
          R"doc(Read the 16-bit host-order samples of a headerless file.

Arguments:
    path: str, bytes or os.PathLike.
    width: samples per row (at least 1).
    offset: bytes to skip at the start of the file.

Returns:
    A uint16 array of shape (rows, width), rows = samples // width (a
    trailing partial row is left out); it owns the C reader's buffer.

Raises:
    ValueError: what read_raw16 refuses (odd data length, offset outside the
        file, a file of 2 GiB or more), with its message; a width or offset
        out of range.
    OSError: the file cannot be opened or read.)doc");
}
