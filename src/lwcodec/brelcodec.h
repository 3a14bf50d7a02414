/* Brelcodec: the LW codec. (Documentation of each export is being written.) */
#ifndef BRELCODEC_H
#define BRELCODEC_H

#include <stdint.h>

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

uint32_t LW_MemoryDecode(const void *container, uint32_t length, void **out, uint32_t *outLength,
                         void *window, uint32_t message);
uint32_t LW_MemoryEncode(const void *data, uint32_t length, void **out, uint32_t *outLength,
                         void *window, uint32_t message);
uint32_t LW_Free(void *buffer);
uint32_t LW_Decode(const char *source, void **out, uint32_t *outLength, void *window,
                   uint32_t message);
uint32_t LW_Encode(const void *data, uint32_t length, const char *destination, void *window,
                   uint32_t message);
uint32_t LW_FileDecode(const char *source, const char *destination, void *window, uint32_t message);
uint32_t LW_FileEncode(const char *source, const char *destination, void *window, uint32_t message);

typedef uint32_t (*LW_MemoryDecodeFn)(const void *, uint32_t, void **, uint32_t *, void *, uint32_t);
typedef uint32_t (*LW_MemoryEncodeFn)(const void *, uint32_t, void **, uint32_t *, void *, uint32_t);
typedef uint32_t (*LW_FreeFn)(void *);

#ifdef __cplusplus
}
#endif

#endif
