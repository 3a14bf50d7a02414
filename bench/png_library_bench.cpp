// Chooses the PNG library: libspng next to libpng on the demo's artwork, both
// writing at the fastest deflate level with the same row filter, and both reading
// back the files they wrote, in the same run. Prints the seconds of each, the
// ratio libpng / libspng and the bytes written; then libpng's own settings, and
// libdeflate compressing the rows behind libpng's chunk writer (what the export
// writes with) at several levels and row filters, each file read back.
//
// Usage: png_library_bench [ROUNDS]
#include <png.h>
#include <zlib.h>
#include <spng.h>
#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "demo/demo_art.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// One picture of the demo's artwork: rgba holds width × height pixels of four bytes each, row
// after row, with no padding between rows.
struct Picture {
  std::uint32_t width, height;
  Bytes rgba;
};

// Wall time of a single call of f, in seconds; the steady clock does not jump when the system time
// is changed.
double Seconds(const std::function<void()>& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Encodes into memory at zlib level 1 with the given libspng filter choice, as 8-bit RGBA. Returns
// an empty buffer if encoding fails, which shows up in main as zero bytes. The buffer libspng
// hands back belongs to the caller, hence the free.
Bytes SpngEncode(const Picture& p, int filterChoice) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 1);
  spng_set_option(ctx, SPNG_FILTER_CHOICE, filterChoice);
  spng_ihdr ihdr{};
  ihdr.width = p.width;
  ihdr.height = p.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &ihdr);
  Bytes out;
  if (spng_encode_image(ctx, p.rgba.data(), p.rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
    size_t len = 0;
    int error = 0;
    void* buffer = spng_get_png_buffer(ctx, &len, &error);
    if (buffer) out.assign(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + len);
    std::free(buffer);
  }
  spng_ctx_free(ctx);
  return out;
}

// Decodes to 8-bit RGBA at the size libspng reports for that format. Any failure returns an empty
// buffer, so main's size check catches a broken file.
Bytes SpngDecode(const Bytes& file) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, file.data(), file.size());
  size_t size = 0;
  Bytes out;
  if (spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
    out.resize(size);
    if (spng_decode_image(ctx, out.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) out.clear();
  }
  spng_ctx_free(ctx);
  return out;
}

// libpng's write callback: appends each piece to the Bytes that png_set_write_fn registered as the
// I/O pointer.
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Output goes to memory, so there is nothing to flush.
void PngFlush(png_structp) {}

// strategy: a zlib strategy (Z_DEFAULT_STRATEGY, Z_RLE); opaqueRgb: pictures whose
// every alpha is 255 are written as RGB.
Bytes LibpngEncode(const Picture& p, int filters, int strategy = Z_DEFAULT_STRATEGY, bool opaqueRgb = false,
                   int windowBits = 15, int memLevel = 8, int level = 1) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng jumps back here on any error: the structs are freed and an empty buffer is returned, so
  // a failed write counts as zero bytes.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  png_set_compression_level(png, level);
  png_set_compression_strategy(png, strategy);
  png_set_compression_window_bits(png, windowBits);
  png_set_compression_mem_level(png, memLevel);
  png_set_filter(png, 0, filters);
  bool opaque = opaqueRgb;
  // The file is written as RGB only when opaqueRgb is set and every alpha byte (index 3, 7, 11, …)
  // is 255. One alpha of 254 anywhere keeps the whole picture RGBA.
  for (std::size_t i = 3; opaque && i < p.rgba.size(); i += 4) opaque = p.rgba[i] == 255;
  png_set_IHDR(png, info, p.width, p.height, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The rows passed in still carry four bytes per pixel. The filler setting tells libpng to drop
  // the fourth byte of each pixel when the file is RGB.
  if (opaque) png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (std::uint32_t y = 0; y < p.height; ++y)
    png_write_row(png, const_cast<png_bytep>(p.rgba.data() + std::size_t(y) * p.width * 4));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// libpng writing the chunks, libdeflate compressing the filtered rows in one call
// (filter 0 none, 1 sub, 2 up).
Bytes LibdeflateEncode(const Picture& p, int filter, int level) {
  // Each encoded row is one filter-type byte followed by the row's bytes, the layout PNG
  // compresses. For example, 64 pixels wide gives a stride of 256 and rows of 257 bytes.
  const std::size_t stride = std::size_t(p.width) * 4;
  Bytes rows((stride + 1) * p.height);
  for (std::uint32_t y = 0; y < p.height; ++y) {
    const std::uint8_t* in = p.rgba.data() + y * stride;
    const std::uint8_t* above = y ? in - stride : nullptr;
    std::uint8_t* out = rows.data() + y * (stride + 1);
    // The first row has no row above, so for "up" its type byte drops to 0 and the else branch
    // copies it raw.
    out[0] = std::uint8_t(filter == 2 && !above ? 0 : filter);
    ++out;
    if (filter == 1) {
      // Sub filter: the first pixel's 4 bytes have no left neighbour and stay as they are. Each
      // later byte is stored minus the byte one pixel to its left, modulo 256, so 7 after 10
      // becomes 253.
      std::memcpy(out, in, 4);
      for (std::size_t i = 4; i < stride; ++i) out[i] = std::uint8_t(in[i] - in[i - 4]);
    } else if (filter == 2 && above) {
      for (std::size_t i = 0; i < stride; ++i) out[i] = std::uint8_t(in[i] - above[i]);
    } else {
      std::memcpy(out, in, stride);
    }
  }
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  // The buffer is sized to libdeflate's worst-case bound, then cut to the length actually written.
  Bytes idat(libdeflate_zlib_compress_bound(c, rows.size()));
  idat.resize(libdeflate_zlib_compress(c, rows.data(), rows.size(), idat.data(), idat.size()));
  libdeflate_free_compressor(c);
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  // Only the header goes through libpng's row path. The IDAT and IEND chunks are written raw with
  // png_write_chunk, so libpng's own compressor and png_write_end are never used. The image is
  // always written as RGBA.
  png_set_IHDR(png, info, p.width, p.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), idat.data(), idat.size());
  png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  png_destroy_write_struct(&png, &info);
  return out;
}

