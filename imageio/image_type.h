/* image_type.h: an image file's kind from its first four bytes.
**
** The kind tells a host application which reader to use: IMAGE_TYPE_PNM
** files are read by read_pnm_grey16 (binary PGM and PPM only, although every
** Netpbm magic from P0 to P9 counts as this kind), IMAGE_TYPE_FITS files by
** the FITS routines; no reader of this library takes IMAGE_TYPE_FOVB.
** Messages go to the standard error stream (or to the thread's handler,
** imageio/message.h).
*/
#ifndef IMAGEIO_IMAGE_TYPE_H
#define IMAGEIO_IMAGE_TYPE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Results of identify_image_type; the numbers are fixed. */
enum {
    IMAGE_TYPE_ERROR = -1, /* bad path, file cannot be opened, or under 4 bytes */
    IMAGE_TYPE_OTHER = 0,  /* none of the kinds below */
    IMAGE_TYPE_PNM = 1,    /* 'P' and a digit '0' to '9' (Netpbm) */
    IMAGE_TYPE_FOVB = 2,   /* exactly "FOVb" */
    IMAGE_TYPE_FITS = 3    /* exactly "SIMP", the start of a FITS "SIMPLE" card */
};

/* identify_image_type: the kind of an image file.
**   Given:    path  file to look at; only its first four bytes are read
**   Result:   IMAGE_TYPE_FOVB (2), IMAGE_TYPE_FITS (3), IMAGE_TYPE_PNM (1),
**             IMAGE_TYPE_OTHER (0); IMAGE_TYPE_ERROR (-1) when the file
**             cannot be identified
**   The comparisons are exact and case-sensitive, tried in the order above.
**   Messages: none for a null or empty path; "fopen(): ..." (the system's
**   error text) when the file cannot be opened; for a file of fewer than
**   four bytes
**   "read_generic_image_s(): unable to read first 4 bytes to determine type\n".
**   The file is closed before the call returns; no state is kept. */
int identify_image_type(const char *path);

#ifdef __cplusplus
}
#endif

#endif /* IMAGEIO_IMAGE_TYPE_H */
