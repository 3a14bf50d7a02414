/*
 * Tests the decode of Ogg Vorbis files to WAV through the vorbisfile library bound at run time.
 * DecodeOggToWav builds the whole WAV image in memory. WriteOggAsWav streams the same bytes to a
 * file through a FileSystem. Both are compared with test::DecodeReference, which decodes through
 * libvorbisfile linked directly. The SoundPreview fixture binds the library through
 * BindVorbisLibrary with a Store rooted at a temporary folder. Other tests cover the bound on
 * narrow paths, the sample reservation taken from a stream's stated length, and which library file
 * the binding picks.
 */
#include "sound/sound_preview.h"

#include <gtest/gtest.h>

#include <functional>

#include "package/byte_order.h"
#include "package/store.h"
#include "platform/utf8_path.h"
#include "recording_ui.h"
#include "sound/vorbis_codec.h"
#include "vorbis_writer.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The canonical header, written out field by field.
Bytes ExpectedHeader(std::uint32_t dataLength, std::uint16_t channels, std::uint32_t rate) {
  // The RIFF size counts everything after its own 8 bytes, so it is 36 header bytes plus the data.
  // Byte rate and block align assume 16-bit samples, e.g. stereo 44100 gives 176400 and 4.
  Bytes h(44);
  std::memcpy(h.data(), "RIFF", 4);
  StoreLE32(h.data() + 4, dataLength + 36);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  StoreLE32(h.data() + 16, 16);
  StoreLE16(h.data() + 20, 1);
  StoreLE16(h.data() + 22, channels);
  StoreLE32(h.data() + 24, rate);
  StoreLE32(h.data() + 28, rate * channels * 2);
  StoreLE16(h.data() + 32, std::uint16_t(channels * 2));
  StoreLE16(h.data() + 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  StoreLE32(h.data() + 40, dataLength);
  return h;
}

class SoundPreview : public ::testing::Test {
 protected:
  void SetUp() override {
    BindVorbisLibrary(store, vorbis);
    // Every SoundPreview test needs a bound library, and a failed ASSERT in SetUp stops the test
    // body from running.
    ASSERT_TRUE(vorbis.bound());
  }

  // Writes the stream, decodes it both ways and checks the image against the
  // reference, and the streamed WAV file against the image.
  void ExpectDecodesLikeTheReference(const Bytes& ogg, const fs::path& path) {
    test::WriteBytes(path, ogg);
    const auto reference = test::DecodeReference(path);
    const auto image = DecodeOggToWav(vorbis, path.string());
    ASSERT_EQ(image.has_value(), reference.ok);
    const fs::path wav = temp.path() / "streamed.wav";
    // Removed first, so the existence checks below see only what this call wrote.
    fs::remove(wav);
    const WavFileResult streamed = WriteOggAsWav(vorbis, path.string(), DefaultFileSystem(), wav);
    // No ".part" file may remain, whether the streamed write succeeded or not.
    EXPECT_FALSE(fs::exists(temp.path() / "streamed.wav.part"));
    if (!reference.ok) {
      // A stream the reference cannot decode must be refused as NotDecodable and must leave no
      // output file.
      EXPECT_EQ(streamed.status, WavFileStatus::NotDecodable);
      EXPECT_FALSE(fs::exists(wav));
      return;
    }
    ASSERT_EQ(streamed.status, WavFileStatus::Ok);
    // The streamed file and the in-memory image must be the same size and the same bytes.
    EXPECT_EQ(streamed.size, image->size());
    EXPECT_TRUE(test::ReadBytes(wav) == *image);
    // The reference decodes in Vorbis order, which is WAV order for 1, 2 and 4
    // channels; more than 2 get the extensible header (WavChannelOrderBothWays).
    const std::size_t header = WavHeaderSize(std::uint16_t(reference.channels));
    ASSERT_GE(image->size(), header);
    // Only the canonical 44-byte header is compared field by field. Its size for more than two
    // channels comes from WavHeaderSize instead.
    if (header == 44) {
      EXPECT_EQ(Bytes(image->begin(), image->begin() + 44),
                ExpectedHeader(std::uint32_t(reference.pcm.size()), std::uint16_t(reference.channels),
                               std::uint32_t(reference.rate)));
    }
    // For 3 and 5 or more channels the reference's Vorbis order differs from WAV order, so the
    // samples are not compared here.
    if (reference.channels <= 2 || reference.channels == 4) {
      EXPECT_TRUE(std::equal(image->begin() + header, image->end(), reference.pcm.begin(), reference.pcm.end()));
    }
  }

  test::TempFolder temp;
  test::RecordingUi ui;
  Store store{ui, DefaultFileSystem(), temp.path()};
  VorbisBinding vorbis;
};

TEST_F(SoundPreview, DecodesStreamsToTheWavImage) {
  struct Case {
    const char* what;
    test::VorbisStreamSpec spec;
    std::uint32_t byteRate;
    std::uint16_t blockAlign;
  } cases[] = {
      {"mono 22050", {1, 22050, 22050}, 44100, 2},
      {"stereo 44100", {2, 44100, 66150}, 176400, 4},
      {"four channels 48000", {4, 48000, 4800}, 384000, 8},
      {"stereo 44100, longer than a write", {2, 44100, 8 * 44100}, 176400, 4},
  };
  // Byte rate is rate × channels × 2: 22050×2=44100, 44100×4=176400 and 48000×8=384000. Block
  // align is channels × 2.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = temp.path() / "s.ogg";
    test::WriteBytes(path, test::EncodeVorbis(c.spec));
    const auto image = DecodeOggToWav(vorbis, path.string());
    ASSERT_TRUE(image);
    EXPECT_EQ(LoadLE16(image->data() + 22), c.spec.channels);
    EXPECT_EQ(LoadLE32(image->data() + 24), std::uint32_t(c.spec.rate));
    EXPECT_EQ(LoadLE32(image->data() + 28), c.byteRate);
    EXPECT_EQ(LoadLE16(image->data() + 32), c.blockAlign);
    // Header plus frames times block align, e.g. mono 22050: 44 + 22050×2 = 44144 bytes. Four
    // channels take the larger header.
    EXPECT_EQ(image->size(), WavHeaderSize(std::uint16_t(c.spec.channels)) + std::size_t(c.spec.frames) * c.blockAlign);
    ExpectDecodesLikeTheReference(test::EncodeVorbis(c.spec), path);
  }
}

