/*
 * Test helpers for the sound tests. EncodeVorbis turns a VorbisStreamSpec into a tone with noise
 * on each channel and encodes it with the tool's EncodeVorbisStream. DecodeReference decodes a
 * file with libvorbisfile linked directly into 16-bit PCM to compare against. TempFolder makes a
 * uniquely named scratch folder and removes it with its contents.
 */
#include "vorbis_writer.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "sound/vorbis_codec.h"

namespace qv::test {

std::vector<std::uint8_t> EncodeVorbis(const VorbisStreamSpec& spec) {
  // A tone per channel with a little deterministic noise, so every channel differs.
  std::vector<float> samples(std::size_t(std::max(spec.frames, 0L)) * std::size_t(std::max(spec.channels, 0)));
  std::uint32_t noise = 12345;
  for (long i = 0; i < spec.frames; ++i) {
    const double t = double(i) / double(spec.rate);
    for (int c = 0; c < spec.channels; ++c) {
      noise = noise * 1664525u + 1013904223u;
      // The top 24 bits of the state, scaled to [−0.5, 0.5) and then ×0.05, add at most ±0.025.
      // Channel c's tone is 220+110c Hz, e.g. 330 Hz for channel 1.
      const double n = (double(noise >> 8) / double(1u << 24) - 0.5) * 0.05;
      samples[std::size_t(i) * std::size_t(spec.channels) + std::size_t(c)] =
          float(0.4 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * t) + n);
    }
  }
  VorbisStreamOptions options;
  options.quality = spec.quality;
  options.serial = 0x5157;
  options.tags = {};
  options.framesPerCall = 1024;
  options.statedLastGranule = spec.statedLastGranule;
  std::vector<std::uint8_t> out = EncodeVorbisStream(samples, std::uint32_t(spec.channels), std::uint32_t(spec.rate), options);
  // An empty result is taken as an encoder setup failure and thrown, so the calling test fails
  // loudly.
  if (out.empty()) throw std::runtime_error("vorbis_encode_init_vbr failed");
  return out;
}

ReferenceDecode DecodeReference(const std::filesystem::path& path) {
  ReferenceDecode result;
  OggVorbis_File vf;
#ifdef _WIN32
  // ov_fopen takes a narrow path, which Windows reads in the ANSI code page.
  std::FILE* file = ::_wfopen(path.c_str(), L"rb");
  if (!file) return result;
  if (ov_open(file, &vf, nullptr, 0) != 0) {
    std::fclose(file);
    return result;
  }
#else
  if (ov_fopen(path.c_str(), &vf) != 0) return result;
#endif
  // Link −1 asks for the current link, so channels and rate come from the start of the stream.
  vorbis_info* info = ov_info(&vf, -1);
  result.channels = info->channels;
  result.rate = info->rate;
  char chunk[4096];
  int bitstream = 0;
  for (;;) {
    // Arguments 0, 2, 1 ask for little-endian, 2-byte, signed samples, matching ReferenceDecode's
    // pcm. A negative return leaves ok false.
    long got = ov_read(&vf, chunk, sizeof chunk, 0, 2, 1, &bitstream);
    if (got < 0) {
      ov_clear(&vf);
      return result;
    }
    if (got == 0) break;
    result.pcm.insert(result.pcm.end(), chunk, chunk + got);
  }
  ov_clear(&vf);
  result.ok = true;
  return result;
}

TempFolder::TempFolder() {
  // A fresh name: create_directory reports whether this call made the folder.
  static unsigned serial = 0;
  const auto base = std::filesystem::temp_directory_path();
  // A clock stamp plus a counter. The loop retries with the next serial until create_directory
  // reports it made a new folder.
  const auto stamp = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  for (;;) {
    path_ = base / ("qv_sound_" + stamp + "_" + std::to_string(serial++));
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error_code form reports failure without throwing from the destructor.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace qv::test
