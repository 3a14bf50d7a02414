// A codec plugin that lacks the encoder: the tool must still read "LWC" blocks
// and refuse only to pack them.
#include "lwcodec/brelcodec.h"
#include "lwcodec/lw_stream.h"

#include <cstdlib>

extern "C" {

LW_API uint32_t LW_MemoryDecode(const void* container, uint32_t length, void** out,
                                uint32_t* outLength, void* window, uint32_t message) {
  return qv::LwDecode(static_cast<const uint8_t*>(container), length, out, outLength, window,
                      message);
}

LW_API uint32_t LW_Free(void* buffer) {
  std::free(buffer);
  return LW_OK;
}

}  // extern "C"
