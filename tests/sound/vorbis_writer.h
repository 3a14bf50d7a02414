// Real Ogg Vorbis streams made at test time with libvorbisenc, and a reference
// decode with libvorbisfile linked directly, to compare the tool's decoder with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"  // WriteBytes, ReadBytes

namespace qv::test {

struct VorbisStreamSpec {
  VorbisStreamSpec(int channels, long rate, long frames, float quality = 0.3f)
      : channels(channels), rate(rate), frames(frames), quality(quality) {}

  int channels;
  long rate;
  long frames;  // samples per channel
  float quality;
  // Written as the granule position of the last packet instead of the true one,
  // so the stream states a length it does not hold.
  std::optional<std::int64_t> statedLastGranule;
};

std::vector<std::uint8_t> EncodeVorbis(const VorbisStreamSpec& spec);

struct ReferenceDecode {
  bool ok = false;  // false when the file does not open or a read fails
  int channels = 0;
  long rate = 0;
  std::vector<std::uint8_t> pcm;  // 16-bit signed little-endian, interleaved
};

ReferenceDecode DecodeReference(const std::filesystem::path& path);


// A fresh folder under the system's temporary folder, removed with its contents.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qv::test