TEST_F(SoundPreview, StreamOfZeroSamplesGivesAHeaderOnly) {
  const fs::path path = temp.path() / "silence.ogg";
  test::WriteBytes(path, test::EncodeVorbis({2, 44100, 0}));
  const auto image = DecodeOggToWav(vorbis, path.string());
  // Zero frames give the bare header, with data length 0 and RIFF size 36.
  ASSERT_TRUE(image);
  EXPECT_EQ(*image, ExpectedHeader(0, 2, 44100));
}

TEST_F(SoundPreview, PathWithChineseCharacters) {
  const fs::path folder = temp.path() / PathFromUtf8("声音 预览");
  fs::create_directories(folder);
  const fs::path path = folder / PathFromUtf8("背景音乐.ogg");
  // ToNarrowPath fails past the bound. Elsewhere than Windows the narrow form is the native UTF-8
  // path, unchanged.
  const auto narrow = ToNarrowPath(path);
  ASSERT_TRUE(narrow);
#ifndef _WIN32
  EXPECT_EQ(*narrow, path.native());
#endif
  test::WriteBytes(path, test::EncodeVorbis({1, 22050, 2000}));
  ExpectDecodesLikeTheReference(test::ReadBytes(path), path);
}

TEST_F(SoundPreview, NarrowPathKeepsItsBound) {
  // A path of exactly kNarrowPathMax bytes is accepted, and one more byte is refused.
  const std::string longest(kNarrowPathMax, 'a');
  EXPECT_EQ(ToNarrowPath(longest), longest);
  EXPECT_FALSE(ToNarrowPath(longest + "a"));
  // The bound counts bytes, not characters: 0x15555 three-byte characters is 0x3FFFF bytes.
  std::string wide;
  // Integer division keeps the UTF-8 length of these characters within the bound, and one more
  // character pushes it past.
  for (std::size_t i = 0; i < kNarrowPathMax / 3; ++i) wide += "音";
  EXPECT_TRUE(ToNarrowPath(PathFromUtf8(wide)));
  EXPECT_FALSE(ToNarrowPath(PathFromUtf8(wide + "音")));
}

