// message.cpp: the per-thread message handler and the reporting calls that
// honour it, and the per-thread interrupt check. Compiled into every library
// of the toolkit (coords, ephemeris, imageio, checkio) as the same object, so
// that a program holds one copy whichever of them it links.
#include "imageio/message.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "handles.hpp"
#include "message.hpp"

namespace astrokit {

// The calling thread's handler (fn null means stderr) and interrupt check
// (stop null means none). A program may hold this object twice: a static
// library's copy (checkio, coords, ephemeris) next to the one inside a shared
// imageio. Every copy's functions use this one variable, which has external
// linkage so that the dynamic linker binds all references to one definition
// (the program's own, where it has one). That holds even where the shared
// library binds calls to its own functions (-Bsymbolic-functions, as some
// distributions link), which a function-level choice of copy would not
// survive: the thread's handler would then miss the other copy's messages.
struct thread_state {
    imageio_message_handler handler;
    interrupt_check check;
};
constinit thread_local thread_state message_state = {{nullptr, nullptr}, {nullptr, nullptr}};

} // namespace astrokit

namespace {

// Room for the common message on the stack; longer ones are allocated.
constexpr std::size_t short_message = 512;

// Keeps errno over a message: a message is no failure of the call that
// reports it, and errno stays the reported error whichever way the text goes
// (glibc's perror, for one, leaves EINVAL when stderr is open for writing
// only; a handler may call anything).
struct errno_kept {
    const int value = errno;
    errno_kept() = default;
    errno_kept(const errno_kept &) = delete;
    errno_kept &operator=(const errno_kept &) = delete;
    ~errno_kept() { errno = value; }
};

// strerror_r comes in two flavours (GNU returns the text, XSI fills buf).
[[maybe_unused]] const char *error_text(int result, const char *buf) {
    return result == 0 ? buf : "Unknown error";
}
[[maybe_unused]] const char *error_text(const char *result, const char *) {
    return result;
}

} // namespace

imageio_message_handler imageio_set_message_handler(imageio_message_handler handler) {
    imageio_message_handler previous = astrokit::message_state.handler;
    astrokit::message_state.handler = handler;
    return previous;
}

namespace astrokit {

interrupt_check set_interrupt_check(interrupt_check check) {
    const interrupt_check previous = message_state.check;
    message_state.check = check;
    return previous;
}

bool retry_interrupted() {
    const interrupt_check c = message_state.check;
    const bool retry = c.stop == nullptr || !c.stop(c.context);
    errno = EINTR;
    return retry;
}

void msg_printf(const char *format, ...) {
    const errno_kept kept;
    const imageio_message_handler h = message_state.handler;
    std::va_list args;
    va_start(args, format);
    if (h.fn == nullptr) {
        std::vfprintf(stderr, format, args);
        va_end(args);
        return;
    }

    // Format the whole message, on the stack when it fits.
    char small[short_message];
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
        h.fn(h.context, small, 0);
    } else if (n >= 0) {
        // Without memory for the long text, its first part still goes out.
        malloc_ptr<char> big(static_cast<char *>(std::malloc(static_cast<std::size_t>(n) + 1)));
        if (big) std::vsnprintf(big.get(), static_cast<std::size_t>(n) + 1, format, again);
        h.fn(h.context, big ? big.get() : small, 0);
    }
    va_end(again);
}

void msg_puts(const char *text) {
    const errno_kept kept;
    const imageio_message_handler h = message_state.handler;
    if (h.fn == nullptr) {
        std::fputs(text, stderr);
        return;
    }
    h.fn(h.context, text, 0);
}

void msg_perror(const char *what) {
    const errno_kept kept;
    const imageio_message_handler h = message_state.handler;
    if (h.fn == nullptr) {
        std::perror(what);
        return;
    }

    // The text perror would print: "<what>: " (when what is not empty), the
    // error's text and a line feed.
    const int saved = kept.value;
    char buf[256];
    const char *reason = error_text(strerror_r(saved, buf, sizeof buf), buf);
    std::string text;
    try {
        if (what != nullptr && what[0] != '\0') {
            text += what;
            text += ": ";
        }
        text += reason;
        text += '\n';
    } catch (...) {
        // Out of memory while building the text: the reason alone goes out.
        h.fn(h.context, reason, saved);
        return;
    }
    h.fn(h.context, text.c_str(), saved);
}

} // namespace astrokit
