#include "sound/sound_preview.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "package/byte_order.h"
#include "package/store.h"
#include "platform/utf8_path.h"

namespace qv {
namespace {

// The WAV sizes are 32-bit: the data of one file is at most this long.
constexpr std::uint64_t kMaxWavData = UINT32_MAX - 36;
// A Vorbis packet yields at most half of the largest block (8192) per channel, and
// every packet costs the file at least two bytes (one of data, one lacing value).
constexpr std::uint64_t kMaxSamplesPerFileByte = 4096 / 2;
constexpr int kReadChunk = 4096;

std::size_t ReadCallback(void* ptr, std::size_t size, std::size_t count, void* source) {
  return std::fread(ptr, size, count, static_cast<std::FILE*>(source));
}

int SeekCallback(void* source, ogg_int64_t offset, int whence) {
  return ::fseeko(static_cast<std::FILE*>(source), off_t(offset), whence);
}

int CloseCallback(void* source) { return std::fclose(static_cast<std::FILE*>(source)); }

long TellCallback(void* source) { return std::ftell(static_cast<std::FILE*>(source)); }

std::optional<std::uint64_t> FileSize(std::FILE* file) {
  if (::fseeko(file, 0, SEEK_END) != 0) return std::nullopt;
  const off_t end = ::ftello(file);
  if (end < 0 || ::fseeko(file, 0, SEEK_SET) != 0) return std::nullopt;
  return std::uint64_t(end);
}

// Clears the stream (closing its file through the close callback) on every way out.
class OpenStream {
 public:
  explicit OpenStream(const VorbisBinding& vorbis) : vorbis_(vorbis) {}
  ~OpenStream() {
    if (open_) vorbis_.clear(&file_);
  }
  OpenStream(const OpenStream&) = delete;
  OpenStream& operator=(const OpenStream&) = delete;

  bool Open(std::FILE* source) {
    const ov_callbacks callbacks{ReadCallback, SeekCallback, CloseCallback, TellCallback};
    open_ = vorbis_.openCallbacks(source, &file_, nullptr, 0, callbacks) >= 0;
    return open_;
  }
  OggVorbis_File* get() { return &file_; }

