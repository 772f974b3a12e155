/* libbandpack: the VASP compressed band stream.
 *
 * A band is `lines` lines of `lineBytes` bytes. The encoders code one band a
 * call into a prefix-coded bit stream (most significant bit first) of copy,
 * cache, literal and end commands; every stored byte is XOR-ed with
 * VASP_STREAM_MASK and every band is padded to a multiple of 4 bytes. The
 * decoder walks one or more consecutive bands back into raster lines.
 *
 * The library keeps no state between calls, allocates nothing and calls no
 * function of the C runtime: every buffer is the caller's. Encoder and decoder
 * of one stream must be given the same BandRefs (it is not stored in the
 * stream).
 */
#ifndef BANDPACK_H
#define BANDPACK_H

#include <stdint.h>

#define BANDPACK_VISIBLE __attribute__((visibility("default")))
#ifdef __cplusplus
#define BANDPACK_API extern "C" BANDPACK_VISIBLE
#else
#define BANDPACK_API extern BANDPACK_VISIBLE
#endif

/* The byte every writer XORs into every stored byte (padding included) and
 * every reader XORs out again. A padding byte as stored equals it. */
#define VASP_STREAM_MASK 0xA5u

/* Longest run one copy command (with its long-run prefix) can carry. */
#define VASP_MAX_RUN 16383

/* Room that always lets an encoder code every one of `lines` lines of
 * `lineBytes` bytes in one call: at most 12 bits per coded byte (a literal)
 * plus the 16-byte reserve kept free before each command. A smaller buffer
 * is fine too; the encoder then codes fewer lines and the caller starts a new
 * band with the rest. */
#define VASP_MAX_BAND_BYTES(lineBytes, lines) \
  ((((lineBytes) * (lines)) * 3 + 1) / 2 + 16)

/* The reference layout shared by the encoder and the decoder of one stream.
 * Reference byte of band byte i: same-line s -> i - sameDist_s; vertical v ->
 * i - (upLines_v * lineBytes + upShift_v); far -> i - farDist. Positions count
 * in the band array, so references cross line ends. Every present reference
 * must point strictly backwards; one that does not is never used by the
 * encoders and makes the decoder refuse a copy from it. */
typedef struct BandRefs {
  uint8_t sameDist0; /* same-line reference 0 (always present) */
  uint8_t sameDist1; /* same-line reference 1; 0 = absent */
  uint8_t upLines0;  /* vertical reference 0: lines up (always present) */
  uint8_t upLines1;  /* vertical reference 1: lines up; 0 = absent */
  int8_t upShift0;   /* columns to the left (negative: to the right) */
  int8_t upShift1;
  uint16_t farDist;  /* far reference, host byte order; 0 = absent */
} BandRefs;

/* Commands of the stream, in the numbering PutCmd takes. */
enum VaspCommand {
  CMD_COPY_UP = 0,       /* 1        count: copy from the selected vertical reference */
  CMD_CACHE = 1,         /* 01       4-bit index into the move-to-front cache */
  CMD_COPY_UP_ALT = 2,   /* 0011     count: toggle the vertical selector, then copy */
  CMD_LITERAL = 3,       /* 0010     8 bits: the complement of the byte */
  CMD_COPY_LEFT = 4,     /* 0001     count: copy from the selected same-line reference */
  CMD_COPY_FAR = 5,      /* 00001    count: copy from the far reference */
  CMD_COPY_LEFT_ALT = 6, /* 000001   count: toggle the same-line selector, then copy */
  CMD_LONG_RUN = 7,      /* 00000011 count: the next copy adds 128 x this count */
  CMD_ZERO = 8,          /* 00000010 a zero byte */
  CMD_NOP = 9,           /* 00000000 nothing (padding reads as this) */
  CMD_END_BAND = 10,     /* 0000000111 */
  CMD_END_MARK = 11      /* 0000000110, read like CMD_END_BAND */
};

/* Writer record of PutCmd; the caller owns it. Start it with acc = 0,
 * bits = 0 and out at the first byte to write. */
typedef struct BitWriter {
  uint32_t acc;    /* pending bits, left-aligned from bit 31 */
  int32_t bits;    /* number of pending bits, 0..7 between calls */
  uint8_t *out;    /* next byte to store */
  uintptr_t spare; /* not read by PutCmd; free for the caller */
} BitWriter;

