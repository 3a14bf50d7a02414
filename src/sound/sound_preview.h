// Decoding a sound for playback: libvorbisfile is loaded at run time (never linked),
// an OGG file is decoded whole into a WAV file image of 16-bit PCM.
//
// WAV image (little-endian, L sample bytes): "RIFF", L + 36, "WAVE", "fmt ", 16,
// 1 (PCM), channels c, rate r, r*c*2, c*2, 16, "data", L, then the samples,
// signed 16-bit, channels interleaved; more than 2 channels in WAV order under a
// WAVE_FORMAT_EXTENSIBLE header (WriteWavHeader).
#pragma once

#ifndef OV_EXCLUDE_STATIC_CALLBACKS
#define OV_EXCLUDE_STATIC_CALLBACKS
#endif
#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include "platform/library.h"
#include "sound/wav_file.h"

namespace qv {

class FileSystem;
struct Store;

#ifdef _WIN32
inline constexpr char kVorbisLibraryName[] = "libvorbisfile_64.dll";
#else
inline constexpr char kVorbisLibraryName[] = "libvorbisfile.so.3";
#endif
inline constexpr std::size_t kWavHeaderSize = 44;
// Longest narrow path handed to the decoder, in bytes without the terminating zero.
inline constexpr std::size_t kNarrowPathMax = 0x3FFFF;

// The bound decoder entry points. Either all five are set or none is.
struct VorbisBinding {
  std::unique_ptr<DynamicLibrary> library;
  std::string loadedFrom;  // the path or name the library was loaded by
  decltype(&::ov_open_callbacks) openCallbacks = nullptr;
  decltype(&::ov_info) info = nullptr;
  decltype(&::ov_pcm_total) pcmTotal = nullptr;
  decltype(&::ov_read) read = nullptr;
  decltype(&::ov_clear) clear = nullptr;

  bool bound() const { return library != nullptr; }
};

// Loads "libvorbisfile.so.3" from the tool folder, or else the system's, and binds
// ov_open_callbacks, ov_info, ov_pcm_total, ov_read and ov_clear. A library that
// cannot be loaded or lacks an entry point is passed over; when none serves the
// binding stays empty and nothing is shown (sounds then cannot be played). Does
// nothing when `vorbis` is already bound.
void BindVorbisLibrary(const Store& store, VorbisBinding& vorbis);

// The path as the decoder's file functions take it: on this platform the file
// system's own bytes (UTF-8). Nullopt when it is longer than kNarrowPathMax bytes.
// The caller owns the result.
std::optional<std::string> ToNarrowPath(const std::filesystem::path& path);

// Decodes the OGG file at `narrowPath` whole and returns a new WAV image of L +
// WavHeaderSize(channels) bytes (44, or 68 for more than 2 channels, whose samples
// are put in WAV order), owned by the caller. A chain of streams gives one WAV
// while every link keeps the first one's channels and rate. Nullopt, with nothing
// shown, when the binding is empty, the file cannot be opened, is not Ogg Vorbis,
// fails to decode part-way, a link changes channels or rate (*chainChanges set,
// when given), or its PCM does not fit a WAV file or memory.
std::optional<std::vector<std::uint8_t>> DecodeOggToWav(const VorbisBinding& vorbis,
                                                          const std::string& narrowPath,
                                                          bool* chainChanges = nullptr);

// Decodes the OGG file at `narrowPath` whole, handing out the samples as they come.
// `start(channels, rate, reserve)` is called once the stream is open (`reserve`:
// WavSampleReservation); then `samples` is called first with an empty span and
// after each piece with the bytes just decoded, and gives the room for the next
// piece (the decoder writes there; at least 4096 bytes). False, as DecodeOggToWav
// gives nullopt, when the file cannot be decoded, the samples pass 4 GiB, or a
// callback gives false or no room.
using OggStart = std::function<bool(std::uint16_t channels, std::uint32_t rate, std::uint64_t reserve)>;
using OggSamples = std::function<std::span<std::uint8_t>(std::span<const std::uint8_t> decoded)>;
bool DecodeOgg(const VorbisBinding& vorbis, const std::string& narrowPath, const OggStart& start,
               const OggSamples& samples, bool* chainChanges = nullptr);

// ChainChanges: a chained file whose links differ in channels or rate.
enum class WavFileStatus { Ok, NotDecodable, WriteFailed, ChainChanges };

struct WavFileResult {
  WavFileStatus status = WavFileStatus::NotDecodable;
  std::uint64_t size = 0;  // bytes of the WAV file written
};

// The same WAV as DecodeOggToWav, streamed into the file `out`: the samples go out
// in pieces of about 1 MiB as they are decoded, so memory stays the same for any
// length. The bytes go to `out` + ".part", are flushed, and that file is renamed
// over `out`; on any failure it is removed and `out` is as it was. NotDecodable
// where DecodeOggToWav gives nullopt; WriteFailed when the file cannot be created,
// written or renamed. Nothing is shown.
WavFileResult WriteOggAsWav(const VorbisBinding& vorbis, const std::string& narrowPath, FileSystem& files,
                            const std::filesystem::path& out);

// Sample bytes reserved before decoding: the stream's stated length (`pcmTotal`
// samples per channel) times c*2, but never more than a file of `fileSize` bytes can
// decode to, so a false stated length cannot drive the reservation. 0 when the
// stated length is not positive.
std::uint64_t WavSampleReservation(std::int64_t pcmTotal, int channels, std::uint64_t fileSize);

}  // namespace qv