TEST_F(SoundPreview, FilesThatAreNotOggVorbisGiveNoImage) {
  const Bytes stream = test::EncodeVorbis({2, 44100, 4410});
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"text", Bytes(4000, 'x')},
      {"Ogg page magic only", {'O', 'g', 'g', 'S', 0, 2}},
      {"first page only", Bytes(stream.begin(), stream.begin() + 58)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = temp.path() / "bad.ogg";
    test::WriteBytes(path, c.bytes);
    EXPECT_FALSE(DecodeOggToWav(vorbis, path.string()));
  }
  // A missing file, a folder and an unbound VorbisBinding each give no image rather than an error.
  EXPECT_FALSE(DecodeOggToWav(vorbis, (temp.path() / "missing.ogg").string()));
  EXPECT_FALSE(DecodeOggToWav(vorbis, temp.path().string()));
  EXPECT_FALSE(DecodeOggToWav(VorbisBinding(), (temp.path() / "bad.ogg").string()));
}

// A chain whose second stream has other channels: no WAV, and the reason.
TEST_F(SoundPreview, AChainThatChangesChannelsIsRefusedSayingSo) {
  // A mono 8000 Hz first link followed by a stereo one, so the channel count changes between
  // links.
  PcmSound first;
  first.rate = 8000;
  first.channels = 1;
  first.frames = 20000;
  for (int i = 0; i < 20000; ++i) first.samples.push_back(float(i % 50) / 100.0f);
  const Buffer a = EncodeVorbis(first);
  ASSERT_TRUE(a);
  Bytes chain(a.data(), a.data() + a.size());
  const Bytes second = test::EncodeVorbis({2, 8000, 4000});
  chain.insert(chain.end(), second.begin(), second.end());
  const fs::path path = temp.path() / "chain.ogg";
  test::WriteBytes(path, chain);
  // Set through the out-pointer, so the caller can tell a channel change from plain damage.
  bool changes = false;
  EXPECT_FALSE(DecodeOggToWav(vorbis, path.string(), &changes));
  EXPECT_TRUE(changes);
  const fs::path wav = temp.path() / "chain.wav";
  EXPECT_EQ(WriteOggAsWav(vorbis, path.string(), DefaultFileSystem(), wav).status, WavFileStatus::ChainChanges);
  EXPECT_FALSE(fs::exists(wav));
}