/* Appends command `cmd`. For the copy commands and CMD_LONG_RUN, `count`
 * (0..16383) follows as a count code, preceded by a CMD_LONG_RUN for its high
 * part when it is 128 or more. Beyond that, CMD_CACHE takes its 4-bit index
 * and CMD_LITERAL its byte value (written complemented) in `count`; the other
 * commands write their code alone and ignore `count`. Completed bytes are
 * stored masked; at most 7 bits stay pending. Output room is not checked.
 * Returns 0, or -1 (nothing written) for an unknown command or an operand out
 * of range. */
BANDPACK_API int PutCmd(BitWriter *w, int cmd, int count, int reserved);

/* Writes an all-zero band of `lines` lines of `lineBytes` bytes followed by an
 * end-marker unit and returns the bytes written (a multiple of 4, at most
 * 4 * ceil((54 + 33 * (lines - 1)) / 32) + 4). Meant for refs with
 * sameDist0 = 1, upLines0 = 1, upShift0 = 0. Needs lines >= 1 and
 * 1 <= lineBytes <= 16383; otherwise writes nothing and returns 0. */
BANDPACK_API int FillBlank(uint8_t *dst, int lineBytes, int lines);

/* Band encoders. Code up to `lines` lines at `src` (line k at
 * src + k * lineBytes; for lVaspCompEx2 at src + k * (lineBytes + rowPad))
 * into dst and return the bytes written, a multiple of 4. *linesDone receives
 * the number of whole lines coded: coding stops before a command when fewer
 * than 16 bytes of dstSize remain, and the caller codes the rest in a further
 * call (a new band). No byte is written at or beyond dst + dstSize when
 * dstSize >= 16 (bytes between the result and dstSize may be used as
 * scratch); with 4 <= dstSize < 16 only the 4 bytes of an empty band are
 * written, and with dstSize < 4 nothing (result 0, *linesDone 0). A run is
 * coded as a copy only when it is at least minRun bytes long (minRun < 1
 * counts as 1; lVaspComp uses 1). The `reserved` arguments are not read. */
BANDPACK_API int lVaspComp(const uint8_t *src, uint8_t *dst, int lineBytes,
                           int lines, int dstSize, int reserved,
                           int *linesDone, const BandRefs *refs);
BANDPACK_API int lVaspCompEx(const uint8_t *src, uint8_t *dst, int lineBytes,
                             int lines, int dstSize, int reserved,
                             int *linesDone, const BandRefs *refs, int minRun,
                             int reserved2);
BANDPACK_API int lVaspCompEx2(const uint8_t *src, uint8_t *dst, int lineBytes,
                              int lines, int dstSize, int reserved,
                              int *linesDone, const BandRefs *refs, int minRun,
                              int rowPad);

/* Value GetRefOffset gives when it cannot answer (line width below 1, or an
 * offset outside the int range). It is negative, so it reads as "before the
 * band". */
#define VASP_REF_INVALID (-2147483647 - 1)

/* Byte offset, from the band's first source byte, of the reference byte of
 * column `pos` of line `line`, for ref = { column distance dx, lines up dy }
 * and a source line stride of `stride` bytes. The reference position is taken
 * in the unpadded band array and mapped to the padded source, so references
 * cross line ends as in the stream. Negative results lie before the band. */
BANDPACK_API int GetRefOffset(int pos, int line, const int ref[2], int stride,
                              int lineBytes);

/* Decodes up to `lines` lines of `lineBytes` bytes into dst (line k at
 * dst + k * lineBytes), walking as many consecutive bands from *src as it
 * needs. Returns the number of lines decoded, or -1 for a malformed or
 * truncated stream. *src and *srcLen advance past every band that ends
 * properly (to the byte after its end code; padding is left for the next
 * band, which reads it as no-ops); on -1 they keep the position after the last
 * such band. When the input ends, or holds only padding, where a band would
 * start, the stream has ended: the lines decoded so far are returned and
 * trailing padding is consumed. The decoder never reads outside
 * [*src, *src + *srcLen) nor writes outside the `lines` lines of dst (lines
 * decoded before a failure stay there; the line it failed in holds
 * unspecified bytes), and refuses
 * (-1) a copy whose reference lies before the band or a cache index the band
 * has not filled. */
BANDPACK_API int lVaspDecode(const uint8_t **src, uint8_t *dst, int lineBytes,
                             int lines, int *srcLen, int reserved,
                             const BandRefs *refs);

#endif
