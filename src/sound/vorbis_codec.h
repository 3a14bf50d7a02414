// Ogg Vorbis in process: encoding an imported sound with libvorbisenc, and
// decoding a sound to a WAV image for export with libvorbisfile (both linked;
// playback keeps its run-time bound decoder, sound/sound_preview.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/buffer.h"
#include "sound/wav_file.h"

namespace qv {

// English: "%s\nThe sound could not be encoded!"
inline constexpr char kWavEncodeFailedText[] = "%s\n声音编码失败！\n ";

inline constexpr float kDefaultVorbisQuality = 0.5f;
inline constexpr float kMinVorbisQuality = -0.1f;
inline constexpr float kMaxVorbisQuality = 1.0f;

// How EncodeVorbisStream writes a stream. The defaults are the import's.
struct VorbisStreamOptions {
  float quality = kDefaultVorbisQuality;  // not clamped here
  int serial = 0x51564F47;                // the Ogg stream's serial number
  // Comment tags in this order (the vendor string is the library's).
  std::vector<std::pair<std::string, std::string>> tags = {{"ENCODER", "Quorvel"}};
  // Frames handed to the encoder per call.
  long framesPerCall = 4096;
  // Written as the granule position of the last packet instead of the true one, so
  // the stream states a length it does not hold (readers' tests).
  std::optional<std::int64_t> statedLastGranule;
};

// The one Ogg Vorbis encoder (the import, the demo maker and the tests): `frames`
// frames of `channels` interleaved samples (-1 … 1) at `rate` as a stream of
// variable bit rate, the three headers on pages of their own. The same input and
// options give the same bytes. Empty when the encoder refuses the rate, channels or
// quality, or on no memory. Thread-safe (each call has its own encoder).
std::vector<std::uint8_t> EncodeVorbisStream(std::span<const float> interleaved, std::uint32_t channels,
                                             std::uint32_t rate, const VorbisStreamOptions& options = {});

// Encodes `sound` as an Ogg Vorbis stream of variable bit rate at `quality`
// (kMinVorbisQuality … kMaxVorbisQuality; clamped), keeping its rate and channels
// (channels in WAV order; Vorbis orders 3 to 8 channels the same way for the
// common layouts). The stream's serial number is fixed, so the same sound gives
// the same bytes. Empty when the encoder refuses the rate and channels, or on no
// memory. Thread-safe (each call has its own encoder).
Buffer EncodeVorbis(const PcmSound& sound, float quality = kDefaultVorbisQuality);

// Decodes the Ogg Vorbis stream in `ogg` whole into a 16-bit PCM WAV image (header
// of WriteWavHeader, then the samples). Empty when the bytes are not Ogg Vorbis,
// fail part-way, or do not fit a WAV file or memory. Reads only inside `ogg`.
// Thread-safe.
Buffer DecodeVorbisToWav(std::span<const std::uint8_t> ogg);

// A WAV file: "RIFF" and "WAVE" at its start.
bool IsWavFile(std::span<const std::uint8_t> bytes);

struct Store;

// The Ogg Vorbis bytes to import from the WAV file at `path` whose bytes are
// `bytes`: read (ReadWav) and encoded at `quality`. A refusal is told through
// store.ui() (WavRefusalText naming the file; an encoder failure, a rate it has
// no mode for or no memory, kWavEncodeFailedText) and gives an empty buffer. One call per Store at a time.
Buffer EncodeWavFile(Store& store, const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                     float quality);

}  // namespace qv