TEST_F(SoundPreview, AStreamedFileThatCannotBeWrittenLeavesNothing) {
  const fs::path sound = temp.path() / "s.ogg", text = temp.path() / "t.ogg";
  test::WriteBytes(sound, test::EncodeVorbis({2, 44100, 44100}));
  test::WriteBytes(text, Bytes(4000, 'x'));
  // The parent folder does not exist, so the output cannot be opened and the call reports
  // WriteFailed.
  const fs::path nowhere = temp.path() / "missing" / "out.wav";
  EXPECT_EQ(WriteOggAsWav(vorbis, sound.string(), DefaultFileSystem(), nowhere).status, WavFileStatus::WriteFailed);
  // A file that is no sound is refused as such, before the output is tried.
  EXPECT_EQ(WriteOggAsWav(vorbis, text.string(), DefaultFileSystem(), nowhere).status, WavFileStatus::NotDecodable);

  // The earlier file stays whole when the new one cannot be written to the end.
  struct FullDisk : FileSystem {
    bool WriteAt(int fd, const void* data, std::size_t length, std::uint64_t offset) override {
      // Fails any write whose end reaches 100000 bytes. One second of stereo needs 44 + 44100×4 =
      // 176444 bytes, so the write fails partway.
      return offset + length < 100000 && FileSystem::WriteAt(fd, data, length, offset);
    }
  } full;
  const fs::path out = temp.path() / "kept.wav";
  test::WriteBytes(out, Bytes(10, 'k'));
  EXPECT_EQ(WriteOggAsWav(vorbis, sound.string(), full, out).status, WavFileStatus::WriteFailed);
  // The ten bytes already in kept.wav survive a write that fails partway.
  EXPECT_EQ(test::ReadBytes(out), Bytes(10, 'k'));
  EXPECT_FALSE(fs::exists(temp.path() / "kept.wav.part"));
}

TEST_F(SoundPreview, DamagedStreamsDecodeLikeTheReferenceOrNotAtAll) {
  // Four seconds of stereo give well over ten pages. Page starts are found by scanning for the
  // "OggS" capture pattern.
  const Bytes stream = test::EncodeVorbis({2, 44100, 4 * 44100});
  std::vector<std::size_t> pages;
  for (std::size_t i = 0; i + 4 <= stream.size(); ++i)
    if (std::memcmp(&stream[i], "OggS", 4) == 0) pages.push_back(i);
  ASSERT_GT(pages.size(), 10u);
  const fs::path path = temp.path() / "damaged.ogg";
  int decoded = 0, refused = 0;
  auto check = [&](const Bytes& damaged) {
    ExpectDecodesLikeTheReference(damaged, path);
    (test::DecodeReference(path).ok ? decoded : refused)++;
  };
  // Cuts 20 bytes into page 3, at the middle, and one byte before the end.
  for (std::size_t cut : {pages[3] + 20, stream.size() / 2, stream.size() - 1}) {
    SCOPED_TRACE(cut);
    check(Bytes(stream.begin(), stream.begin() + cut));
  }
  // Page 5, or the second-to-last page, is dropped and the following page is joined on directly.
  for (std::size_t page : {std::size_t(5), pages.size() - 2}) {  // a page lost in the middle and near the end
    SCOPED_TRACE(page);
    Bytes damaged(stream.begin(), stream.begin() + pages[page]);
    damaged.insert(damaged.end(), stream.begin() + pages[page + 1], stream.end());
    check(damaged);
  }
  // Single-byte flips at a step of size/61, so about 61 positions spread over the stream from
  // offset 3.
  for (std::size_t at = 3; at < stream.size(); at += stream.size() / 61) {
    SCOPED_TRACE(at);
    Bytes damaged = stream;
    damaged[at] ^= 0x5A;
    check(damaged);
  }
  // Both ways out of the decoder are taken.
  EXPECT_GT(decoded, 0);
  EXPECT_GT(refused, 0);
}

TEST_F(SoundPreview, FalseStatedLengthDoesNotChangeTheResult) {
  // The stated lengths are just under 2^31 frames and 2^40 frames, far more than the 8000 frames
  // actually held. The decode must still match the reference.
  for (std::int64_t stated : {std::int64_t(0x7FFFFFF0), std::int64_t(1) << 40}) {
    SCOPED_TRACE(stated);
    test::VorbisStreamSpec spec{2, 44100, 8000};
    spec.statedLastGranule = stated;
    ExpectDecodesLikeTheReference(test::EncodeVorbis(spec), temp.path() / "liar.ogg");
  }
}

