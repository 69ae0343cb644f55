/* eps.h: images written as Encapsulated PostScript.
**
** The writers draw a grey-scale image with the PostScript image operator
** from hexadecimal sample data (lower-case digits, lines ended by a line
** feed). The image buffer is the caller's: columns x rows samples, row after
** row, first sample = first column of the first row; the writers only read
** it. The bounding box runs from 0 0 to box_width box_height (points) and the
** image fills it; the first row of data lands at the bottom edge (rows are not
** flipped). All sizes in the header are printed modulo 65536; an image with
** samples and more than 65535 columns or rows, which the image operator
** would read at another size, is therefore refused.
**
** The string picstr that the image operator reads into is one row long:
** columns bytes at 8 bits; at 12 bits (3 x columns + 1) / 2 bytes, or, for a
** row longer than the 65535 bytes the header can announce (43691 columns and
** more), the largest divisor of the row length that fits. The operator's
** reads thus end exactly with the data, and PostScript after the EPS (in a
** document that includes it) still runs.
**
**   fwrite_eps8     8-bit samples, 2 hex digits each, 38 samples a line
**   fwrite_eps8_16  16-bit samples, their high byte only (no rounding)
**   fwrite_eps12    16-bit samples, bits 15 to 4 as 3 hex digits (no
**                   rounding), 24 samples a line, each row on lines of its
**                   own, a fill digit 0 closing every row of an odd width
**
** The 8-bit writers run their lines across row ends. The trailer is
** "showpage\n%%EOF\n". Messages go to the standard error stream (or to the
** thread's handler, imageio/message.h). */
#ifndef IMAGEIO_EPS_H
#define IMAGEIO_EPS_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* fwrite_eps8, fwrite_eps8_16, fwrite_eps12: write an image as EPS text.
**   Given:    out         open stream; left open, neither flushed nor closed
**             samples     columns x rows samples (8-bit, or 16-bit host order)
**             columns     image width in samples
**             rows        image height in samples
**             box_width   width of the bounding box in points
**             box_height  height of the bounding box in points
**             prefix      PostScript text written verbatim just before the
**                         "/picstr" line, or null for none; end it with a
**                         line feed or a space
**   Result:   none. Write errors on the stream are not detected here.
**   A columns or rows of 0 writes the header and the trailer only. A negative
**   columns or rows, or more than 65535 of either in an image with samples,
**   is refused before the samples are read: nothing is written, and
**   "fwrite_eps8(): invalid image size <columns> x <rows>" (named for the
**   routine) is printed. Allocates nothing. */
void fwrite_eps8(FILE *out, const uint8_t *samples, int columns, int rows, int box_width,
                 int box_height, const char *prefix);
void fwrite_eps8_16(FILE *out, const uint16_t *samples, int columns, int rows, int box_width,
                    int box_height, const char *prefix);
void fwrite_eps12(FILE *out, const uint16_t *samples, int columns, int rows, int box_width,
                  int box_height, const char *prefix);

/* dump_eps8, dump_eps8_16, dump_eps12: write an image as an EPS file.
**   Given:    path        file to create or truncate (close-on-exec)
**             samples, columns, rows, box_width, box_height
**                         as for the stream writers; no prefix
**   Result:   0 when the file was written and closed; -1 when columns or
**             rows is negative, or either is above 65535 in an image with
**             samples ("dump_eps8(): invalid image size <columns> x <rows>",
**             named for the routine; no file is created and the samples are
**             not read), when the file cannot be opened
**             (messages "fopen(): <error>" and
**             "dump_eps8(): unable to open <path>", named for the routine),
**             or when writing or closing it fails ("fputs(): <error>" or
**             "fclose(): <error>", then "dump_eps8(): unable to write <path>").
**   The file is closed on every path. */
int dump_eps8(const char *path, const uint8_t *samples, int columns, int rows, int box_width,
              int box_height);
int dump_eps8_16(const char *path, const uint16_t *samples, int columns, int rows, int box_width,
                 int box_height);
int dump_eps12(const char *path, const uint16_t *samples, int columns, int rows, int box_width,
               int box_height);

#ifdef __cplusplus
}
#endif

#endif /* IMAGEIO_EPS_H */
