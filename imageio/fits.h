/* fits.h: FITS headers, single images and image sets.
**
** A FITS file is a sequence of header-data units in blocks of 2880 bytes;
** a header is 80-character cards up to an END card, and the data values that
** follow are big-endian. These routines read a header into a fits_image
** record, read a unit's data into a malloc'ed buffer in host byte order,
** write a record back as a minimal header and its data, dump plain 8-bit and
** 16-bit images as minimal FITS files, and read sets of Intensity, Weight and
** Coverage images from multi-unit files.
**
** Descriptors are opened, read and written through the host's checked I/O
** calls (imageio/checkio.h); the dumps use stdio streams. Every buffer that a
** reader stores in a record's data belongs to the caller, who releases it
** with free(). Progress lines and messages go to stderr (or to the thread's
** handler, imageio/message.h); numbers are read and
** printed with '.' as the decimal separator whatever the process locale.
** No routine keeps state between calls.
*/
#ifndef IMAGEIO_FITS_H
#define IMAGEIO_FITS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One header-data unit: what read_fitsheader takes from a header, and the
** unit's data.
**   bytes_per_value   |BITPIX| / 8, rounded down (0: no usable BITPIX)
**   naxis             NAXIS
**   naxis1..naxis3    NAXIS1 (width), NAXIS2 (height), NAXIS3; 1 when absent
**   crpix1..cdelt2    CRPIXn, CRVALn, CDELTn of axes 1 and 2; a header that
**                     lacks one leaves the field as it was
**   n_values          naxis1 * naxis2 * naxis3
**   data_size         n_values * bytes_per_value bytes, 0 when naxis is 0
**   data_size_padded  data_size rounded up to a multiple of 2880: the length
**                     of the data unit in the file. The three sizes are -1
**                     when they are negative or do not fit 32 bits.
**   extname           EXTNAME, NUL-terminated (at most 69 characters)
**   data              the unit's values, host byte order once read; caller's
**                     buffer, released with free() */
typedef struct fits_image {
    int32_t bytes_per_value, naxis, naxis1, naxis2, naxis3;
    double crpix1, crpix2, crval1, crval2, cdelt1, cdelt2;
    int32_t n_values, data_size, data_size_padded;
    char extname[72];
    void *data;
} fits_image;

/* The images of one set, each kept from the unit whose EXTNAME is exactly
** "Intensity", "Weight" or "Coverage". A null data means not found. */
typedef struct fits_image_set {
    fits_image intensity, weight, coverage;
} fits_image_set;

/* How a unit's stored values become its values: value = bzero + bscale *
** stored (the FITS rule). The _ex readers fill one per unit.
**   bitpix     BITPIX with its sign: 8, 16, 32, 64 integers, -32, -64 IEEE
**              floating point; 0 when the header has none
**   bzero      BZERO; 0.0 when absent or unreadable
**   bscale     BSCALE; 1.0 when absent or unreadable (for both, the
**              exponent may be written with E or D: 3.2768D4 is 32768)
**   has_blank  1 when the header has an integer BLANK card, else 0
**   blank      BLANK: the stored value that marks an undefined pixel of
**              integer data (0 when absent)
** BITPIX 8 with BZERO -128, 16 with 32768, 32 with 2147483648 (BSCALE 1)
** are the FITS conventions for signed bytes and unsigned 16 and 32-bit
** integers. */
typedef struct fits_scaling {
    int32_t bitpix;
    double bzero, bscale;
    int32_t has_blank;
    int64_t blank;
} fits_scaling;

