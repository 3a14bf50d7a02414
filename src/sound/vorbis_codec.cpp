/*
 * Converts sound between interleaved float PCM and Ogg Vorbis held in memory, and sorts out files
 * offered for import as sounds. Encoding feeds the libvorbis analysis chain in fixed-size slices
 * and collects the Ogg pages in a vector. Decoding and checking both let libvorbisfile read a byte
 * span through the memory callbacks, which share one MemorySource position. Header writing and
 * channel reordering come from wav_file. Refusal texts are built from translated patterns whose
 * first "%s" takes the file name, and every result leaves as a Buffer copy that is empty on
 * failure.
 */
#include "sound/vorbis_codec.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "package/store.h"
#include "text/translate.h"

namespace qv {

namespace {

constexpr long kFramesPerCall = 4096;
constexpr int kSerialNumber = 0x51564F47;

// An Ogg page is its header bytes followed by its body bytes; appending both keeps the vector in
// the stream's on-disk layout.
void AppendPage(std::vector<std::uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

// The encoder's state, released in every case.
struct Encoder {
  vorbis_info info;
  vorbis_comment comment;
  vorbis_dsp_state dsp;
  vorbis_block block;
  ogg_stream_state stream;
  // Set only after vorbis_analysis_init has succeeded, because the dsp, block and stream states
  // are initialised only from then on and must not be cleared before.
  bool analysing = false;
  Encoder() {
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
  }
  // Clears in the reverse order of setup: stream, block and dsp first, then comment and info,
  // which the constructor always initialised.
  ~Encoder() {
    if (analysing) {
      ogg_stream_clear(&stream);
      vorbis_block_clear(&block);
      vorbis_dsp_clear(&dsp);
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
  }
};

// The read position of libvorbisfile inside the caller's bytes; `at` stays within 0 …
// bytes.size(), because SeekMemory refuses other targets and ReadMemory advances only over bytes
// that exist.
struct MemorySource {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

// Works like fread: copies only whole items of `size` bytes and returns how many it copied. With
// size 4 and 10 bytes left, 2 items (8 bytes) are copied and `at` moves by 8. A zero size reads
// nothing.
std::size_t ReadMemory(void* out, std::size_t size, std::size_t count, void* source) {
  auto* s = static_cast<MemorySource*>(source);
  if (size == 0) return 0;
  const std::size_t n = std::min(count, (s->bytes.size() - s->at) / size);
  std::memcpy(out, s->bytes.data() + s->at, n * size);
  s->at += n * size;
  return n;
}

// Works like fseek over the span: `whence` picks the start, the current position or the end as the
// base. A target before the start or past the end returns -1 and leaves the position unchanged.
// Seeking exactly to the end is allowed.
int SeekMemory(void* source, ogg_int64_t offset, int whence) {
  auto* s = static_cast<MemorySource*>(source);
  const ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(s->at)
                                                                       : ogg_int64_t(s->bytes.size());
  const ogg_int64_t to = base + offset;
  if (to < 0 || to > ogg_int64_t(s->bytes.size())) return -1;
  s->at = std::size_t(to);
  return 0;
}

long TellMemory(void* source) { return long(static_cast<MemorySource*>(source)->at); }

}  // namespace

// Zero channels, or fewer samples than frames × channels, are refused before any library call, so
// the slicing loop never reads past `samples`.
Buffer EncodeVorbis(const PcmSound& sound, float quality) {
  if (sound.channels == 0 || sound.samples.size() < sound.frames * sound.channels) return {};
  quality = std::clamp(quality, kMinVorbisQuality, kMaxVorbisQuality);
  Encoder e;
  // An init failure here returns with `analysing` still false, so the destructor clears only info
  // and comment.
  if (vorbis_encode_init_vbr(&e.info, long(sound.channels), long(sound.rate), quality) != 0) return {};
  vorbis_comment_add_tag(&e.comment, "ENCODER", "Quorvel");
  if (vorbis_analysis_init(&e.dsp, &e.info) != 0) return {};
  vorbis_block_init(&e.dsp, &e.block);
  // A fixed serial number makes identical input give identical bytes.
  ogg_stream_init(&e.stream, kSerialNumber);
  e.analysing = true;

  std::vector<std::uint8_t> out;
  try {
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&e.dsp, &e.comment, &header, &comments, &codebooks);
    ogg_stream_packetin(&e.stream, &header);
    ogg_stream_packetin(&e.stream, &comments);
    ogg_stream_packetin(&e.stream, &codebooks);
    ogg_page page;
    // The headers on pages of their own, as players expect.
    while (ogg_stream_flush(&e.stream, &page)) AppendPage(out, page);
    // Moves everything the analysis can already produce into `out`. Each finished block is
    // analysed and handed to the bitrate manager, and every packet it releases enters the Ogg
    // stream. ogg_stream_pageout returns only full pages, so a partial page waits for more packets
    // or for the final flush.
    auto drain = [&] {
      ogg_packet packet;
      while (vorbis_analysis_blockout(&e.dsp, &e.block) == 1) {
        vorbis_analysis(&e.block, nullptr);
        vorbis_bitrate_addblock(&e.block);
        while (vorbis_bitrate_flushpacket(&e.dsp, &packet)) {
          ogg_stream_packetin(&e.stream, &packet);
          while (ogg_stream_pageout(&e.stream, &page)) AppendPage(out, page);
        }
      }
    };
    const std::uint32_t c = sound.channels;
    // Slices of at most kFramesPerCall frames, each drained at once: 10000 frames go in as 4096,
    // 4096 and 1808.
    for (std::uint64_t done = 0; done < sound.frames;) {
      const long count = long(std::min<std::uint64_t>(kFramesPerCall, sound.frames - done));
      // The library hands out one float array per channel, which the loop fills by deinterleaving.
      // Vorbis channel k takes WAV sample VorbisChannelSource(c, k), so 3 channels stored as L C R
      // read WAV indices 0, 2, 1.
      float** buffer = vorbis_analysis_buffer(&e.dsp, int(count));
      const float* in = sound.samples.data() + done * c;
      for (long i = 0; i < count; ++i)
        for (std::uint32_t k = 0; k < c; ++k) buffer[k][i] = in[std::size_t(i) * c + VorbisChannelSource(c, k)];
      vorbis_analysis_wrote(&e.dsp, int(count));
      drain();
      done += std::uint64_t(count);
    }
    // Writing zero frames marks the end of input. The drain after it releases the last partial
    // block and the end-of-stream packet, and the flush writes the final short page.
    vorbis_analysis_wrote(&e.dsp, 0);
    drain();
    while (ogg_stream_flush(&e.stream, &page)) AppendPage(out, page);
  } catch (const std::bad_alloc&) {
    // A vector that cannot grow ends encoding with an empty result, while the Encoder still
    // releases the library state.
    return {};
  }
  // When the allocation tests false, nothing is copied and that buffer is returned as it is.
  Buffer result = Buffer::TryAllocate(out.size());
  if (result) std::memcpy(result.data(), out.data(), out.size());
  return result;
}

// Space for the WAV header is reserved first as zero bytes and filled only at the end, when the
// data length is known.
Buffer DecodeVorbisToWav(std::span<const std::uint8_t> ogg, bool* chainChanges) {
  if (chainChanges) *chainChanges = false;
  MemorySource source{ogg, 0};
  // With no close callback, ov_clear leaves the caller's bytes alone.
  const ov_callbacks callbacks = {ReadMemory, SeekMemory, nullptr, TellMemory};
  OggVorbis_File file;
  if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) != 0) return {};
  bool ok = true;
  // Channels and rate come from the link libvorbisfile starts on, and each later chunk is compared
  // with them. A channel count outside 1 … 255 stops before any read.
  const vorbis_info* info = ov_info(&file, -1);
  if (!info || info->channels < 1 || info->channels > 255) ok = false;
  const int channels = info ? info->channels : 0;
  const long rate = info ? info->rate : 0;
  const std::size_t header = WavHeaderSize(std::uint16_t(channels));
  std::vector<std::uint8_t> wav(header);
  try {
    char chunk[16384];
    int section = 0;
    while (ok) {
      // Requests little-endian (0), 16-bit (2), signed (1) samples, the layout of WAV PCM, at most
      // 16384 bytes per read. `section` receives the link the bytes came from. A result of 0 is
      // the end and a negative result is an error.
      const long n = ov_read(&file, chunk, sizeof chunk, 0, 2, 1, &section);
      if (n == 0) break;
      // `wav` already holds the header, so this keeps the whole image within 0xFFFFFFFF bytes. The
      // 32-bit lengths WriteWavHeader stores therefore cannot wrap.
      if (n < 0 || wav.size() + std::size_t(n) > 0xFFFFFFFFu - header) {
        ok = false;
        break;
      }
      // A chain of streams makes one WAV only while channels and rate stay.
      const vorbis_info* link = ov_info(&file, section);
      if (!link || link->channels != channels || link->rate != rate) {
        if (chainChanges) *chainChanges = true;
        ok = false;
        break;
      }
      // Each chunk is put in WAV channel order in place before it is appended.
      VorbisToWavOrder({reinterpret_cast<std::uint8_t*>(chunk), std::size_t(n)}, unsigned(channels));
      wav.insert(wav.end(), chunk, chunk + n);
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  // Runs on every path after a successful open, failures included, before the result is decided.
  ov_clear(&file);
  if (!ok) return {};
  // The data length is the vector size minus the header, and channels and rate are the first
  // link's, which every link matched.
  WriteWavHeader(wav.data(), std::uint32_t(wav.size() - header), std::uint16_t(channels), std::uint32_t(rate));
  Buffer result = Buffer::TryAllocate(wav.size());
  if (result) std::memcpy(result.data(), wav.data(), wav.size());
  return result;
}

namespace {

// The size checks come first, so an offset past the end or too few remaining bytes gives false
// without reading.
bool StartsWith(std::span<const std::uint8_t> bytes, std::size_t at, const char* magic, std::size_t n) {
  return bytes.size() >= at && bytes.size() - at >= n && std::memcmp(bytes.data() + at, magic, n) == 0;
}

// What a file that is not an Ogg stream is, by its first bytes.
std::string KindOfOtherFile(std::span<const std::uint8_t> bytes) {
  // The returned strings are translation keys that OggRefusalText passes through Tr. A WAV match
  // needs both "RIFF" at 0 and "WAVE" at 8.
  if (bytes.empty()) return "空文件";
  if (StartsWith(bytes, 0, "RIFF", 4) && StartsWith(bytes, 8, "WAVE", 4)) return "WAV";
  if (StartsWith(bytes, 0, "\x89PNG", 4)) return "PNG 图片";
  if (StartsWith(bytes, 0, "BM", 2)) return "BMP 图片";
  if (StartsWith(bytes, 0, "DDS ", 4)) return "DDS 纹理";
  if (StartsWith(bytes, 0, "\xFF\xD8\xFF", 3)) return "JPEG 图片";
  if (StartsWith(bytes, 0, "fLaC", 4)) return "FLAC";
  // An untagged MP3 is recognised by a frame sync: a first byte of 0xFF and the top three bits of
  // the second byte set.
  if (StartsWith(bytes, 0, "ID3", 3) || (bytes.size() >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0))
    return "MP3";
  if (StartsWith(bytes, 0, "AUDX", 4)) return "已封装的游戏声音";
  if (StartsWith(bytes, 0, "_L1G", 4)) return "G1L 文件";
  // Text: no control bytes but tab, line ends and form feed in the first bytes.
  const std::size_t look = std::min<std::size_t>(bytes.size(), 512);
  bool text = true;
  for (std::size_t i = 0; i < look && text; ++i)
    text = bytes[i] >= 0x20 || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == '\f';
  return text ? "文本文件" : "未知格式的文件";
}

// The codec of the Ogg stream whose first page is at the start of `bytes`, by the
// first packet's magic; empty for Vorbis or when the page is cut short.
std::string CodecOfFirstPage(std::span<const std::uint8_t> bytes) {
  // An Ogg page header is 27 bytes with the segment count in its last byte, followed by one lacing
  // byte per segment. The first packet therefore starts at 27 + segments, for example at 28 for
  // one segment.
  if (bytes.size() < 27) return {};
  const std::size_t segments = bytes[26];
  const std::size_t body = 27 + segments;
  if (bytes.size() < body) return {};
  if (StartsWith(bytes, body, "\x01vorbis", 7)) return {};
  if (StartsWith(bytes, body, "OpusHead", 8)) return "Opus";
  if (StartsWith(bytes, body, "\x7f" "FLAC", 5)) return "FLAC";
  if (StartsWith(bytes, body, "Speex   ", 8)) return "Speex";
  if (StartsWith(bytes, body, "\x80theora", 7)) return "Theora 视频";
  return "未知编码的 Ogg 流";
}

}  // namespace

// Each stage stops at its first answer. Without the "OggS" capture pattern the file kind is named.
// A first packet of another codec names that codec. Otherwise libvorbisfile opens the stream and
// decodes a little.
OggCheck CheckOggVorbis(std::span<const std::uint8_t> bytes) {
  OggCheck check;
  if (!StartsWith(bytes, 0, "OggS", 4)) {
    check.what = KindOfOtherFile(bytes);
    return check;
  }
  check.what = CodecOfFirstPage(bytes);
  if (!check.what.empty()) return check;
  // The headers, and the first audio: a stream whose setup header or first
  // packets do not decode would play as nothing.
  MemorySource source{bytes, 0};
  const ov_callbacks callbacks = {ReadMemory, SeekMemory, nullptr, TellMemory};
  OggVorbis_File file;
  // Set before opening, so a stream that fails to open is reported as damaged Vorbis, not as
  // another kind.
  check.damaged = true;
  if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) != 0) return check;
  const vorbis_info* info = ov_info(&file, -1);
  bool ok = info && info->channels >= 1 && info->rate > 0;
  char chunk[16384];
  int section = 0;
  // A few pieces are enough to run the setup header's codebooks and modes.
  for (int piece = 0; ok && piece < 8; ++piece) {
    const long n = ov_read(&file, chunk, sizeof chunk, 0, 2, 1, &section);
    if (n == 0) break;
    // OV_HOLE, a gap in the page sequence, is not counted as damage, but any other negative result
    // is. Reaching the end within the 8 reads is fine.
    if (n < 0 && n != OV_HOLE) ok = false;
  }
  ov_clear(&file);
  // `ok` and `damaged` end opposite, and `what` stays empty for a Vorbis stream.
  check.ok = ok;
  check.damaged = !ok;
  return check;
}

// Every "%s" of the translated pattern is replaced in order, the first by the file name and each
// later one by the translated `what`. Text after the last "%s" is appended unchanged.
std::string OggRefusalText(const std::string& fileName, const OggCheck& check) {
  const std::string pattern = Tr(check.damaged ? kVorbisDamagedText : kNotVorbisText);
  std::string text;
  std::size_t at = 0;
  bool first = true;
  // Each "%s" in order: the file's name, then what it is.
  for (std::size_t p; (p = pattern.find("%s", at)) != std::string::npos; at = p + 2) {
    text += pattern.substr(at, p - at);
    text += first ? fileName : Tr(check.what);
    first = false;
  }
  return text + pattern.substr(at);
}

// The extension is compared in lower case, so ".WAV" counts too. A default WavRead has `damaged`
// set, so a .wav name always gives the damaged-WAV text here. An Ogg Vorbis stream that decodes
// gives an empty string.
std::string SoundFileRefusal(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".wav") return WavRefusalText(path.filename().string(), WavRead{});
  const OggCheck check = CheckOggVorbis(bytes);
  return check.ok ? std::string() : OggRefusalText(path.filename().string(), check);
}

bool IsWavFile(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WAVE", 4) == 0;
}

Buffer EncodeWavFile(Store& store, const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                     float quality) {
  const WavRead wav = ReadWav(bytes);
  if (!wav.ok) {
    store.ui().Tell(WavRefusalText(path.filename().string(), wav));
    return {};
  }
  Buffer ogg = EncodeVorbis(wav.sound, quality);
  // Adding 2 to the translated pattern skips its leading "%s". A translation must therefore also
  // begin with "%s" for the name to land in front.
  if (!ogg) {
    // The text starts with the name's "%s".
    store.ui().Tell(path.filename().string() + (Tr(kWavEncodeFailedText) + 2));
  }
  return ogg;
}

}  // namespace qv
