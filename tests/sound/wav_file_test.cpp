// WAV reading (files written by sox, see tests/picture/fixtures/make_fixtures.sh,
// and byte-built damaged ones) and the in-process Vorbis encoder and decoder.
#include "sound/wav_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "package/byte_order.h"
#include "sound/vorbis_codec.h"
#include "temp_dir.h"
#include "vorbis_writer.h"

namespace qv {
namespace {

using test::Bytes;

Bytes Fixture(const char* name) { return test::ReadBytes(std::filesystem::path(QV_SOUND_FIXTURES) / name); }

// A WAV file of 16-bit PCM: `fmt` overrides the format chunk's bytes, `dataSize`
// the data chunk's stated length.
Bytes MakeWav(std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
              const Bytes& samples, std::int64_t dataSize = -1) {
  Bytes b(44);
  // The canonical 44 bytes whatever the channels (WriteWavHeader makes more than
  // two extensible).
  WriteWavHeader(b.data(), std::uint32_t(samples.size()), 1, rate);
  StoreLE16(b.data() + 22, channels);
  StoreLE32(b.data() + 28, rate * channels * bits / 8);
  StoreLE16(b.data() + 20, format);
  StoreLE16(b.data() + 32, std::uint16_t(channels * bits / 8));
  StoreLE16(b.data() + 34, bits);
  if (dataSize >= 0) StoreLE32(b.data() + 40, std::uint32_t(dataSize));
  b.insert(b.end(), samples.begin(), samples.end());
  return b;
}

TEST(WavFileTest, ReadsEverySampleFormatSoxWrites) {
  struct Case {
    const char* file;
    std::uint32_t channels;
    float tolerance;  // against the 16-bit file's first channel
  } cases[] = {
      {"s16_stereo.wav", 2, 0.0f},     {"u8_mono.wav", 1, 2.5f / 128},  {"s24_mono.wav", 1, 1.0f / 32768},
      {"f32_stereo.wav", 2, 1.0f / 32768}, {"s16_6ch.wav", 6, 0.0f},
  };
  const WavRead reference = ReadWav(Fixture("s16_stereo.wav"));
  ASSERT_TRUE(reference.ok);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const WavRead r = ReadWav(Fixture(c.file));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.sound.rate, 22050u);
    EXPECT_EQ(r.sound.channels, c.channels);
    ASSERT_EQ(r.sound.frames, reference.sound.frames);
    ASSERT_EQ(r.sound.samples.size(), r.sound.frames * c.channels);
    float peak = 0;
    for (std::uint64_t i = 0; i < r.sound.frames; ++i) {
      const float s = r.sound.samples[i * c.channels];
      peak = std::max(peak, std::fabs(s));
      // Dither aside, every format holds the same tone.
      ASSERT_NEAR(s, reference.sound.samples[i * 2], c.tolerance + 2.0f / 32768) << i;
    }
    EXPECT_GT(peak, 0.5f);
  }
}

TEST(WavFileTest, RefusesDamagedAndUnsupportedFiles) {
  const Bytes two = {0x00, 0x40, 0x00, 0xC0};  // 0.5 and -0.5
  Bytes fmtPast = MakeWav(1, 1, 22050, 16, two);
  StoreLE32(fmtPast.data() + 16, 1000);
  Bytes noData(fmtPast.begin(), fmtPast.begin() + 36);
  StoreLE32(noData.data() + 16, 16);
  Bytes extensibleAdpcm = MakeWav(0xFFFE, 1, 22050, 16, two);
  StoreLE32(extensibleAdpcm.data() + 16, 40);
  extensibleAdpcm.insert(extensibleAdpcm.begin() + 36, 24, 0);
  extensibleAdpcm[20 + 24] = 2;  // sub-format 2 at chunk offset 24
  struct Case {
    const char* name;
    Bytes file;
    bool damaged;
    const char* what;
  } cases[] = {
      {"not RIFF", Bytes(40, 0), true, ""},
      {"fmt past the end", fmtPast, true, ""},
      {"no data chunk", noData, true, ""},
      {"no whole frame", MakeWav(1, 2, 22050, 16, {1, 2}), true, ""},
      {"12-bit", MakeWav(1, 1, 22050, 12, two), false, "12位采样的wav声音"},
      {"nine channels", MakeWav(1, 9, 22050, 16, Bytes(18, 0)), false, "9声道的wav声音"},
      {"ADPCM", MakeWav(2, 1, 22050, 16, two), false, "格式2的wav声音"},
      {"extensible ADPCM", extensibleAdpcm, false, "格式2的wav声音"},
      {"rate 8 Hz", MakeWav(1, 1, 8, 16, two), false, "采样率8Hz的wav声音"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WavRead r = ReadWav(c.file);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.damaged, c.damaged);
    EXPECT_EQ(r.what, c.what);
  }
  EXPECT_EQ(WavRefusalText("a.wav", ReadWav(MakeWav(1, 9, 22050, 16, Bytes(18, 0)))),
            "a.wav\n是9声道的wav声音，仅支持8、16、24位或浮点采样、1至8声道的wav声音！\n ");
  EXPECT_EQ(WavRefusalText("b.wav", ReadWav(Bytes(40, 0))), "b.wav\n声音文件已损坏或不完整，无法读取！\n ");
}