/* read_fitsheader: read one header from a descriptor.
**   Given:    fd     open for reading, at the first byte of a header block
**   Returned: image  the fields above, apart from data and the reference
**                    values that the header lacks
**   Result:   0 when BITPIX gave a nonzero bytes_per_value, else 1 (the
**             record is filled all the same).
**   Reads 2880-byte blocks with check_read up to the block that holds the END
**   card, or to the end of the input; the descriptor is then at the data.
**   A header without an END card in its first 10000 blocks (28.8 MB; real
**   headers take a few) is given up with "read_fitsheader(): no END card in
**   10000 header blocks" and result 1, so that /dev/zero or an endless pipe
**   cannot hold a reader forever.
**   Keywords are matched whole and case-sensitively: BITPIX, NAXIS, NAXIS1 to
**   NAXIS3 (integers, as atoi), CRPIX1/2, CRVAL1/2, CDELT1/2 (reals, as
**   strtod in the "C" locale), EXTNAME (a quoted string, '' for a quote).
**   They start from 0, 0, 1, 1, 1 and an empty extname; a later card
**   overrides an earlier one. A value card has "= " in columns 9 and 10; one
**   of these keywords without it is commentary and sets its field from an
**   empty value. SIMPLE, XTENSION, NAXIS4 and up and all other keywords are
**   not looked at: any header with a BITPIX card is accepted.
**   Prints "set <field> = <value>" for each keyword taken,
**   "invalid or non-existent value for '<KEY>' keyword" before a real that
**   does not begin with a number, and "data_size = %d, data_size_padded = %d"
**   at the end. When naxis is not 0 and an axis length is negative or the
**   data size does not fit 32 bits, it prints
**   "read_fitsheader(): invalid data size, ..." and sets the sizes to -1:
**   such a unit's data cannot be read. Allocates nothing. */
int read_fitsheader(int fd, fits_image *image);

/* read_fitsheader_ex: read_fitsheader, also telling how to scale the values.
**   Returned: scaling  when not null: BITPIX (signed), BZERO, BSCALE and
**                      BLANK of the header, defaults where it lacks them
**   Otherwise as read_fitsheader, with the same result and lines; a BZERO
**   or BSCALE value that does not begin with a number, and a BLANK value
**   that is not a whole 64-bit integer (a commentary BLANK card included),
**   also prints "invalid or non-existent value for '<KEY>' keyword". */
int read_fitsheader_ex(int fd, fits_image *image, fits_scaling *scaling);

/* read_fits_image: read the first unit of a file.
**   Given:    path   NUL-terminated file name, opened with check_open
**   Returned: image  the header's fields; data a malloc'ed buffer of
**                    data_size_padded bytes, values in host byte order
**   Result:   0 on success; 1 when the header has no usable BITPIX or no END
**             card, the unit has no data (naxis 0), its size was rejected,
**             the allocation failed (perror "malloc()", data null) or the
**             file ends inside the data ("premature end of file"). A regular
**             file too short for the data unit fails so before anything is
**             allocated (data null); a pipe is read until it ends, and the
**             buffer then stays in data.
**   Prints "reading header...", the header reader's lines, then
**   "read image with extname='%s', %d x %d, %d bytes per pixel".
**   The caller frees data, also after a failure that left a buffer there;
**   a failure before the allocation leaves data as it was, so a record
**   cleared before the call ({0}) can be freed after any result. Only the
**   first unit is read: an image in an extension gives 1 (read_image_set).
*/
int read_fits_image(fits_image *image, const char *path);

/* read_fits_image_ex: read_fits_image, also telling how to scale the values.
**   Returned: scaling  when not null: as read_fitsheader_ex gives it
**   Otherwise exactly as read_fits_image (result, lines, data). */
int read_fits_image_ex(fits_image *image, fits_scaling *scaling, const char *path);

/* write_fitsheader: write a record's minimal header with check_write.
**   Given:    fd     open for writing
**             image  read only
**   One 2880-byte block of the cards SIMPLE = T, BITPIX = -8 * bytes_per_value
**   (always negative), NAXIS, NAXIS1, NAXIS2 and END, values right-aligned
**   in columns 11 to 30; never NAXIS3 or any other card. Prints nothing; the
**   result of check_write is not looked at. */
void write_fitsheader(int fd, const fits_image *image);

/* write_fits_image: write a record's header and data.
**   Given:    fd     open for writing
**             image  data holds data_size_padded bytes
**   Returned: image  data turned into file (big-endian) order in place; it is
**                    not turned back, and a second write sends host order
**   Result:   what check_write returned for the data_size_padded data bytes
**             when header and data went out whole; -1 when either write
**             failed or came up short (after a failed header write nothing
**             more is written and data stays in host order), and -1 with
**             nothing written when data_size_padded is negative.
**   Prints nothing. */
int write_fits_image(int fd, fits_image *image);

/* The suffixes of the two dumps name the sample type, _s short (16 bits) and
** _c char (8 bits); hosts link against these names, so they stay. */

