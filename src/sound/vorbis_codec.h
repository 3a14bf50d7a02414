// Ogg Vorbis in process: encoding an imported sound with libvorbisenc, and
// decoding a sound to a WAV image for export with libvorbisfile (both linked;
// playback keeps its run-time bound decoder, sound/sound_preview.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/buffer.h"
#include "sound/wav_file.h"

namespace qv {

// English: "%s\nThe sound could not be encoded!"
inline constexpr char kWavEncodeFailedText[] = "%s\n声音编码失败！\n ";

inline constexpr float kDefaultVorbisQuality = 0.5f;
inline constexpr float kMinVorbisQuality = -0.1f;
inline constexpr float kMaxVorbisQuality = 1.0f;

// Encodes `sound` as an Ogg Vorbis stream of variable bit rate at `quality`
// (kMinVorbisQuality … kMaxVorbisQuality; clamped), keeping its rate and channels
// (given in WAV order, stored in Vorbis order: VorbisChannelSource). The stream's
// serial number is fixed, so the same sound gives the same bytes. Empty when the encoder refuses the rate and channels, or on no
// memory. Thread-safe (each call has its own encoder).
Buffer EncodeVorbis(const PcmSound& sound, float quality = kDefaultVorbisQuality);

// A sound frame whose Ogg bytes do not decode, told when it is exported as WAV.
// English: "The sound cannot be decoded: it is no valid Ogg Vorbis stream!"
inline constexpr char kSoundNotDecodableText[] = "声音无法解码，不是有效的 Ogg Vorbis 数据！";

// English: "The sound is a chain of Ogg Vorbis streams whose channels or rate
// differ; it cannot become one WAV file!"
inline constexpr char kOggChainChangesText[] = "该声音由声道数或采样率不同的多段 Ogg Vorbis 流串接而成，无法转换为一个 WAV 文件！";

// Decodes the Ogg Vorbis stream in `ogg` whole into a 16-bit PCM WAV image (header
// of WriteWavHeader, then the samples in WAV channel order). A chain of streams
// gives one WAV when every link has the first one's channels and rate. Empty when
// the bytes are not Ogg Vorbis, fail part-way, a link changes channels or rate
// (then *chainChanges is set, when given), or do not fit a WAV file or memory.
// Reads only inside `ogg`. Thread-safe.
Buffer DecodeVorbisToWav(std::span<const std::uint8_t> ogg, bool* chainChanges = nullptr);

// Refusals of a sound to import that is not Ogg Vorbis, filled with the file's name
// first, then (the first) what the file is.
// English: "%s\nis not an Ogg Vorbis sound (%s)!"
inline constexpr char kNotVorbisText[] = "%s\n不是 Ogg Vorbis 声音（%s）！\n ";
// English: "%s\nThe Ogg Vorbis sound is damaged or cut short and cannot be decoded!"
inline constexpr char kVorbisDamagedText[] = "%s\nOgg Vorbis 声音已损坏或不完整，无法解码！\n ";

// What CheckOggVorbis found: `ok`, or a Vorbis stream that does not decode
// (`damaged`), or another kind of file (`what` says which, e.g. "Opus").
struct OggCheck {
  bool ok = false;
  bool damaged = false;
  std::string what;
};

// Whether `bytes` are a sound the game can play: an Ogg stream whose first page
// starts a Vorbis stream, whose identification, comment and setup headers read,
// and whose first audio decodes. Anything else says what it is: another Ogg codec
// (Opus, FLAC, Speex, Theora), a known file kind (PNG, BMP, WAV, MP3, FLAC…), a
// text file, an empty file. Reads only inside `bytes`. Thread-safe.
OggCheck CheckOggVorbis(std::span<const std::uint8_t> bytes);

// The refusal for a failed check, naming the file.
std::string OggRefusalText(const std::string& fileName, const OggCheck& check);

// The refusal of a sound file to import that is not a WAV file (IsWavFile), or
// empty when it is an Ogg Vorbis sound that decodes: a file named .wav that is
// none is a damaged WAV (WavRefusalText), anything else is told by OggRefusalText.
std::string SoundFileRefusal(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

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