 private:
  const VorbisBinding& vorbis_;
  OggVorbis_File file_{};
  bool open_ = false;
};

void StoreTag(std::uint8_t* at, const char (&tag)[5]) { std::memcpy(at, tag, 4); }

void WriteWavHeader(std::uint8_t* h, std::uint32_t dataLength, std::uint16_t channels, std::uint32_t rate) {
  StoreTag(h, "RIFF");
  StoreLE32(h + 4, dataLength + 36);
  StoreTag(h + 8, "WAVE");
  StoreTag(h + 12, "fmt ");
  StoreLE32(h + 16, 16);
  StoreLE16(h + 20, 1);
  StoreLE16(h + 22, channels);
  StoreLE32(h + 24, rate);
  StoreLE32(h + 28, std::uint32_t(std::uint64_t(rate) * channels * 2));
  StoreLE16(h + 32, std::uint16_t(channels * 2));
  StoreLE16(h + 34, 16);
  StoreTag(h + 36, "data");
  StoreLE32(h + 40, dataLength);
}

}  // namespace

void BindVorbisLibrary(const Store& store, VorbisBinding& vorbis) {
  if (vorbis.bound()) return;
  const std::string candidates[] = {PathToUtf8(store.toolFolder / kVorbisLibraryName), kVorbisLibraryName};
  for (const std::string& name : candidates) {
    auto library = DynamicLibrary::Open(name);
    if (!library) continue;
    auto read = reinterpret_cast<decltype(&::ov_read)>(library->Symbol("ov_read"));
    auto openCallbacks = reinterpret_cast<decltype(&::ov_open_callbacks)>(library->Symbol("ov_open_callbacks"));
    auto info = reinterpret_cast<decltype(&::ov_info)>(library->Symbol("ov_info"));
    auto pcmTotal = reinterpret_cast<decltype(&::ov_pcm_total)>(library->Symbol("ov_pcm_total"));
    auto clear = reinterpret_cast<decltype(&::ov_clear)>(library->Symbol("ov_clear"));
    if (!read || !openCallbacks || !info || !pcmTotal || !clear) continue;
    vorbis.read = read;
    vorbis.openCallbacks = openCallbacks;
    vorbis.info = info;
    vorbis.pcmTotal = pcmTotal;
    vorbis.clear = clear;
    vorbis.loadedFrom = name;
    vorbis.library = std::move(library);
    return;
  }
}

std::optional<std::string> ToNarrowPath(const std::filesystem::path& path) {
  // UTF-8 on every system (on POSIX the path's own bytes).
  const std::string narrow = PathToUtf8(path);
  if (narrow.size() > kNarrowPathMax) return std::nullopt;
  return narrow;
}

std::uint64_t WavSampleReservation(std::int64_t pcmTotal, int channels, std::uint64_t fileSize) {
  if (pcmTotal <= 0 || channels <= 0) return 0;
  const std::uint64_t possible = fileSize > UINT64_MAX / kMaxSamplesPerFileByte
                                     ? UINT64_MAX
                                     : fileSize * kMaxSamplesPerFileByte;
  const std::uint64_t samples = std::min<std::uint64_t>(std::uint64_t(pcmTotal), possible);
  const std::uint64_t frameBytes = std::uint64_t(channels) * 2;
  if (samples > kMaxWavData / frameBytes) return kMaxWavData;
  return samples * frameBytes;
}

std::optional<std::vector<std::uint8_t>> DecodeOggToWav(const VorbisBinding& vorbis,
                                                          const std::string& narrowPath) {
  if (!vorbis.bound()) return std::nullopt;
#ifdef _WIN32
  std::FILE* source = ::_wfopen(PathFromUtf8(narrowPath).c_str(), L"rb");
#else
  std::FILE* source = std::fopen(narrowPath.c_str(), "rb");
#endif
  if (!source) return std::nullopt;
  const auto fileSize = FileSize(source);
  if (!fileSize) {
    std::fclose(source);
    return std::nullopt;
  }
  OpenStream stream(vorbis);
  if (!stream.Open(source)) {
    // A failed open leaves the file to the caller.
    std::fclose(source);
    return std::nullopt;
  }
  const vorbis_info* info = vorbis.info(stream.get(), -1);
  // The header fields are 16 and 32 bits wide; the decoder guarantees 1..255 channels.
  if (!info || info->channels <= 0 || info->channels > 255 || info->rate <= 0 || info->rate > INT32_MAX)
    return std::nullopt;
  const auto channels = std::uint16_t(info->channels);
  const auto rate = std::uint32_t(info->rate);

  std::vector<std::uint8_t> image;
  try {
    const std::uint64_t reserve =
        WavSampleReservation(vorbis.pcmTotal(stream.get(), -1), channels, *fileSize);
    try {
      image.reserve(kWavHeaderSize + std::size_t(reserve));
    } catch (const std::bad_alloc&) {
      // Decoding goes on and grows the buffer as it needs.
    }
    image.resize(kWavHeaderSize);
    char chunk[kReadChunk];
    int bitstream = 0;
    for (;;) {
      const long got = vorbis.read(stream.get(), chunk, kReadChunk, 0, 2, 1, &bitstream);
      if (got == 0) break;
      if (got < 0 || got > kReadChunk) return std::nullopt;
      if (image.size() - kWavHeaderSize + std::uint64_t(got) > kMaxWavData) return std::nullopt;
      image.insert(image.end(), chunk, chunk + got);
    }
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  WriteWavHeader(image.data(), std::uint32_t(image.size() - kWavHeaderSize), channels, rate);
  return image;
}

}  // namespace qv