TEST(WavFileTest, ADataChunkThatLiesIsReadToTheFileEnd) {
  const Bytes samples = {0x00, 0x40, 0x00, 0xC0, 0x01};  // two frames and a stray byte
  for (std::int64_t stated : {std::int64_t(0xFFFFFFFF), std::int64_t(1000), std::int64_t(5)}) {
    SCOPED_TRACE(stated);
    const WavRead r = ReadWav(MakeWav(1, 1, 22050, 16, samples, stated));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.sound.frames, 2u);
    EXPECT_FLOAT_EQ(r.sound.samples[0], 0.5f);
    EXPECT_FLOAT_EQ(r.sound.samples[1], -0.5f);
  }
}

TEST(VorbisCodecTest, EncodesKeepingRateAndChannelsAndDecodesBack) {
  for (const char* name : {"s16_stereo.wav", "u8_mono.wav", "s16_6ch.wav"}) {
    SCOPED_TRACE(name);
    const WavRead wav = ReadWav(Fixture(name));
    ASSERT_TRUE(wav.ok);
    const Buffer ogg = EncodeVorbis(wav.sound);
    ASSERT_TRUE(ogg);
    EXPECT_EQ(0, std::memcmp(ogg.data(), "OggS", 4));
    const Buffer again = EncodeVorbis(wav.sound);
    ASSERT_EQ(again.size(), ogg.size());
    EXPECT_EQ(0, std::memcmp(again.data(), ogg.data(), ogg.size()));  // the same bytes each time

    const Buffer back = DecodeVorbisToWav(ogg.span());
    ASSERT_TRUE(back);
    const WavRead decoded = ReadWav(back.span());
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.sound.rate, wav.sound.rate);
    EXPECT_EQ(decoded.sound.channels, wav.sound.channels);
    EXPECT_EQ(decoded.sound.frames, wav.sound.frames);
    // A lossy codec: the tone's energy survives.
    double in = 0, out = 0;
    for (std::size_t i = 0; i < wav.sound.samples.size(); ++i) {
      in += double(wav.sound.samples[i]) * wav.sound.samples[i];
      out += double(decoded.sound.samples[i]) * decoded.sound.samples[i];
    }
    EXPECT_NEAR(out / in, 1.0, 0.1);
  }
  const WavRead wav = ReadWav(Fixture("s16_stereo.wav"));
  EXPECT_LT(EncodeVorbis(wav.sound, 0.0f).size(), EncodeVorbis(wav.sound, 1.0f).size());
  EXPECT_FALSE(DecodeVorbisToWav(Fixture("s16_stereo.wav")));  // not Ogg
  PcmSound empty;
  EXPECT_FALSE(EncodeVorbis(empty));
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// RMS of each channel of interleaved 16-bit samples.
std::vector<double> ChannelRms(const std::uint8_t* pcm, std::size_t bytes, unsigned channels) {
  std::vector<double> sum(channels, 0.0);
  const std::size_t frames = bytes / (2 * channels);
  for (std::size_t i = 0; i < frames; ++i)
    for (unsigned k = 0; k < channels; ++k) {
      const double v = std::int16_t(LoadLE16(pcm + 2 * (i * channels + k))) / 32768.0;
      sum[k] += v * v;
    }
  for (double& v : sum) v = std::sqrt(v / double(frames ? frames : 1));
  return sum;
}

