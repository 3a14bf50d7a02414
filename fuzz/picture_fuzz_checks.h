// What every picture reader's fuzz target checks besides the sanitizers: a
// picture handed out has a size within the readers' limits and exactly 4·w·h
// bytes of pixels, a refusal hands out no pixels, and a picture written again by
// `encode` and read by `decode` comes back the same.
#pragma once

#include <cstring>

#include "fuzz_support.h"
#include "picture/picture_file.h"

namespace qv::fuzz {

template <typename Encode, typename Decode>
void CheckPictureRead(const PictureRead& read, Encode encode, Decode decode) {
  if (read.problem != PictureProblem::None) {
    Expect(!read.picture.pixels, "a refusal with pixels");
    return;
  }
  const auto& p = read.picture;
  Expect(p.width >= 1 && p.height >= 1 && p.width <= kMaxReadSide && p.height <= kMaxReadSide,
         "a picture outside the limits");
  Expect(p.pixels.size() == 4ull * p.width * p.height, "pixels of the wrong size");
  if (std::uint64_t(p.width) * p.height > 4096) return;  // round trips of small pictures only
  const Buffer file = encode(p.pixels.span(), p.width, p.height);
  if (!file) return;  // a writer's own limit (TGA sides), not a finding
  const PictureRead back = decode(file.span());
  Expect(back.problem == PictureProblem::None && back.picture.width == p.width &&
             back.picture.height == p.height &&
             std::memcmp(back.picture.pixels.data(), p.pixels.data(), p.pixels.size()) == 0,
         "a written picture reads back otherwise");
}

}  // namespace qv::fuzz
