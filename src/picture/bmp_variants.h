// BMP files beyond the 24- and 32-bit ones ReadImportBitmap reads itself: 1-, 4-
// and 8-bit palette files (also RLE8 and RLE4 compressed), 16-bit files (5-5-5,
// or bit fields), 32-bit bit fields on any bit boundary, and the OS/2 headers (12
// bytes, and 16 to 64 bytes).
//
// Every such file is rewritten as a plain BMP with a 108-byte header (its masks in
// the header, a full palette, RLE expanded to 8-bit rows) and decoded by
// stb_image; only the header rewriting and the RLE expansion are this tool's own.
#pragma once

#include <cstdint>
#include <span>

#include "picture/picture_file.h"

namespace qv {

// Decodes the BMP file held in `file` to import pixels. A 32-bit file without bit
// fields whose fourth bytes are all 0 is opaque (the byte is "unused" to most
// writers); otherwise those bytes are alpha. Pixels an RLE file skips take
// palette entry 0.
// Refusals: Damaged (not "BM", a header, palette or pixel rows cut short, an RLE
// top-down file, bad RLE data past the picture), Unsupported (another bit count,
// JPEG/PNG/Huffman/RLE24 compression, bit fields on a palette file; `what` says
// which), TooLarge (a side over kMaxReadSide). Reads only inside `file`; sizes in
// 64 bits. Thread-safe.
PictureRead DecodeBmpVariant(std::span<const std::uint8_t> file);

}  // namespace qv
