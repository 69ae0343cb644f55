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
**   Given:    path     file to create or truncate
**             samples  columns x rows samples (8-bit, or 16-bit host order)
**             columns  image width (header field "%4d" or "%7d")
**             rows     image height (header field "%3d" or "%6d")
**   Result:   0 when the file was written and closed; -1 when
**             - columns or rows is negative (no file is touched),
**             - the file cannot be opened ("fopen(): <error>", then
**               "dump_pgm8(): unable to open <path>", named for the routine),
**             - dump_pgm16 cannot allocate its 256 KiB byte-order buffer
**               ("malloc(): <error>"; the file is then left empty),
**             - writing or closing fails ("fwrite(): <error>" or
**               "fclose(): <error>", then "dump_pgm8(): unable to write <path>").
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
**   Header fields (width, height, maxval) may be preceded by white space and
**   '#' comments, are at most 14 characters, read in base 0 ("0x10" is 16,
**   "010" is 8) and must be 1 to 2147483647; a comment may follow a field at
**   once. After maxval a single character (or a comment) ends the header.
**   Messages on failure: none for a null or empty path or a null buffer;
**   "fopen(): <error>"; "invalid PNM file header (doesn't start with 'P')."
**   "unsupported PNM format, only P5 and P6 (binary PGM and PPM) supported."
**   "invalid <field> value, string='<text>'"; "PNM image too large: ..."
**   when the raster's byte count exceeds 2147483647; "malloc(): <error>";
**   "premature end of file". On success it prints "PNM image: format P5,
**   <w> x <h>, maxval = <m>" and a line saying how many bytes it reads. */
int read_pnm_grey16(const char *path, uint16_t **buffer, int *width, int *height);

#ifdef __cplusplus
}
#endif

#endif /* IMAGEIO_PNM_H */
