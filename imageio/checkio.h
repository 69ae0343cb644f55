/* checkio.h: the four checked I/O calls that the FITS routines use.
**
** The host application supplies them; the imageio library calls them but
** never defines them. The checkio library (CMake target checkio, or
** imageio::checkio) holds a default implementation that a host may link.
**
** The FITS routines print no message of their own when one of these calls
** fails: reporting the failure, and deciding whether to go on, belongs to
** the calls. What the routines rely on is stated with each call; a host's
** own implementation must meet exactly that.
**
** The default implementation opens files close-on-exec, repeats reads and
** writes until the whole count is done (or, for a read, the file ends),
** retries calls interrupted by a signal (EINTR), reports failures on stderr
** (or to the thread's message handler, imageio/message.h) with perror ("open()",
** "read()", "write()", "malloc()") and returns them; only check_malloc ends
** the process (exit status 1) when memory runs out.
*/
#ifndef IMAGEIO_CHECKIO_H
#define IMAGEIO_CHECKIO_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* check_open: open a file by name.
**   Given:    path   NUL-terminated file name
**             flags  open(2) flags; the FITS readers pass 0 (read only)
**             mode   open(2) mode; the FITS readers pass 0
**   Result:   a descriptor that check_read, check_write and close(2) accept.
**   The FITS readers use the result without testing it and close it with
**   close(2). The default adds O_CLOEXEC to the flags, so that programs the
**   host starts do not inherit the file, and returns -1 on failure, after
**   perror "open()" and the line "check_open(): unable to open <path>"
**   (a null path fails so, with errno EINVAL and "(null)" for the path);
**   reads from -1 then fail. A host's own check_open should open
**   close-on-exec too. */
int check_open(const char *path, int flags, int mode);

/* check_read: read count bytes from a descriptor.
**   Given:    fd      open descriptor
**             count   bytes wanted
**   Returned: buffer  the bytes read, from its start
**   Result:   the number of bytes read; fewer than count only when the file
**             ends, 0 or less when nothing more can be read.
**   The default repeats read(2) until count bytes or the end of the file,
**   and returns -1 after perror "read()" on an error, or when count exceeds
**   INT_MAX (errno EOVERFLOW), since the result could not hold it. */
int check_read(int fd, void *buffer, size_t count);

/* check_write: write count bytes to a descriptor.
**   Given:    fd      open descriptor
**             buffer  count bytes, read only
**   Result:   the number of bytes written.
**   write_fitsheader ignores the result; write_fits_image hands it back to
**   its caller. The default repeats write(2) until every byte is written and
**   returns -1 after perror "write()" on an error or a count above INT_MAX. */
int check_write(int fd, const void *buffer, size_t count);

/* check_malloc: allocate a block.
**   Given:    size   bytes (0 is allowed)
**   Result:   a block of at least size bytes, never null; the caller
**             releases it with free().
**   The default ends the process with status 1 after perror "malloc()" and
**   the line "check_malloc(): out of memory for <size> bytes". */
void *check_malloc(size_t size);

#ifdef __cplusplus
}
#endif

#endif /* IMAGEIO_CHECKIO_H */
