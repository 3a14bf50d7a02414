#include "sound/sound_preview.h"

#include "sound/wav_file.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "package/byte_order.h"
#include "package/store.h"
#include "platform/buffer.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace qv {
namespace {

// The WAV sizes are 32-bit: the data of one file is at most this long.
constexpr std::uint64_t kMaxWavData = UINT32_MAX - 36;
// A Vorbis packet yields at most half of the largest block (8192) per channel, and
// every packet costs the file at least two bytes (one of data, one lacing value).
constexpr std::uint64_t kMaxSamplesPerFileByte = 4096 / 2;
constexpr int kReadChunk = 4096;
// The decoder hands out at most one packet's samples per call; asking for more
// than it can give costs nothing.
constexpr std::size_t kMaxReadPiece = 1 << 16;
constexpr std::size_t kWavWriteBuffer = std::size_t(1) << 20;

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

bool DecodeOgg(const VorbisBinding& vorbis, const std::string& narrowPath, const OggStart& start,
               const OggSamples& samples, bool* chainChanges) {
  if (chainChanges) *chainChanges = false;
  if (!vorbis.bound()) return false;
#ifdef _WIN32
  std::FILE* source = ::_wfopen(PathFromUtf8(narrowPath).c_str(), L"rb");
#else
  std::FILE* source = std::fopen(narrowPath.c_str(), "rb");
#endif
  if (!source) return false;
  const auto fileSize = FileSize(source);
  if (!fileSize) {
    std::fclose(source);
    return false;
  }
  OpenStream stream(vorbis);
  if (!stream.Open(source)) {
    // A failed open leaves the file to the caller.
    std::fclose(source);
    return false;
  }
  const vorbis_info* info = vorbis.info(stream.get(), -1);
  // The header fields are 16 and 32 bits wide; the decoder guarantees 1..255 channels.
  if (!info || info->channels <= 0 || info->channels > 255 || info->rate <= 0 || info->rate > INT32_MAX)
    return false;
  const auto channels = std::uint16_t(info->channels);
  const auto rate = std::uint32_t(info->rate);
  if (!start(channels, rate, WavSampleReservation(vorbis.pcmTotal(stream.get(), -1), channels, *fileSize)))
    return false;
  std::uint64_t total = 0;
  int bitstream = 0;
  std::span<std::uint8_t> room = samples({});
  for (;;) {
    if (room.empty()) return false;
    const int ask = int(std::min<std::size_t>(room.size(), kMaxReadPiece));
    const long got = vorbis.read(stream.get(), reinterpret_cast<char*>(room.data()), ask, 0, 2, 1, &bitstream);
    if (got == 0) break;
    if (got < 0 || got > ask) return false;
    if (total + std::uint64_t(got) > kMaxWavData) return false;
    // A chain of streams makes one WAV only while channels and rate stay.
    const vorbis_info* link = vorbis.info(stream.get(), bitstream);
    if (!link || link->channels != info->channels || link->rate != info->rate) {
      if (chainChanges) *chainChanges = true;
      return false;
    }
    VorbisToWavOrder(room.first(std::size_t(got)), channels);
    total += std::uint64_t(got);
    room = samples(room.first(std::size_t(got)));
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> DecodeOggToWav(const VorbisBinding& vorbis,
                                                          const std::string& narrowPath, bool* chainChanges) {
  std::vector<std::uint8_t> image;
  std::size_t header = kWavHeaderSize;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::vector<std::uint8_t> piece(kReadChunk);
  try {
    const bool decoded = DecodeOgg(
        vorbis, narrowPath,
        [&](std::uint16_t c, std::uint32_t r, std::uint64_t reserve) {
          channels = c;
          rate = r;
          header = WavHeaderSize(c);
          try {
            image.reserve(header + std::size_t(reserve));
          } catch (const std::bad_alloc&) {
            // Decoding goes on and grows the buffer as it needs.
          }
          image.resize(header);
          return true;
        },
        [&](std::span<const std::uint8_t> got) -> std::span<std::uint8_t> {
          image.insert(image.end(), got.begin(), got.end());
          return piece;
        },
        chainChanges);
    if (!decoded) return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  WriteWavHeader(image.data(), std::uint32_t(image.size() - header), channels, rate);
  return image;
}

WavFileResult WriteOggAsWav(const VorbisBinding& vorbis, const std::string& narrowPath, FileSystem& files,
                            const std::filesystem::path& out) {
  WavFileResult result;
  auto temp = out;
  temp += ".part";
  // Samples gather in one buffer written out whenever it is full; the header goes
  // in front once the length is known. The file is made only once the stream has
  // opened, so a file that is no sound is refused as such whatever `out` is.
  int fd = -1;
  Buffer buffer;
  std::size_t filled = 0;
  std::uint64_t written = 0;  // file position of the buffer's start, once the header's size is known
  std::size_t header = kWavHeaderSize;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  bool writeFailed = false;
  bool chainChanges = false;
  auto flush = [&] {
    if (filled && !files.WriteAt(fd, buffer.data(), filled, written)) writeFailed = true;
    // The disk takes each piece while the next is decoded, not all of them at the
    // closing flush.
    if (!writeFailed && filled) files.StartWriteback(fd, written, filled);
    written += filled;
    filled = 0;
    return !writeFailed;
  };
  const bool decoded = DecodeOgg(
      vorbis, narrowPath,
      [&](std::uint16_t c, std::uint32_t r, std::uint64_t) {
        channels = c;
        rate = r;
        header = WavHeaderSize(c);
        written = header;
        buffer = Buffer::TryAllocate(kWavWriteBuffer);
        fd = buffer ? files.Create(temp) : -1;
        writeFailed = fd < 0;
        return !writeFailed;
      },
      [&](std::span<const std::uint8_t> got) -> std::span<std::uint8_t> {
        filled += got.size();  // decoded in place
        if (buffer.size() - filled < kReadChunk && !flush()) return {};
        return buffer.span().subspan(filled);
      },
      &chainChanges);
  bool ok = decoded && flush();
  if (ok) {
    std::uint8_t head[kWavExtensibleHeaderBytes];
    WriteWavHeader(head, std::uint32_t(written - header), channels, rate);
    ok = files.WriteAt(fd, head, header, 0) && files.Sync(fd);
    writeFailed = !ok;
  }
  if (fd >= 0) files.Close(fd);
  if (ok && !files.Rename(temp, out)) {
    ok = false;
    writeFailed = true;
  }
  if (!ok) {
    if (fd >= 0) files.Remove(temp);
    result.status = writeFailed    ? WavFileStatus::WriteFailed
                    : chainChanges ? WavFileStatus::ChainChanges
                                   : WavFileStatus::NotDecodable;
    return result;
  }
  result.status = WavFileStatus::Ok;
  result.size = written;
  return result;
}

}  // namespace qv
