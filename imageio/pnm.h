/* pnm.h: binary PGM export and PGM/PPM import.
**
** Image buffers are columns x rows samples, row after row, first sample =
** first column of the first row, 8-bit or 16-bit in host byte order.
**
** The writers store binary PGM ("P5"): a header line, then the raster, with
** maxval 255 (8-bit) or 65535 (16-bit, each sample most significant byte
** first). Samples are not scaled.
**
** The reader takes binary PGM ("P5") and PPM ("P6") files with 8-bit
** (maxval 1 to 255) or 16-bit (maxval above 255) samples. Grey samples are
** taken as they are, of a colour file only the green channel; nothing is
** rescaled by maxval. Plain (text) formats, PAM and PBM are not supported.
** The buffer it returns belongs to the caller, who releases it with free().
** The reader prints progress lines; all messages go to the thread's handler
** (imageio/message.h) or, without one, to the standard error
** stream. */
#ifndef IMAGEIO_PNM_H
#define IMAGEIO_PNM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* dump_pgm8, dump_pgm16: write an image as a binary PGM file.
**   Given:    path     file to create or truncate (close-on-exec)
**             samples  columns x rows samples (8-bit, or 16-bit host order)
**             columns  image width (header field "%4d" or "%7d")
**             rows     image height (header field "%3d" or "%6d")
**   Result:   0 when the file was written and closed; -1 when
**             - columns or rows is negative, or on a 32-bit host the
**               image's bytes are more than a size_t can count
**               ("dump_pgm8(): invalid image size <columns> x <rows>", named
**               for the routine; no file is touched, the samples are not read),
**             - the file cannot be opened ("fopen(): <error>", then
**               "dump_pgm8(): unable to open <path>", named for the routine),
**             - dump_pgm16 cannot allocate its 256 KiB byte-order buffer
**               ("malloc(): <error>"; it does so before it opens the file,
**               which is then not touched),
**             - writing or closing fails ("fwrite(): <error>" or
**               "fclose(): <error>", then "dump_pgm8(): unable to write <path>").
**   The file is the header line "P5 %4d %3d 255\n" (dump_pgm8) or
**   "P5 %7d %6d 65535\n" (dump_pgm16), then the raster: 8-bit samples as
**   they are, 16-bit samples most significant byte first, never scaled.
**   dump_pgm16 converts through one 256 KiB block whatever the image size.
**   The file is closed and every temporary buffer released on every path. */
int dump_pgm8(const char *path, const uint8_t *samples, int columns, int rows);
int dump_pgm16(const char *path, const uint16_t *samples, int columns, int rows);

/* read_pnm_grey16: load a binary PGM or PPM file as a 16-bit grey image.
**   Given:    path    file to read
**   Returned: buffer  a new malloc()ed array of width x height samples in
**                     host byte order; the caller frees it with free()
**             width   image width
**             height  image height
**   Result:   0 on success; 1 on failure, with nothing stored.
**   A PGM's samples are taken as they are (8-bit files widened to 0 to 255),
**   of a PPM only the green channel; a maxval above 255 means two bytes per
**   sample, big-endian. Samples are never rescaled by maxval. On success
**   *buffer is overwritten without freeing what it held. Only P5 and P6 are
**   read; bytes after the raster are ignored.
**   Header fields (width, height, maxval) may be preceded by white space and
**   '#' comments, are at most 14 characters, read in base 0 ("0x10" is 16,
**   "010" is 8) and must be 1 to 2147483647; a comment may follow a field at
**   once. After maxval a single character (or a comment) ends the header.
**   Messages on failure: none for a null or empty path or a null buffer;
**   "fopen(): <error>"; "invalid PNM file header (doesn't start with 'P')."
**   "unsupported PNM format, only P5 and P6 (binary PGM and PPM) supported."
**   "invalid <field> value, string='<text>'"; "PNM image too large: ..."
**   when the raster's byte count, or the result's (2 x width x height),
**   exceeds 2147483647; "malloc(): <error>"; "premature end of file" after
**   the line that announces the raster, when the file ends inside it. A
**   regular file that holds less than the raster fails so before anything is
**   allocated; a pipe is read until it ends (a read that a signal
**   interrupts, EINTR, goes on). After the header it prints
**   "PNM image: format P%c, %d x %d, maxval = %d" and one of "reading 8bpp
**   grey image of %d bytes", "reading 16bpp grey image of %d bytes",
**   "reading green channel of 8bpp RGB image of %d bytes", "reading green
**   channel from 16bpp RGB image of %d bytes". The file is opened close-on-exec. */
int read_pnm_grey16(const char *path, uint16_t **buffer, int *width, int *height);

#ifdef __cplusplus
}
#endif

#endif /* IMAGEIO_PNM_H */
