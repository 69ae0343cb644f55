// message.hpp: the calls that report a message at its failure site, and the
// per-thread check that may end a wait a signal interrupted. Private to the
// libraries; never installed, never included from a public header.
//
// Each routine writes to stderr exactly as its namesake does (std::fprintf
// to stderr, std::fputs to stderr, std::perror) unless the calling thread
// installed a handler with imageio_set_message_handler (imageio/message.h);
// then the whole message goes to the handler as one text.
#ifndef ASTROKIT_INTERNAL_MESSAGE_HPP
#define ASTROKIT_INTERNAL_MESSAGE_HPP

namespace astrokit {

// As std::fprintf(stderr, format, ...).
void msg_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// As std::fputs(text, stderr).
void msg_puts(const char *text);

// As std::perror(what): "<what>: <text of errno>\n"; errno is kept.
void msg_perror(const char *what);

// A file name for a message: "(null)" for a null one, as glibc's printf
// shows it (where passing it to "%s" would be undefined).
inline const char *shown_path(const char *path) {
    return path ? path : "(null)";
}

// Waits that a signal interrupts. Every loop of the libraries that repeats a
// call which a signal interrupted (EINTR: an open of a named pipe that waits
// for its writer, a read of a pipe, from a handler installed without
// SA_RESTART) asks retry_interrupted() first. It asks the calling thread's
// interrupt check, if the thread installed one: a check that returns true
// ends the wait, and the call fails there as an interrupted call does
// (errno EINTR). With no check, every interrupted call is repeated. A host
// that runs its own signal handlers (the Python module) installs a check
// around each call, so that a handler that raises ends a wait that would
// otherwise last for ever.
struct interrupt_check {
    bool (*stop)(void *context); // null: no check
    void *context;
};

// Installs the calling thread's check; returns the one it replaces.
interrupt_check set_interrupt_check(interrupt_check check);

// True when the interrupted call is to be repeated. errno is EINTR on return.
bool retry_interrupted();

} // namespace astrokit

#endif // ASTROKIT_INTERNAL_MESSAGE_HPP
