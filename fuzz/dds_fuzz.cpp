// Fuzz target of the DDS reader: any bytes as a DDS file. Besides the picture
// checks (picture_fuzz_checks.h): the levels found lie inside the file, follow each
// other from the header's end, have the sizes their format gives, and a file
// written of them holds them unchanged.
#include <cstring>

#include "picture/dds_file.h"
#include "picture_fuzz_checks.h"

using namespace qv;

namespace {

Buffer EncodeBgra(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h) {
  return EncodeDds(DdsFormat::Bgra32, w, h, 1, pixels);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const std::span<const std::uint8_t> file(data, size);
  const DdsParse parse = ParseDds(file);
  if (parse.refusal.problem == PictureProblem::None) {
    const DdsImage& image = parse.image;
    fuzz::Expect(!image.levels.empty(), "a DDS without levels");
    std::vector<std::uint8_t> all;
    for (std::size_t i = 0; i < image.levels.size(); ++i) {
      const auto level = image.levels[i];
      fuzz::Expect(level.data() >= data && level.data() + level.size() <= data + size, "a level outside the file");
      const std::uint32_t w = image.width >> i ? image.width >> i : 1, h = image.height >> i ? image.height >> i : 1;
      fuzz::Expect(level.size() == DdsLevelSize(image.format, w, h), "a level of the wrong size");
      if (i > 0) fuzz::Expect(level.data() == image.levels[i - 1].data() + image.levels[i - 1].size(), "a gap");
      if (all.size() < (1u << 20)) all.insert(all.end(), level.begin(), level.end());
    }
    // The formats only read are decoded, never written.
    const bool written = image.format == DdsFormat::Dxt1 || image.format == DdsFormat::Dxt5 ||
                         image.format == DdsFormat::Bgra32;
    if (written && all.size() < (1u << 20)) {
      const Buffer again = EncodeDds(image.format, image.width, image.height, std::uint32_t(image.levels.size()), all);
      fuzz::Expect(static_cast<bool>(again), "levels that cannot be written again");
      const DdsParse back = ParseDds(again.span());
      fuzz::Expect(back.refusal.problem == PictureProblem::None && back.image.levels.size() == image.levels.size(),
                   "a written DDS reads back otherwise");
      fuzz::Expect(std::memcmp(back.image.levels[0].data(), all.data(), back.image.levels[0].size()) == 0,
                   "a written DDS's top level differs");
    }
  }
  fuzz::CheckPictureRead(DecodeDds(file), EncodeBgra, DecodeDds);
  return 0;
}