// libpng's simplified reader with the format set to RGBA, so RGB files come back with alpha 255
// and compare byte for byte with the source. A row stride of 0 means rows are packed.
Bytes LibpngDecode(const Bytes& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  Bytes out(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) out.clear();
  png_image_free(&image);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Rounds come from the first argument, at least 1 (a non-number gives 0, which becomes 1); the
  // default is 3.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // The demo's sizes and formats, as many pictures of each as a few blocks hold.
  std::vector<Picture> pictures;
  const std::uint32_t sizes[][2] = {{64, 64}, {128, 128}, {256, 256}, {512, 256}, {128, 64}, {32, 32}};
  const std::uint8_t formats[] = {1, 5, 6};
  std::uint32_t block = 1;
  // 20 copies × 6 sizes × 3 formats = 360 pictures; block counts up from 1 so each picture gets
  // its own number. Per copy that is 226,304 pixels × 4 bytes × 3 formats, which gives about 54.3
  // MB of raw pixels over all 20 copies.
  for (int copy = 0; copy < 20; ++copy)
    for (const auto& s : sizes)
      for (std::uint8_t f : formats) {
        Picture p{s[0], s[1], Bytes(std::size_t(s[0]) * s[1] * 4)};
        qv::demo::RenderArtwork(p.rgba, p.width, p.height, {block++, 1, f});
        pictures.push_back(std::move(p));
      }
  std::uint64_t raw = 0;
  for (const auto& p : pictures) raw += p.rgba.size();

  struct Filter {
    const char* name;
    int spng, libpng;
  } filters[] = {{"up", SPNG_FILTER_CHOICE_UP, PNG_FILTER_UP},
                 {"sub", SPNG_FILTER_CHOICE_SUB, PNG_FILTER_SUB},
                 {"all", SPNG_FILTER_CHOICE_ALL, PNG_ALL_FILTERS}};
  std::printf("%zu pictures, %.1f MB of pixels, %d rounds (best round)\n", pictures.size(), raw / 1e6, rounds);
  for (const auto& filter : filters) {
    // Times start at 1e9 so the first round replaces them; the fastest round is kept.
    double spngEncode = 1e9, libpngEncode = 1e9, spngDecode = 1e9, libpngDecode = 1e9;
    std::uint64_t spngBytes = 0, libpngBytes = 0;
    std::vector<Bytes> spngFiles, libpngFiles;
    for (int r = 0; r < rounds; ++r) {
      // Files are cleared each round, so the decode timings and byte counts use only that round's
      // files.
      spngFiles.clear();
      libpngFiles.clear();
      spngEncode = std::min(spngEncode, Seconds([&] {
                              for (const auto& p : pictures) spngFiles.push_back(SpngEncode(p, filter.spng));
                            }));
      libpngEncode = std::min(libpngEncode, Seconds([&] {
                                for (const auto& p : pictures) libpngFiles.push_back(LibpngEncode(p, filter.libpng));
                              }));
      std::uint64_t check = 0;
      spngDecode = std::min(spngDecode, Seconds([&] {
                              for (const auto& f : spngFiles) check += SpngDecode(f).size();
                            }));
      libpngDecode = std::min(libpngDecode, Seconds([&] {
                                for (const auto& f : libpngFiles) check += LibpngDecode(f).size();
                              }));
      // Both decoders return RGBA of the source size, so together they must total twice the raw
      // bytes. A failed decode returns empty and stops the run.
      if (check != 2 * raw) {
        std::fprintf(stderr, "a decoded picture differs in size\n");
        return 1;
      }
    }
    // Sizes are taken from the last round's files.
    spngBytes = libpngBytes = 0;
    for (const auto& f : spngFiles) spngBytes += f.size();
    for (const auto& f : libpngFiles) libpngBytes += f.size();
    std::printf("filter %-3s  write: libspng %.3f s, libpng %.3f s (libpng/libspng %.2f); "
                "read: libspng %.3f s, libpng %.3f s (%.2f); bytes: libspng %.1f%%, libpng %.1f%% of the pixels\n",
                filter.name, spngEncode, libpngEncode, libpngEncode / spngEncode, spngDecode, libpngDecode,
                libpngDecode / spngDecode, 100.0 * spngBytes / raw, 100.0 * libpngBytes / raw);
  }
  // libpng's own settings: the zlib strategy and RGB for opaque pictures.
  struct Setting {
    const char* name;
    int strategy;
    bool opaqueRgb;
    // The default member values let table rows give only their leading fields: up filter, window
    // 15, memory level 8 and zlib level 1 unless a row says otherwise.
    int filter = PNG_FILTER_UP, windowBits = 15, memLevel = 8, level = 1;
  } settings[] = {{"default strategy", Z_DEFAULT_STRATEGY, false},
                  {"Z_RLE", Z_RLE, false},
                  {"Z_RLE, opaque as RGB", Z_RLE, true},
                  {"default, opaque as RGB", Z_DEFAULT_STRATEGY, true},
                  {"no filter", Z_DEFAULT_STRATEGY, false, PNG_FILTER_NONE},
                  {"sub filter", Z_DEFAULT_STRATEGY, false, PNG_FILTER_SUB},
                  {"window 2^12", Z_DEFAULT_STRATEGY, false, PNG_FILTER_UP, 12},
                  {"memory level 9", Z_DEFAULT_STRATEGY, false, PNG_FILTER_UP, 15, 9},
                  {"Huffman only", Z_HUFFMAN_ONLY, false},
                  {"stored (level 0, the floor)", Z_DEFAULT_STRATEGY, false, PNG_FILTER_NONE, 15, 8, 0}};
  for (const auto& setting : settings) {
    double best = 1e9;
    std::uint64_t bytes = 0;
    for (int r = 0; r < rounds; ++r) {
      std::uint64_t b = 0;
      best = std::min(best, Seconds([&] {
                        for (const auto& p : pictures) b += LibpngEncode(p, setting.filter, setting.strategy, setting.opaqueRgb, setting.windowBits,
                                                   setting.memLevel, setting.level).size();
                      }));
      // Bytes keeps the total of the last round only.
      bytes = b;
    }
    std::printf("libpng, %-24s write %.3f s, %.1f%% of the pixels\n", setting.name, best, 100.0 * bytes / raw);
  }
  // libdeflate behind libpng's chunk writer: filter and level.
  const char* filterNames[] = {"none", "sub", "up"};
  // Filter codes 0–2 are LibdeflateEncode's own numbering, matching filterNames.
  for (int filter = 0; filter < 3; ++filter)
    for (int level : {1, 2, 3, 4, 6}) {
      double best = 1e9;
      std::uint64_t bytes = 0;
      bool same = true;
      for (int r = 0; r < rounds; ++r) {
        std::vector<Bytes> files;
        best = std::min(best, Seconds([&] {
                          for (const auto& p : pictures) files.push_back(LibdeflateEncode(p, filter, level));
                        }));
        bytes = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
          bytes += files[i].size();
          // Read-back is checked only in round 0 and outside the timed lambda, against the exact
          // source pixels, so it adds no time to the figures.
          if (r == 0) same = same && LibpngDecode(files[i]) == pictures[i].rgba;
        }
      }
      std::printf("libdeflate level %d, filter %-4s write %.3f s, %.1f%% of the pixels%s\n", level,
                  filterNames[filter], best, 100.0 * bytes / raw, same ? "" : " (READS BACK WRONG)");
    }
  return 0;
}
