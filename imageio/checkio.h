/* checkio.h: the four checked I/O calls that the FITS routines use.
**
** The host application supplies them; the imageio library calls them but
** never defines them. The checkio library holds a default implementation.
*/
#ifndef IMAGEIO_CHECKIO_H
#define IMAGEIO_CHECKIO_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int check_open(const char *path, int flags, int mode);
int check_read(int fd, void *buffer, size_t count);
int check_write(int fd, const void *buffer, size_t count);
void *check_malloc(size_t size);

#ifdef __cplusplus
}
#endif

#endif /* IMAGEIO_CHECKIO_H */
