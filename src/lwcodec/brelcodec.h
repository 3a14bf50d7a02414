/* Brelcodec: the LW codec as a small shared library.
 *
 * An "LW container" is the compressed form of a byte string:
 *
 *   offset 0    4 bytes  magic 4C 57 43 1A ("LWC" and 1A)
 *   offset 4    4 bytes  N, the length of the uncompressed data
 *   offset 8    4 bytes  P, the length of the bit stream
 *   offset 12 256 bytes  literal table: byte r is the byte value of rank r
 *   offset 268  P bytes  bit stream of LZ77 tokens (literals and matches of
 *                        distance 1..8192, length 3..512), every number
 *                        written with one variable-length integer code
 *
 * All header fields are unsigned 32-bit little-endian on every platform; a
 * container is exactly P + 268 bytes long.
 *
 * Status codes. Every export returns one of LW_OK ... LW_BAD_ARGUMENT:
 *
 *   0 LW_OK                  success
 *   1 LW_NOT_SMALLER         encoding only: the bit stream would not be smaller
 *                            than the input; nothing is handed out
 *   2 LW_NO_MEMORY           a heap buffer of the needed size is not available
 *   3 LW_NOT_CONTAINER       the input is not a usable LW container: its first four
 *                            bytes are not 4C 57 43 1A, or its bit stream is corrupt
 *                            (a match of distance 0 or reaching before the start of
 *                            the data, a token running past N, a stream that ends
 *                            before N bytes are produced)
 *   4 LW_SOURCE_FAILED       opening, sizing or reading the source file failed
 *   5 LW_DESTINATION_FAILED  creating or writing the destination file failed
 *   6 LW_BAD_ARGUMENT        a missing pointer or path, a zero length, a container
 *                            too short for its magic or header, or a container
 *                            whose length is not P + 268
 *
 * Ownership. Every buffer the library hands out (decoded data, containers) comes
 * from the C heap (malloc) and belongs to the caller, who gives it back with
 * LW_Free. The library keeps no pointer to any buffer, its own or the caller's,
 * after a call returns. On a non-zero status nothing is handed out, nothing is
 * left allocated, and the out arguments are not written unless stated below.
 *
 * Safety. The decoder checks every field, distance and length against its
 * buffers: whatever the bytes given, it never reads outside the container or
 * writes outside its output, and a corrupt container gives LW_NOT_CONTAINER.
 * The encoder's output always decodes to its input.
 *
 * Threads. The coding state lives in a per-call context: calls may run at once
 * on different threads, as long as they do not share out arguments or a
 * progress receiver that is not itself thread-safe.
 *
 * Progress. Every export that codes takes `window` and `message`. `window` is
 * null (no progress) or points to an LW_Window; the library then calls
 * window->send(window, message) on the calling thread: the decoder after every
 * 8192 bytes it produced and once at the end; the encoder each time its text
 * window slides (after the first 7680 input bytes, then after every 8192) and
 * once at the end of a successful encoding. The call carries no count; the
 * receiver counts the calls. A receiver may embed LW_Window as its first member
 * to carry its own data.
 *
 * Paths are narrow strings in UTF-8 on every system (Windows: converted to UTF-16
 * for its wide-character calls). Files are read and written as binary.
 */
#ifndef BRELCODEC_H
#define BRELCODEC_H

#include <stdint.h>

/* LW_CALL: the calling convention of the exports, for callers in C and C++ alike.
 * 32-bit Windows: __stdcall, exported under the decorated names "_LW_MemoryDecode@24",
 * "_LW_MemoryEncode@24", "_LW_Free@4", "_LW_Decode@20", "_LW_Encode@20",
 * "_LW_FileDecode@16" and "_LW_FileEncode@16" (a leading underscore, then @ and the
 * size of the arguments in bytes), and nothing else.
 * 64-bit Windows: the one convention of the platform, exported under the plain names
 * (LW_MemoryDecode ...), with LW_MemoryEncodeLength beside them.
 * Elsewhere: the C convention and the plain names.
 * On Windows a module-definition file names the exports; elsewhere the library
 * exports what LW_API marks. */
#if defined(_WIN32) && !defined(_WIN64)
#define LW_CALL __stdcall
#else
#define LW_CALL
#endif

#if defined(BRELCODEC_BUILD) && !defined(_WIN32)
#define LW_API __attribute__((visibility("default")))
#else
#define LW_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Progress receiver: the `window` argument of the coding exports points to one of
   these (or is null for no progress). */
typedef struct LW_Window {
  void (*send)(void *window, uint32_t message);
} LW_Window;

