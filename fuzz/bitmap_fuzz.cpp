// Fuzz target for the import picture reader ReadImportBitmap. The first byte: bit 0
// a single import, which expects the size given by the next two bytes (width and
// height, 1 … 256); the rest is the BMP file, read from a scratch file.
//
// Checked besides the sanitizers: a picture handed out has 4·w·h bytes of pixels,
// the expected size when one was given, and nothing was told; every refusal is
// told exactly once; the file is not changed.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "package/store.h"
#include "picture/bitmap.h"
#include "platform/files.h"

using namespace qv;
using namespace qv::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > (4u << 20)) return 0;
  std::optional<PictureSize> expected;
  if (data[0] & 1) expected = PictureSize{std::uint32_t(data[1]) + 1, std::uint32_t(data[2]) + 1};
  data += 3;
  size -= 3;
  const auto& folder = ScratchFolder("bitmap");
  const auto path = folder / "picture.bmp";
  WriteFile(path, data, size);

  QuietUi ui;
  Store store(ui, DefaultFileSystem(), folder);
  const auto picture = ReadImportBitmap(store, path, expected);
  if (picture) {
    Expect(ui.messages == 0, "a picture was read and a refusal told");
    Expect(picture->width >= 1 && picture->height >= 1, "a picture without pixels");
    Expect(picture->pixels.size() == 4ull * picture->width * picture->height, "pixels of the wrong size");
    if (expected)
      Expect(picture->width == expected->width && picture->height == expected->height,
             "a picture of another size than expected");
  } else {
    Expect(ui.messages == 1, "a refusal told other than once");
  }
  const Bytes after = ReadFile(path);
  Expect(after.size() == size && (size == 0 || std::memcmp(after.data(), data, size) == 0),
         "the picture file was changed");
  return 0;
}