// The honest case reserves 44100 frames × 2 channels × 2 bytes = 176400. A 1000-byte file caps the
// reservation at 2048 frames per file byte: 1000×2048×4. The cap 0xFFFFFFFF−36 keeps the RIFF
// size, data+36, within 32 bits. Zero channels reserve nothing.
TEST(WavSampleReservation, FollowsTheStatedLengthOnlyWhereTheFileCanHoldIt) {
  struct Case {
    std::int64_t pcmTotal;
    int channels;
    std::uint64_t fileSize;
    std::uint64_t expected;
  } cases[] = {
      {44100, 2, 100000, 44100 * 4},               // an honest stream
      {-1, 2, 100000, 0},                          // length unknown
      {0, 1, 100000, 0},
      {0x7FFFFFFF, 2, 1000, 1000ull * 2048 * 4},   // states far more than 1000 bytes can give
      {0x7FFFFFFF, 255, 1ull << 40, 0xFFFFFFFFull - 36},  // never more than a WAV can hold
      {INT64_MAX, 2, UINT64_MAX, 0xFFFFFFFFull - 36},
      {1000, 0, 1000, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WavSampleReservation(c.pcmTotal, c.channels, c.fileSize), c.expected)
        << c.pcmTotal << " " << c.channels << " " << c.fileSize;
}

// The decoder library: the tool folder's copy first, then the system's.
class VorbisBindingTest : public ::testing::Test {
 protected:
  test::TempFolder temp;
  test::RecordingUi ui;
  Store store{ui, DefaultFileSystem(), temp.path()};
  // The library's name inside the tool folder, where the binding looks first.
  fs::path local = temp.path() / kVorbisLibraryName;
};

TEST_F(VorbisBindingTest, PrefersTheToolFoldersLibrary) {
  // A real vorbisfile library is placed in the tool folder, so loadedFrom must name that full
  // path.
  fs::copy_file(QV_SYSTEM_VORBISFILE, local);
  VorbisBinding vorbis;
  BindVorbisLibrary(store, vorbis);
  ASSERT_TRUE(vorbis.bound());
  EXPECT_EQ(vorbis.loadedFrom, local.string());
  EXPECT_TRUE(vorbis.read && vorbis.openCallbacks && vorbis.info && vorbis.pcmTotal && vorbis.clear);

  const fs::path path = temp.path() / "a.ogg";
  test::WriteBytes(path, test::EncodeVorbis({1, 22050, 1000}));
  const auto image = DecodeOggToWav(vorbis, path.string());
  ASSERT_TRUE(image);
  // 1000 mono frames × 2 bytes plus the 44-byte header.
  EXPECT_EQ(image->size(), 44u + 2000u);
}

TEST_F(VorbisBindingTest, FallsBackToTheSystemsLibrary) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
  } cases[] = {
      {"none in the tool folder", [] {}},
      {"not a library", [&] { test::WriteBytes(local, Bytes(1000, 0x7F)); }},
      {"a library without the entry points", [&] { fs::copy_file(QV_SYSTEM_OGG, local); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears whatever the previous case left in the tool folder.
    fs::remove(local);
    c.prepare();
    VorbisBinding vorbis;
    BindVorbisLibrary(store, vorbis);
    ASSERT_TRUE(vorbis.bound());
    // The bare library name, rather than a tool-folder path, shows the system's copy was loaded.
    // The fallback shows no message.
    EXPECT_EQ(vorbis.loadedFrom, kVorbisLibraryName);
    EXPECT_TRUE(ui.shown.empty());
  }
}

TEST_F(VorbisBindingTest, BindingTwiceKeepsTheFirst) {
  VorbisBinding vorbis;
  BindVorbisLibrary(store, vorbis);
  fs::copy_file(QV_SYSTEM_VORBISFILE, local);
  // The second call comes after a local copy exists, yet loadedFrom still names the first, system
  // binding.
  BindVorbisLibrary(store, vorbis);
  EXPECT_EQ(vorbis.loadedFrom, kVorbisLibraryName);
}

}  // namespace
}  // namespace qv