enum {
  LW_OK = 0,
  LW_NOT_SMALLER = 1,
  LW_NO_MEMORY = 2,
  LW_NOT_CONTAINER = 3,
  LW_SOURCE_FAILED = 4,
  LW_DESTINATION_FAILED = 5,
  LW_BAD_ARGUMENT = 6
};

/* Decodes the container of `length` bytes at `container` (which must be exactly
 * P + 268 bytes). On LW_OK *out receives a new buffer holding the N decoded
 * bytes and *outLength receives N; the buffer is the caller's (LW_Free). A
 * container with N = 0 gives LW_OK, a valid buffer to free and length 0.
 * Status: 6 for a null pointer, a length below 4 (no room for the magic), below
 * 12 or other than P + 268; 3 for a wrong magic (tested as soon as its four bytes
 * are there, before the other length checks) or a corrupt stream; 2 when N bytes
 * cannot be had. Reads only the `length` bytes given. */
LW_API uint32_t LW_CALL LW_MemoryDecode(const void *container, uint32_t length, void **out,
                                uint32_t *outLength, void *window, uint32_t message);

/* Encodes `length` bytes at `data` into a new container. On LW_OK *out receives
 * the whole container (header, table, bit stream) and *outLength its size
 * P + 268; the buffer is the caller's (LW_Free). The output is fully determined
 * by the input. Status: 6 for a null pointer or zero length; 1 when the bit
 * stream would not be smaller than `length` (or the container would not fit a
 * 32-bit length); 2 when a buffer cannot be had, in which case *out is set to
 * null. `data` is only read. */
LW_API uint32_t LW_CALL LW_MemoryEncode(const void *data, uint32_t length, void **out,
                                uint32_t *outLength, void *window, uint32_t message);

/* Not exported by the 32-bit Windows library, whose exports are the seven calls
 * alone; callers treat it as optional.
 * Reports in *streamLength the bit stream length P that LW_MemoryEncode would
 * write for the same input if it had no limit, also when that is not smaller
 * than `length` (where LW_MemoryEncode answers 1). LW_MemoryEncode succeeds on
 * the same input exactly when *streamLength < length. Nothing is allocated for
 * the stream; no progress is sent. Status: 0; 6 for a null pointer or zero
 * length; 2 when the coding state cannot be had. */
LW_API uint32_t LW_CALL LW_MemoryEncodeLength(const void *data, uint32_t length,
                                      uint64_t *streamLength);

/* Gives back a buffer handed out by this library. Null is allowed. Always 0:
 * the C heap reports no failure. Passing anything else is undefined. */
LW_API uint32_t LW_CALL LW_Free(void *buffer);

/* Reads the container file at `source` whole and decodes it as LW_MemoryDecode
 * does; *out and *outLength as there. Status: 6 for a null pointer; 4 when the
 * file cannot be opened, sized or read (or is 4 GiB or longer); 2 when no buffer
 * for it; otherwise the decoder's status. */
LW_API uint32_t LW_CALL LW_Decode(const char *source, void **out, uint32_t *outLength, void *window,
                          uint32_t message);

/* Encodes `length` bytes at `data` and writes the container to the file
 * `destination`, replacing it. Status: 6 for a null pointer or zero length; 5
 * when the file cannot be created or written; otherwise the encoder's status.
 * The file appears only complete: on any failure an existing destination is left
 * as it was and no new file remains. */
LW_API uint32_t LW_CALL LW_Encode(const void *data, uint32_t length, const char *destination,
                          void *window, uint32_t message);

/* Decodes the container file `source` into the file `destination` (replaced).
 * Status: 6 for a null path; 4 when the source cannot be opened, sized or read;
 * 5 when the destination cannot be created or written; 2 when no buffer;
 * otherwise the decoder's status. On any failure an existing destination is left
 * as it was and no new file remains. */
LW_API uint32_t LW_CALL LW_FileDecode(const char *source, const char *destination, void *window,
                              uint32_t message);

/* Encodes the file `source` into the container file `destination` (replaced).
 * Statuses and the clean-up rule as for LW_FileDecode, with the encoder's
 * statuses (1 when the file does not compress). */
LW_API uint32_t LW_CALL LW_FileEncode(const char *source, const char *destination, void *window,
                              uint32_t message);

typedef uint32_t(LW_CALL *LW_MemoryDecodeFn)(const void *, uint32_t, void **, uint32_t *, void *, uint32_t);
typedef uint32_t(LW_CALL *LW_MemoryEncodeFn)(const void *, uint32_t, void **, uint32_t *, void *, uint32_t);
typedef uint32_t(LW_CALL *LW_MemoryEncodeLengthFn)(const void *, uint32_t, uint64_t *);
typedef uint32_t(LW_CALL *LW_FreeFn)(void *);

#ifdef __cplusplus
}
#endif

#endif
