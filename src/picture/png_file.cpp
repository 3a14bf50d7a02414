#include "picture/png_file.h"

#include <libdeflate.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include "package/coder_pool.h"

namespace qv {

namespace {

// The fastest level: exported pictures are written by the thousand, and higher
// levels gain little on them.
constexpr int kPngDeflateLevel = 1;

// libpng reports errors by longjmp to the setjmp of the calling function: the
// functions that call setjmp keep no object with a destructor between it and the
// library calls; everything they own lives in the caller's frame.

struct MemoryReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (length > r->size - r->at) png_error(png, "cut short");
  std::memcpy(out, r->data + r->at, length);
  r->at += length;
}

void IgnoreWarning(png_structp, png_const_charp) {}
void FailOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Reads the header; fills width, height. 0: ok; 1: damaged.
int ReadHeader(png_structp png, png_infop info, std::uint32_t* width, std::uint32_t* height) {
  if (setjmp(png_jmpbuf(png))) return 1;
  png_read_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  return 0;
}

// Sets the transformations to 8-bit blue, green, red, alpha and reads every row
// into `rows`. 0: ok; 1: damaged; 2: the rows would differ from 4·width bytes.
int ReadPixels(png_structp png, png_infop info, png_bytep* rows, std::uint32_t width) {
  if (setjmp(png_jmpbuf(png))) return 1;
  const int colour = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_scale_16(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);  // only where there is no alpha
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != std::size_t(width) * 4) return 2;
  png_read_image(png, rows);
  return 0;
}

struct Encoder {
  std::vector<std::uint8_t> bytes;
};

void WriteToMemory(png_structp png, png_bytep data, png_size_t length) {
  auto* e = static_cast<Encoder*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    e->bytes.insert(e->bytes.end(), data, data + length);
  } catch (...) {
    failed = true;  // no exception may cross libpng's frames
  }
  if (failed) png_error(png, "no memory");
}
void NoFlush(png_structp) {}

// Writes the header, the one IDAT chunk of the deflated rows `idat` and the end
// chunk; libpng frames each chunk with its length and checksum.
bool WriteChunks(png_structp png, png_infop info, std::uint32_t width, std::uint32_t height,
                 std::span<const std::uint8_t> idat) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), idat.data(), idat.size());
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  return true;
}

// The PNG rows of import pixels: each row a filter byte, then red, green, blue,
// alpha; rows after the first with the "up" filter (the bytes less those above).
void FilterRows(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                std::uint8_t* out) {
  const std::size_t stride = std::size_t(width) * 4;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = pixels.data() + y * stride;
    *out++ = y ? 2 : 0;
    if (y == 0) {
      for (std::size_t i = 0; i < stride; i += 4, out += 4) {
        out[0] = in[i + 2];
        out[1] = in[i + 1];
        out[2] = in[i];
        out[3] = in[i + 3];
      }
      continue;
    }
    const std::uint8_t* above = in - stride;
    for (std::size_t i = 0; i < stride; i += 4, out += 4) {
      out[0] = std::uint8_t(in[i + 2] - above[i + 2]);
      out[1] = std::uint8_t(in[i + 1] - above[i + 1]);
      out[2] = std::uint8_t(in[i] - above[i]);
      out[3] = std::uint8_t(in[i + 3] - above[i + 3]);
    }
  }
}

libdeflate_compressor* MakeCompressor() { return libdeflate_alloc_compressor(kPngDeflateLevel); }

// The writer threads encode thousands of files each and end with their job: their
// compressors are kept in a pool, not per thread (see coder_pool.h).
using CompressorPool = CoderPool<libdeflate_compressor, MakeCompressor, libdeflate_free_compressor>;
CompressorPool& Compressors() {
  static CompressorPool pool;
  return pool;
}

}  // namespace

