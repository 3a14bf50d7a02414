// Which files a sound import takes: only Ogg Vorbis streams that decode, and WAV
// files; everything else is refused saying what it is.
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstring>
#include <string>

#include "sound/vorbis_codec.h"
#include "sound/wav_file.h"
#include "vorbis_writer.h"

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One Ogg page (beginning of stream) holding `packet`, as another codec's
// encoder would start its stream.
Bytes OggPage(const std::string& packet) {
  ogg_stream_state stream;
  ogg_stream_init(&stream, 7);
  ogg_packet p{};
  p.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(packet.data()));
  p.bytes = long(packet.size());
  p.b_o_s = 1;
  ogg_stream_packetin(&stream, &p);
  ogg_page page;
  Bytes out;
  while (ogg_stream_flush(&stream, &page)) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
  }
  ogg_stream_clear(&stream);
  return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(SoundCheck, OnlyOggVorbisThatDecodesPasses) {
  const Bytes vorbis = test::EncodeVorbis({2, 44100, 44100});
  Bytes cut = vorbis;
  cut.resize(200);  // inside the headers
  Bytes broken = vorbis;
  // The setup header's codebooks (the third packet, on the second page) damaged.
  for (std::size_t i = 0x400; i < 0x480 && i < broken.size(); ++i) broken[i] ^= 0x5A;
  const struct {
    const char* name;
    Bytes bytes;
    std::string refusal;  // empty: taken
  } cases[] = {
      {"a.ogg", vorbis, ""},
      {"opus.ogg", OggPage(std::string("OpusHead\x01\x02\x38\x01\x80\xBB\x00\x00\x00\x00\x00", 19)),
       "opus.ogg\n不是 Ogg Vorbis 声音（Opus）！\n "},
      {"flac.ogg", OggPage(std::string("\x7f" "FLAC\x01\x00\x00\x01" "fLaC", 13)),
       "flac.ogg\n不是 Ogg Vorbis 声音（FLAC）！\n "},
      {"speex.ogg", OggPage("Speex   1.2"), "speex.ogg\n不是 Ogg Vorbis 声音（Speex）！\n "},
      {"other.ogg", OggPage("whatever"), "other.ogg\n不是 Ogg Vorbis 声音（未知编码的 Ogg 流）！\n "},
      {"png.ogg", Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0}, "png.ogg\n不是 Ogg Vorbis 声音（PNG 图片）！\n "},
      {"empty.ogg", Bytes{}, "empty.ogg\n不是 Ogg Vorbis 声音（空文件）！\n "},
      {"notes.ogg", Text("hello, this is text\n"), "notes.ogg\n不是 Ogg Vorbis 声音（文本文件）！\n "},
      {"mp3.ogg", Text("ID3\x03"), "mp3.ogg\n不是 Ogg Vorbis 声音（MP3）！\n "},
      {"cut.ogg", cut, "cut.ogg\nOgg Vorbis 声音已损坏或不完整，无法解码！\n "},
      {"broken.ogg", broken, "broken.ogg\nOgg Vorbis 声音已损坏或不完整，无法解码！\n "},
      // Files named .wav that are no WAV: a damaged WAV, whatever the bytes.
      {"empty.wav", Bytes{}, "empty.wav\n声音文件已损坏或不完整，无法读取！\n "},
      {"eight.WAV", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}, "eight.WAV\n声音文件已损坏或不完整，无法读取！\n "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SoundFileRefusal(c.name, c.bytes), c.refusal);
  }
}

}  // namespace
}  // namespace qv
