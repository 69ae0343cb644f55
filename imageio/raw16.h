/* raw16.h: headerless raw 16-bit images.
**
** A raw file is a header of fixed size, which is skipped, followed by the
** data: 16-bit samples row after row, in the host's byte order. The bytes are
** copied into memory unchanged (no byte-order conversion).
**
** The sample buffer belongs to the caller, who passes the address of its
** pointer so that the reader can allocate or resize it with realloc, and who
** releases it with free. Messages go to the standard error stream (or to the
** thread's handler, imageio/message.h).
*/
#ifndef IMAGEIO_RAW16_H
#define IMAGEIO_RAW16_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* read_raw16: load everything after the first offset bytes of a file.
**   Given:    path           file to read
**             buffer         address of the caller's sample pointer, which is
**                            an existing buffer or null
**             expected_size  required size of the whole file in bytes, or 0
**                            for any size
**             width          samples per row, or 0 for no row check
**             offset         bytes to skip at the start of the file
**                            (0 <= offset <= file size)
**   Returned: *buffer        the buffer that holds the data (file size -
**                            offset bytes)
**   Result:   the size of the whole file in bytes, offset included; 0 on
**             failure (a successful read of an empty file also gives 0)
**
**   The buffer: when *buffer is null or expected_size is 0, it is allocated
**   or resized with realloc to exactly the data length, and *buffer is
**   updated at once; it then stays the caller's, to free, even when a later
**   step fails. When realloc fails, *buffer keeps its old, still valid
**   buffer. When *buffer is not null and expected_size is not 0, the buffer
**   is used as it is: the caller guarantees that it holds at least
**   expected_size - offset bytes. A caller that reads many files of one
**   known size therefore allocates once. A data length of 0 allocates
**   nothing and leaves *buffer as it was (null or valid).
**
**   Checks, in this order, each failing with result 0 and its message:
**     null or empty path, null buffer:  no message
**     open or fstat fails:  "open(): ..." or "fstat(): ..."
**     file size differs from a non-zero expected_size:
**         "read_raw16(): filesize not as requested.\n"
**     file of 2 GiB or more, whose size the result cannot hold:
**         "read_raw16(): file too large.\n"
**     offset negative or past the end of the file:
**         "read_raw16(): offset outside the file.\n"
**     data length not a multiple of 2 * width (width not 0):
**         "read_raw16(): filesize not a multiple of width*2 bytes.\n"
**     data length odd:
**         "read_raw16(): filesize not a multiple of 2 bytes\n"
**     realloc, lseek or read fails:  "realloc(): ...", "lseek(): ...", "read(): ..."
**   ("..." is the system's error text, printed by perror.) The two row
**   messages speak of the file size but test the data length.
**
**   One fstat, at most one realloc, one lseek (none for offset 0) and one
**   read per call; a read that the kernel returns in pieces (a signal, a
**   very large file) is continued until the data is complete. The file is
**   closed before the call returns. */
int read_raw16(const char *path, uint16_t **buffer, int expected_size, int width, int offset);

#ifdef __cplusplus
}
#endif

#endif /* IMAGEIO_RAW16_H */