PictureRead DecodePng(std::span<const std::uint8_t> file) {
  if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) return PictureRead::Refused(PictureProblem::Damaged);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, FailOnError, IgnoreWarning);
  if (!png) return PictureRead::Refused(PictureProblem::TooLarge);
  png_infop info = png_create_info_struct(png);
  MemoryReader reader{file.data(), file.size(), 0};
  PictureRead read;
  std::vector<png_bytep> rows;
  std::uint32_t width = 0, height = 0;
  if (!info) {
    read = PictureRead::Refused(PictureProblem::TooLarge);
  } else {
    png_set_read_fn(png, &reader, ReadFromMemory);
    // Refuse a claimed size before anything is allocated for it; ancillary chunks
    // (text, profiles) are capped as well.
    png_set_user_limits(png, kMaxReadSide, kMaxReadSide);
    png_set_chunk_cache_max(png, 256);
    png_set_chunk_malloc_max(png, 8u << 20);
    // A checksum error is damage like any other.
    png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_DEFAULT);
    // The size the header claims, to name it in the refusal (libpng's own limit
    // check only fails).
    auto be32 = [&](std::size_t at) {
      return std::uint32_t(file[at]) << 24 | std::uint32_t(file[at + 1]) << 16 | std::uint32_t(file[at + 2]) << 8 |
             file[at + 3];
    };
    const bool claimsTooMuch = file.size() >= 24 && std::memcmp(file.data() + 12, "IHDR", 4) == 0 &&
                               (be32(16) > kMaxReadSide || be32(20) > kMaxReadSide);
    if (claimsTooMuch) {
      read = PictureRead::Oversize(be32(16), be32(20));
    } else if (ReadHeader(png, info, &width, &height) != 0) {
      read = PictureRead::Refused(PictureProblem::Damaged);
    } else {
      read = StartPicture(width, height);
      if (read.problem == PictureProblem::None) {
        rows.resize(height);
        for (std::uint32_t y = 0; y < height; ++y)
          rows[y] = read.picture.pixels.data() + std::size_t(y) * width * 4;
        if (ReadPixels(png, info, rows.data(), width) != 0) read = PictureRead::Refused(PictureProblem::Damaged);
      }
    }
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  return read;
}

Buffer EncodePng(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || pixels.size() / 4 / width < height || width > PNG_UINT_31_MAX / 4) return {};
  // libdeflate compresses the rows in one call, over twice as fast as zlib at its
  // fastest level and to the same size (bench/png_library_bench).
  CompressorPool::Lease compressor(Compressors());
  if (!compressor.get()) return {};
  const std::uint64_t rowBytes = (std::uint64_t(width) * 4 + 1) * height;
  Buffer rows = Buffer::TryAllocate(rowBytes);
  if (!rows) return {};
  FilterRows(pixels, width, height, rows.data());
  Buffer idat = Buffer::TryAllocate(libdeflate_zlib_compress_bound(compressor.get(), rows.size()));
  if (!idat) return {};
  const std::size_t idatSize =
      libdeflate_zlib_compress(compressor.get(), rows.data(), rows.size(), idat.data(), idat.size());
  if (idatSize == 0 || idatSize > PNG_UINT_31_MAX) return {};
  rows = Buffer();

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, FailOnError, IgnoreWarning);
  if (!png) return {};
  png_infop info = png_create_info_struct(png);
  Encoder encoder;
  bool ok = false, room = true;
  try {
    // Signature, header, the chunk frames and the end chunk: 57 bytes.
    encoder.bytes.reserve(idatSize + 64);
  } catch (...) {
    room = false;
  }
  if (info && room) {
    png_set_write_fn(png, &encoder, WriteToMemory, NoFlush);
    ok = WriteChunks(png, info, width, height, {idat.data(), idatSize});
  }
  png_destroy_write_struct(&png, info ? &info : nullptr);
  if (!ok) return {};
  Buffer file = Buffer::TryAllocate(encoder.bytes.size());
  if (file) std::memcpy(file.data(), encoder.bytes.data(), encoder.bytes.size());
  return file;
}

}  // namespace qv
