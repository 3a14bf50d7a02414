/*
 * Reads a WAV file's chunks into float PCM for the encoder. It also writes the 16-bit PCM header
 * used when decoded Vorbis is exported, and maps channel order between the Vorbis and WAV layouts.
 * ReadWav walks the RIFF chunks, checks the format fields in a fixed order and converts every
 * sample through Sample. Refusals come back as a WavRead whose `damaged` flag picks the message
 * WavRefusalText formats. WavHeaderSize, WavChannelMask and WriteWavHeader agree on the plain and
 * extensible layouts, and VorbisChannelSource serves both the encoder and VorbisToWavOrder.
 */
#include "sound/wav_file.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "package/byte_order.h"
#include "text/translate.h"

namespace qv {

namespace {

constexpr std::uint16_t kFormatPcm = 1, kFormatFloat = 3, kFormatExtensible = 0xFFFE;

// A refusal with `damaged` cleared, so WavRefusalText chooses the unsupported message and fills in
// `what`.
WavRead Unsupported(std::string what) {
  WavRead r;
  r.damaged = false;
  r.what = std::move(what);
  return r;
}

// 8-bit samples are unsigned, so 128 is silence and 0 gives -1. Signed widths divide by
// 2^(bits-1), so a 16-bit -32768 gives -1. Float bytes are reinterpreted through memcpy, and
// 64-bit values are narrowed.
float Sample(const std::uint8_t* p, unsigned bits, bool isFloat) {
  if (isFloat) {
    if (bits == 32) {
      float f;
      const std::uint32_t v = LoadLE32(p);
      std::memcpy(&f, &v, 4);
      return f;
    }
    double d;
    const std::uint64_t v = LoadLE64(p);
    std::memcpy(&d, &v, 8);
    return float(d);
  }
  switch (bits) {
    case 8: return (float(p[0]) - 128.0f) / 128.0f;
    case 16: return float(std::int16_t(LoadLE16(p))) / 32768.0f;
    // The three bytes fill the top of a 32-bit value, and the signed shift right by 8
    // sign-extends: FF FF FF gives -1, read as -1/8388608.
    case 24: return float(std::int32_t(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 |
                                       std::uint32_t(p[2]) << 24) >> 8) / 8388608.0f;
    default: return float(double(std::int32_t(LoadLE32(p))) / 2147483648.0);
  }
}

}  // namespace

WavRead ReadWav(std::span<const std::uint8_t> file) {
  WavRead damaged;
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
    return damaged;
  const std::uint8_t* fmt = nullptr;
  std::uint64_t fmtSize = 0;
  std::span<const std::uint8_t> data;
  bool haveData = false;
  // Each chunk needs 8 header bytes, and each step skips the id, length, data and a pad byte after
  // an odd length. An unknown chunk whose length runs past the end moves `at` beyond the file,
  // which ends the walk.
  for (std::uint64_t at = 12; at + 8 <= file.size();) {
    const std::uint8_t* chunk = file.data() + at;
    const std::uint64_t size = LoadLE32(chunk + 4);
    const std::uint64_t room = file.size() - at - 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // A format chunk must fit entirely, or the file counts as damaged.
      if (size > room) return damaged;
      fmt = chunk + 8;
      fmtSize = size;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // A length past the end: the writer could not go back to fill it in.
      data = file.subspan(std::size_t(at + 8), std::size_t(size < room ? size : room));
      haveData = true;
      if (size >= room) break;
    }
    at += 8 + size + (size & 1);
  }
  // Format and every field through bits per sample take 16 bytes.
  if (!fmt || fmtSize < 16 || !haveData) return damaged;

  std::uint16_t format = LoadLE16(fmt);
  const std::uint32_t channels = LoadLE16(fmt + 2);
  const std::uint32_t rate = LoadLE32(fmt + 4);
  const std::uint32_t blockAlign = LoadLE16(fmt + 12);
  const unsigned bits = LoadLE16(fmt + 14);
  if (format == kFormatExtensible) {
    // The sub-format's first two bytes lie at offset 24, so 26 bytes are needed to read them.
    if (fmtSize < 26) return damaged;
    format = LoadLE16(fmt + 24);
  }
  const bool isFloat = format == kFormatFloat;
  char what[64];
  // The checks run in the order format, depth, channels, rate, and the first failure names the
  // file kind through a translated pattern.
  if (format != kFormatPcm && !isFloat) {
    std::snprintf(what, sizeof what, Tr("格式%u的wav声音"), unsigned(format));
    return Unsupported(what);
  }
  if (isFloat ? bits != 32 && bits != 64 : bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    std::snprintf(what, sizeof what, Tr("%u位%s采样的wav声音"), bits, isFloat ? Tr("浮点") : "");
    return Unsupported(what);
  }
  if (channels < 1 || channels > 8) {
    std::snprintf(what, sizeof what, Tr("%u声道的wav声音"), channels);
    return Unsupported(what);
  }
  if (rate < 1000 || rate > 192000) {
    std::snprintf(what, sizeof what, Tr("采样率%uHz的wav声音"), rate);
    return Unsupported(what);
  }
  const std::uint64_t frameBytes = std::uint64_t(channels) * (bits / 8);
  // The frame size stated in the file must equal channels × bytes per sample; any other value
  // means the file is damaged.
  if (blockAlign != frameBytes) return damaged;
  // A trailing partial frame is dropped: 16-bit stereo has 4-byte frames, so 10 data bytes give 2
  // frames.
  const std::uint64_t frames = data.size() / frameBytes;
  if (frames == 0) return damaged;

