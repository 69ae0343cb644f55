/* message.h: where the libraries' messages go.
**
** Every message of the toolkit's libraries (imageio, the default checked I/O
** calls of checkio, the ephemeris loader, and the line "s = %f" of the
** coordinate parser) is one call at the place where it arises. By default
** that call writes the text to stderr, exactly as printed in the headers'
** descriptions (perror messages through perror itself).
**
** A host that wants the messages for itself (a GUI, a logging framework, a
** scripting language binding) installs a handler. The handler belongs to
** the thread that installs it: a message goes to the handler of the thread
** that produced it, or to stderr when that thread has none. Threads that
** install nothing keep writing to stderr.
**
** The handler gets each message whole, as one text that ends with the line
** feed the message would have ended with on stderr. For a message that
** perror would print, the text is "<what>: <system error text>\n" and error
** is the errno value it describes; for all others error is 0.
*/
#ifndef IMAGEIO_MESSAGE_H
#define IMAGEIO_MESSAGE_H

#ifdef __cplusplus
extern "C" {
#endif

/* imageio_message_fn: a host's receiver of one message.
**   Given:    context  the pointer installed with the handler
**             text     the message, NUL-terminated, valid during the call only
**             error    the errno value of a perror message, else 0
**   Called on the thread that produced the message, while the library call
**   that produced it is still running. It must not call back into the
**   routine that is reporting, and must not throw or longjmp. */
typedef void (*imageio_message_fn)(void *context, const char *text, int error);

/* A handler: the function and its context. fn null means stderr. */
typedef struct imageio_message_handler {
    imageio_message_fn fn;
    void *context;
} imageio_message_handler;

/* imageio_set_message_handler: route this thread's messages.
**   Given:    handler  the new handler of the calling thread; fn null
**                      restores the default (stderr)
**   Result:   the calling thread's previous handler, so that a caller can
**             put it back when it is done.
**   Only the calling thread is affected. Allocates nothing; errno is kept. */
imageio_message_handler imageio_set_message_handler(imageio_message_handler handler);

#ifdef __cplusplus
}
#endif

#endif /* IMAGEIO_MESSAGE_H */
