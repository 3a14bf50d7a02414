// WAV files: reading the sound of a WAV file for import, and the 44-byte header
// of the 16-bit PCM WAV images the tool writes.
//
// File (little-endian): "RIFF", length, "WAVE", then chunks of a 4-byte id, a
// 32-bit length and the data, each padded to an even length. "fmt " holds the
// format (1 PCM, 3 IEEE float, 0xFFFE extensible with the format in the first two
// bytes of its sub-format at chunk offset 24), channels, rate, bytes per second,
// bytes per frame and bits per sample; "data" holds the frames, channels
// interleaved (8-bit samples unsigned, wider ones signed).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qv {

// Refusals of a WAV file, filled with the file's name first.
// English: "%s\nThe sound file is damaged or cut short and cannot be read!"
inline constexpr char kWavDamagedText[] = "%s\n声音文件已损坏或不完整，无法读取！\n ";
// English: "%s\nis %s; only WAV sounds of 8-, 16-, 24-bit or floating-point samples
// with 1 to 8 channels are supported!"
inline constexpr char kWavUnsupportedText[] = "%s\n是%s，仅支持8、16、24位或浮点采样、1至8声道的wav声音！\n ";

inline constexpr std::size_t kWavHeaderBytes = 44;

// A decoded sound: `frames` frames of `channels` samples, interleaved, in -1 … 1.
struct PcmSound {
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  std::uint64_t frames = 0;
  std::vector<float> samples;
};

struct WavRead {
  bool ok = false;
  bool damaged = true;  // when not ok: damaged (else unsupported, `what` says what it is)
  std::string what;     // e.g. "12位采样的wav声音"
  PcmSound sound;
};

// Reads a WAV file held in `file`: PCM of 8, 16, 24 or 32 bits, float of 32 or 64
// bits (plain or extensible), 1 to 8 channels, rates 1000 … 192000. A data chunk
// that states more bytes than the file holds is read up to the file's end (as
// writers that stream leave it), in whole frames. Float samples that are not
// finite read as 0. Refused: no RIFF/WAVE, no "fmt "
// or "data" chunk, a chunk past the end, no whole frame (damaged); another format,
// depth, channel count or rate (unsupported). Reads only inside `file`; sizes in
// 64 bits. Thread-safe.
WavRead ReadWav(std::span<const std::uint8_t> file);

// Bytes of the header WriteWavHeader writes: 44 for 1 or 2 channels, 68 (a
// WAVE_FORMAT_EXTENSIBLE format chunk of 40 bytes) for more.
inline constexpr std::size_t kWavExtensibleHeaderBytes = 68;
std::size_t WavHeaderSize(std::uint16_t channels);

// The speaker mask of `channels` channels in WAV order, the layouts Vorbis defines:
// 3 FL FR FC; 4 FL FR BL BR; 5 FL FR FC BL BR; 6 FL FR FC LFE BL BR; 7 FL FR FC
// LFE BC SL SR; 8 FL FR FC LFE BL BR SL SR. 0 for other counts.
std::uint32_t WavChannelMask(std::uint16_t channels);

// Writes the header of a 16-bit PCM WAV image of `dataLength` sample bytes to
// `header` (at least WavHeaderSize(channels) bytes): the canonical 44 bytes for 1
// or 2 channels; for more, format WAVE_FORMAT_EXTENSIBLE (PCM sub-format, 16 valid
// bits, WavChannelMask) so players place each channel right.
void WriteWavHeader(std::uint8_t* header, std::uint32_t dataLength, std::uint16_t channels, std::uint32_t rate);

// Vorbis orders 3 to 8 channels otherwise than WAV (3: L C R; 5: FL C FR RL RR;
// 6: FL C FR RL RR LFE; 7: FL C FR SL SR RC LFE; 8: FL C FR SL SR RL RR LFE). The
// WAV channel of each Vorbis channel: vorbis[k] = wav[VorbisChannelSource(c, k)];
// k itself for 1, 2, 4 or more than 8 channels.
unsigned VorbisChannelSource(unsigned channels, unsigned k);

// Reorders whole frames of interleaved 16-bit samples from Vorbis order to WAV
// order in place; a trailing partial frame is left as it is.
void VorbisToWavOrder(std::span<std::uint8_t> samples, unsigned channels);

// The refusal message for `read`, naming the file.
std::string WavRefusalText(const std::string& fileName, const WavRead& read);

}  // namespace qv