  WavRead read;
  read.sound.rate = rate;
  read.sound.channels = channels;
  read.sound.frames = frames;
  try {
    // Running out of memory is reported as a damaged file.
    read.sound.samples.resize(std::size_t(frames * channels));
  } catch (const std::bad_alloc&) {
    return damaged;
  }
  const std::uint8_t* p = data.data();
  const unsigned sampleBytes = bits / 8;
  for (float& s : read.sound.samples) {
    s = Sample(p, bits, isFloat);
    // Not-a-number and infinite samples would upset the encoder's analysis.
    if (!std::isfinite(s)) s = 0.0f;
    p += sampleBytes;
  }
  read.ok = true;
  read.damaged = false;
  return read;
}

std::size_t WavHeaderSize(std::uint16_t channels) {
  return channels > 2 ? kWavExtensibleHeaderBytes : kWavHeaderBytes;
}

std::uint32_t WavChannelMask(std::uint16_t channels) {
  // FL 0x1, FR 0x2, FC 0x4, LFE 0x8, BL 0x10, BR 0x20, BC 0x100, SL 0x200, SR 0x400.
  static constexpr std::uint32_t kMasks[9] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F};
  return channels < 9 ? kMasks[channels] : 0;
}

// The RIFF length counts everything after its own 8 bytes: "WAVE" (4), the fmt header (8), the
// format body and the data header (8). That is dataLength + 20 + format, or 36 + dataLength for
// the plain header. Byte rate and frame size assume 2 bytes per sample.
void WriteWavHeader(std::uint8_t* h, std::uint32_t dataLength, std::uint16_t channels, std::uint32_t rate) {
  const bool extensible = channels > 2;
  const std::uint32_t format = extensible ? 40 : 16;
  std::memcpy(h, "RIFF", 4);
  StoreLE32(h + 4, dataLength + 20 + format);
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  StoreLE32(h + 16, format);
  StoreLE16(h + 20, extensible ? kFormatExtensible : kFormatPcm);
  StoreLE16(h + 22, channels);
  StoreLE32(h + 24, rate);
  StoreLE32(h + 28, std::uint32_t(std::uint64_t(rate) * channels * 2));
  StoreLE16(h + 32, std::uint16_t(channels * 2));
  StoreLE16(h + 34, 16);
  std::uint8_t* data = h + 36;
  if (extensible) {
    // Extension: 22 bytes, valid bits, speaker mask, sub-format GUID of PCM.
    static constexpr std::uint8_t kPcmGuid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    StoreLE16(h + 36, 22);
    StoreLE16(h + 38, 16);
    StoreLE32(h + 40, WavChannelMask(channels));
    std::memcpy(h + 44, kPcmGuid, sizeof kPcmGuid);
    // With the 40-byte format, the data chunk header starts at 60, so the header is 68 bytes,
    // matching kWavExtensibleHeaderBytes.
    data = h + 60;
  }
  std::memcpy(data, "data", 4);
  StoreLE32(data + 4, dataLength);
}

unsigned VorbisChannelSource(unsigned channels, unsigned k) {
  // Per count: the WAV index of each Vorbis channel (WAV order as WavChannelMask).
  static constexpr unsigned char kSource[9][8] = {
      {}, {0}, {0, 1}, {0, 2, 1}, {0, 1, 2, 3}, {0, 2, 1, 3, 4}, {0, 2, 1, 4, 5, 3},
      {0, 2, 1, 5, 6, 4, 3}, {0, 2, 1, 6, 7, 4, 5, 3}};
  // Outside the table, for more than 8 channels or k ≥ channels, k is returned unchanged.
  return channels < 9 && k < channels ? kSource[channels][k] : k;
}

void VorbisToWavOrder(std::span<std::uint8_t> samples, unsigned channels) {
  // Returns early for counts whose Vorbis and WAV orders match (1, 2, 4) and for counts above 8.
  if (channels < 3 || channels > 8 || channels == 4) return;
  const std::size_t frame = 2 * std::size_t(channels);
  // 16 bytes hold one frame of up to 8 16-bit samples. Each frame is copied out first, so writing
  // sample k to WAV position VorbisChannelSource(channels, k) cannot overwrite a sample still to
  // be moved.
  std::uint8_t in[16];
  for (std::size_t at = 0; at + frame <= samples.size(); at += frame) {
    std::memcpy(in, samples.data() + at, frame);
    for (unsigned k = 0; k < channels; ++k)
      std::memcpy(samples.data() + at + 2 * VorbisChannelSource(channels, k), in + 2 * k, 2);
  }
}

std::string WavRefusalText(const std::string& fileName, const WavRead& read) {
  const char* pattern = Tr(read.damaged ? kWavDamagedText : kWavUnsupportedText);
  // The first call measures and the second writes into the string, whose size + 1 covers the
  // terminator std::string keeps. A formatting error gives an empty string.
  const int n = std::snprintf(nullptr, 0, pattern, fileName.c_str(), read.what.c_str());
  std::string text(n > 0 ? std::size_t(n) : 0, '\0');
  std::snprintf(text.data(), text.size() + 1, pattern, fileName.c_str(), read.what.c_str());
  return text;
}

}  // namespace qv