/* dump_fits_image_s: write a 16-bit image as a minimal FITS file.
**   Given:    path     file to create or truncate (close-on-exec)
**             samples  naxis1 * naxis2 samples, row after row, read only
**             naxis1   width, naxis2  height
**   Result:   0 on success, -1 on failure.
**   Writes SIMPLE, BITPIX 16, NAXIS 2, NAXIS1, NAXIS2, END, then the samples
**   big-endian (their raw bit patterns: no BZERO) and zero bytes up to a
**   multiple of 2880 (a 0 x 0 image is the header block alone). The header
**   and the data unit are built and written (fwrite) piece by piece through
**   one scratch block of at most 262146 bytes from check_malloc, released
**   before the return. The header fails where a buffered stream's write of
**   it would: on a file whose blocks hold it (st_blksize above 2880 bytes,
**   as on disks) it goes out with the first piece of data, and with the
**   data's message; an empty image's header alone when the file is closed;
**   on a file of smaller blocks (/proc, a terminal) on its own, first.
**   Messages: "dump_fits_image_s(): invalid image size %d x %d" (a negative
**   dimension, or on a 32-bit host an image whose bytes a size_t cannot
**   count; nothing read or opened); perror "fopen()" +
**   "dump_fits_image_s(): unable to open %s"; perror "fwrite()" +
**   "write_fitsheader_trivial(): error writing header to %s" or
**   "dump_fits_image_s(): error writing image data to %s"; perror "fclose()"
**   + "dump_fits_image_s(): error closing %s". A file begun stays on disk. */
int dump_fits_image_s(const char *path, const uint16_t *samples, int naxis1, int naxis2);

/* dump_fits_image_c: write an 8-bit image as a minimal FITS file.
**   As dump_fits_image_s, with BITPIX 8 and the messages naming
**   dump_fits_image_c (the header's line is write_fitsheader_trivial's, as
**   there). The header goes through the stream's buffer, the samples
**   straight from the caller's array; nothing is allocated. */
int dump_fits_image_c(const char *path, const uint8_t *samples, int naxis1, int naxis2);

/* Sample types of dump_fits_typed and how each is stored. */
enum {
    FITS_TYPE_UINT8 = 1,   /* uint8_t: BITPIX 8 */
    FITS_TYPE_INT8 = 2,    /* int8_t: BITPIX 8, BZERO -128 */
    FITS_TYPE_INT16 = 3,   /* int16_t: BITPIX 16 */
    FITS_TYPE_UINT16 = 4,  /* uint16_t: BITPIX 16, BZERO 32768 */
    FITS_TYPE_INT32 = 5,   /* int32_t: BITPIX 32 */
    FITS_TYPE_UINT32 = 6,  /* uint32_t: BITPIX 32, BZERO 2147483648 */
    FITS_TYPE_INT64 = 7,   /* int64_t: BITPIX 64 */
    FITS_TYPE_FLOAT32 = 8, /* float: BITPIX -32 */
    FITS_TYPE_FLOAT64 = 9  /* double: BITPIX -64 */
};

/* dump_fits_typed: write a 2-D or 3-D image as a standard single-unit FITS
** file that FITS readers (cfitsio, astropy, fitsverify) take as meant.
**   Given:    path     file to create or truncate
**             samples  naxis1 * naxis2 (* naxis3) values of the given type
**                      in host byte order, row after row (then plane after
**                      plane), read only; null only for an empty image
**             type     FITS_TYPE_*
**             naxis    2 or 3; naxis3 is ignored for 2
**             naxis1   width, naxis2  height, naxis3  planes (each >= 0)
**   Result:   0 on success, -1 on failure.
**   Writes SIMPLE, BITPIX, NAXIS, NAXIS1 to NAXISn, for the unsigned types
**   (and int8) BZERO and BSCALE = 1, END; then the values big-endian (the
**   unsigned ones less BZERO, so that BZERO + stored is the value) and zero
**   bytes up to a multiple of 2880. The header and the data go out through
**   one scratch block of at most 262152 bytes, released before the return,
**   the header as in dump_fits_image_s; the file is opened close-on-exec and
**   closed on every path; a file begun stays on disk. Messages:
**   "dump_fits_typed(): unknown sample type %d"; "dump_fits_typed(): invalid
**   image size %d x %d x %d" (nothing opened); perror "malloc()"; perror
**   "fopen()" + "dump_fits_typed(): unable to open %s"; perror "fwrite()" +
**   "dump_fits_typed(): error writing header to %s" or "... error writing
**   image data to %s"; perror "fclose()" +
**   "dump_fits_typed(): error closing %s". */
int dump_fits_typed(const char *path, const void *samples, int type, int naxis, int naxis1,
                    int naxis2, int naxis3);

