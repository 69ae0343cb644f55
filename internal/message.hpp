// message.hpp: the one call that reports a message at its failure site.
// Private to the libraries; never installed, never included from a public header.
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

} // namespace astrokit

#endif // ASTROKIT_INTERNAL_MESSAGE_HPP