// Each WAV channel w a low tone of its own loudness, 0.08 · (w + 1): in the
// stream, Vorbis channel k must hold WAV channel VorbisChannelSource(c, k) (as
// libvorbisfile decodes it raw), and the WAV written back the WAV order again.
TEST(VorbisCodecTest, ChannelOrderIsMappedBothWays) {
  test::TempFolder temp;
  for (unsigned c : {3u, 5u, 6u, 7u, 8u}) {
    SCOPED_TRACE(c);
    PcmSound sound;
    sound.rate = 22050;
    sound.channels = c;
    sound.frames = 22050;
    for (std::uint64_t i = 0; i < sound.frames; ++i)
      for (unsigned w = 0; w < c; ++w)
        sound.samples.push_back(float(0.08 * (w + 1) * std::sin(2 * 3.14159265 * 60 * double(i) / 22050)));
    const Buffer ogg = EncodeVorbis(sound);
    ASSERT_TRUE(ogg);
    const auto path = temp.path() / "order.ogg";
    test::WriteBytes(path, Bytes(ogg.data(), ogg.data() + ogg.size()));
    const auto raw = test::DecodeReference(path);
    ASSERT_TRUE(raw.ok);
    const auto inStream = ChannelRms(raw.pcm.data(), raw.pcm.size(), c);
    for (unsigned k = 0; k < c; ++k)
      EXPECT_NEAR(inStream[k], 0.08 * (VorbisChannelSource(c, k) + 1) / std::sqrt(2.0), 0.02) << "Vorbis channel " << k;

    const Buffer wav = DecodeVorbisToWav(ogg.span());
    ASSERT_TRUE(wav);
    EXPECT_EQ(LoadLE16(wav.data() + 20), 0xFFFE);
    EXPECT_EQ(LoadLE32(wav.data() + 40), WavChannelMask(std::uint16_t(c)));
    const WavRead back = ReadWav(wav.span());
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.sound.channels, c);
    const auto out = ChannelRms(wav.data() + kWavExtensibleHeaderBytes, wav.size() - kWavExtensibleHeaderBytes, c);
    for (unsigned w = 0; w < c; ++w) EXPECT_NEAR(out[w], 0.08 * (w + 1) / std::sqrt(2.0), 0.02) << "WAV channel " << w;
  }
}

// Two streams one after the other: one WAV while channels and rate stay, refused
// (saying why) when they change.
TEST(VorbisCodecTest, ChainedStreamsGiveOneWavOnlyWhenTheyMatch) {
  // Over one page of audio: libvorbisfile 1.3.7 drops a first link whose audio is
  // a single page, whatever reads it.
  PcmSound first;
  first.rate = 8000;
  first.channels = 1;
  first.frames = 20000;
  for (int i = 0; i < 20000; ++i) first.samples.push_back(float(i % 50) / 100.0f);
  const Buffer a = EncodeVorbis(first);
  ASSERT_TRUE(a);
  auto chain = [&](const std::vector<std::uint8_t>& second) {
    Bytes all(a.data(), a.data() + a.size());
    all.insert(all.end(), second.begin(), second.end());
    return all;
  };
  bool changes = true;
  const Bytes same = chain(test::EncodeVorbis({1, 8000, 4000}));
  const Buffer one = DecodeVorbisToWav(same, &changes);
  ASSERT_TRUE(one);
  EXPECT_FALSE(changes);
  const WavRead read = ReadWav(one.span());
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.sound.frames, 24000u);
  for (const auto& second : {test::EncodeVorbis({2, 8000, 4000}), test::EncodeVorbis({1, 11025, 4000})}) {
    changes = false;
    EXPECT_FALSE(DecodeVorbisToWav(chain(second), &changes));
    EXPECT_TRUE(changes);
  }
}

}  // namespace
}  // namespace qv