/* dump_fits_image_u: write an unsigned 16-bit image as a standard FITS file.
**   As dump_fits_typed(path, samples, FITS_TYPE_UINT16, 2, naxis1, naxis2, 1),
**   with the messages naming dump_fits_image_u: BITPIX 16, BZERO 32768,
**   BSCALE 1, so that other readers show samples of 32768 and above as they
**   are (dump_fits_image_s stores the raw bit patterns without BZERO). */
int dump_fits_image_u(const char *path, const uint16_t *samples, int naxis1, int naxis2);

/* read_image_set: read the Intensity, Weight and Coverage images of a file.
**   Given:    path  NUL-terminated file name, opened with check_open
**   Returned: set   the three data pointers set to null first (what they held
**                   is not released); then each unit with data whose EXTNAME
**                   is exactly "Intensity", "Weight" or "Coverage" copied
**                   whole into its image, values in host byte order. A later
**                   unit of the same name replaces (and frees) an earlier one.
**   Result:   0 when both Intensity and Weight were found, else 1.
**   Reads at most 16 units; a header without a usable BITPIX (the end of the
**   file included) ends the reading. Units without data are passed over.
**   The next unit is looked for behind the whole data unit as the FITS
**   standard sizes it (every axis, PCOUNT and GCOUNT), so that a table's
**   heap or the planes of a fourth axis are not taken for a header; a file
**   that ends inside that part is cut short ("premature end of file"). A
**   tile-compressed image (a binary table with ZIMAGE = T) named Intensity,
**   Weight or Coverage is not decompressed: "read_image_set(): unit %d,
**   extname '%s', is a tile-compressed image, which is not read (uncompress
**   the file first)" and result 1.
**   Prints "reading header %d...", the header reader's lines,
**   "read image with extname='%s', %d x %d, %d bytes per pixel" and
**   "assigning '<role>' to extname '%s'" per unit; on failure perror
**   "malloc()", "premature end of file" (for a regular file before the unit's
**   data are allocated, and for a unit whose header the end of the file cuts
**   short before its END card), "'Intensity' image not found in '%s':(" or
**   "'Weight' image not found in '%s':(". A unit whose size the header reader
**   rejected, whose header has no END card in 10000 blocks, or whose header
**   the end of the file cuts short, ends the reading with result 1.
**   The kept buffers belong to the caller (free()), after a failure too; the
**   buffers of units not kept are released here. Reference values that a
**   kept unit's header lacks are 0. */
int read_image_set(fits_image_set *set, const char *path);

/* read_image_set_ex: read_image_set, also telling how to scale the values.
**   Returned: scaling  when not null, an array of three: the scaling of the
**                      kept intensity, weight and coverage units, in that
**                      order (defaults, bitpix 0, for a unit not found)
**   Otherwise exactly as read_image_set. */
int read_image_set_ex(fits_image_set *set, fits_scaling *scaling, const char *path);

/* read_image_sets: read one set per file and check that they match.
**   Given:    paths     count file names; set i is read from paths[i]
**             count     number of files
**   Returned: sets      count sets, as read_image_set fills them
**             width, height, n_pixels  naxis1, naxis2 and their product of
**                       the first set's intensity image
**   Result:   0 on success; 1 when a set cannot be read ("error reading images
**             for %dth file, '%s'", counted from 0; later files are not read
**             and the outputs are not set), or when an intensity or weight
**             image differs in size from the first intensity image
**             ("image dimensions mismatched :(", outputs set).
**   Coverage images, third axes and value widths are not compared. With a
**   count of 0 or less nothing is read, the outputs are not set, and the
**   result is 0. The caller frees every buffer in the sets. */
int read_image_sets(fits_image_set *sets, const char *const *paths, int count, int *width,
                    int *height, int *n_pixels);

#ifdef __cplusplus
}
#endif

#endif /* IMAGEIO_FITS_H */
