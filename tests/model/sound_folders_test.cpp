/*
 * Exercises the folder-wide conversion between G1L files and Ogg streams through a Store built on
 * a recording UI and a file system that can be made to fail. Each test writes inputs into a source
 * folder, queues the picker answers in the order the command asks for them (source, then
 * destination), runs one conversion, and checks picker titles, message texts, converted and
 * skipped names and the exact bytes written. G1lFile builds the expected G1L bytes field by field,
 * so outputs are compared against that layout rather than against the converter's own reading.
 */
#include "model/sound_folders.h"

#include <gtest/gtest.h>

#include <set>

#include "package/byte_order.h"
#include "package/store.h"
#include "platform/utf8_path.h"
#include "recording_ui.h"
#include "sound/sound_leaf.h"
#include "vorbis_writer.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Names = std::vector<std::string>;

Bytes Ramp(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  // Byte i is seed + 31*i modulo 256; e.g. seed 1 gives 1, 32, 63.
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(seed + i * 31);
  return b;
}

// A G1L file written field by field around `ogg`, stating `stated` Ogg bytes.
Bytes G1lFile(const Bytes& ogg, std::uint32_t stated) {
  // A 60-byte header: magic, total size at 8, 28 at 12 and 24, 1 at 20, the AUDX tag at 28 and the
  // stated Ogg length at 32; the words at 36 and 44 that the loop test reads stay 0.
  Bytes f(60, 0);
  std::memcpy(f.data(), "_L1G0000", 8);
  StoreLE32(f.data() + 8, std::uint32_t(60 + ogg.size()));
  StoreLE32(f.data() + 12, 28);
  StoreLE32(f.data() + 20, 1);
  StoreLE32(f.data() + 24, 28);
  std::memcpy(f.data() + 28, "AUDX", 4);
  StoreLE32(f.data() + 32, stated);
  // The first 256 Ogg bytes are stored XORed with their index, so a conversion that skips this
  // step fails the byte comparisons.
  for (std::size_t i = 0; i < ogg.size(); ++i) f.push_back(i < 256 ? std::uint8_t(ogg[i] ^ i) : ogg[i]);
  return f;
}
Bytes G1lFile(const Bytes& ogg) { return G1lFile(ogg, std::uint32_t(ogg.size())); }

// Fails to open or create files whose name is listed.
class FailingFiles : public FileSystem {
 public:
  int OpenRead(const fs::path& path) override {
    return unreadable.count(path.filename().string()) ? -1 : FileSystem::OpenRead(path);
  }
  int Create(const fs::path& path) override {
    auto name = path.filename().string();
    // Strips a .part suffix first, so a name listed as c.g1l also fails when the file is created
    // as c.g1l.part.
    if (name.ends_with(".part")) name.resize(name.size() - 5);
    return uncreatable.count(name) ? -1 : FileSystem::Create(path);
  }
  std::set<std::string> unreadable, uncreatable;
};

class FolderConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    // Non-ASCII folder names make every path pass through the UTF-8 helpers.
    source = temp.path() / PathFromUtf8("源目录 声音");
    destination = temp.path() / PathFromUtf8("输出");
    fs::create_directories(source);
    fs::create_directories(destination);
  }

  // Answers the next two folder pickers: source first, then destination.
  void PickFolders() {
    ui.folders.push_back(PathToUtf8(source));
    ui.folders.push_back(PathToUtf8(destination));
  }

  Names Listed(const fs::path& folder) {
    Names names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(PathToUtf8(e.path().filename()));
    // Sorted by bytes, so upper-case names come before lower-case ones and the CJK names after the
    // ASCII ones.
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempFolder temp;
  fs::path source, destination;
  test::RecordingUi ui;
  FailingFiles files;
  // Declared after temp, ui and files, which it uses, so those are built first.
  Store store{ui, files, temp.path()};
};

TEST_F(FolderConversion, G1lToOggConvertsMatchingFilesOnly) {
  const Bytes a = Ramp(300, 1), b = Ramp(40, 2), voice = Ramp(256, 3);
  test::WriteBytes(source / "a.G1L", G1lFile(a));
  test::WriteBytes(source / "b.g1l", G1lFile(b));
  test::WriteBytes(source / PathFromUtf8("音效.g1l"), G1lFile(voice));
  // Only the .g1l extension, in any case, is taken; c.g1lx, notes.txt and the folder d.g1l are
  // neither converted nor reported as skipped.
  test::WriteBytes(source / "c.g1lx", G1lFile(a));
  test::WriteBytes(source / "notes.txt", Bytes(100, 0));
  fs::create_directories(source / "d.g1l");
  test::WriteBytes(destination / "b.ogg", Bytes(5000, 9));  // replaced
  PickFolders();

  const auto result = ConvertFolderG1lToOgg(store);

  EXPECT_EQ(ui.pickerTitles, (Names{kG1lSourcePickerTitle, kOggDestinationPickerTitle}));
  EXPECT_EQ(ui.Texts(), Names{kG1lFolderDoneText});
  EXPECT_EQ(ui.shown[0].caption, kProgramTitle);
  EXPECT_TRUE(result.ran);
  EXPECT_TRUE(result.skipped.empty());
  EXPECT_EQ(Listed(destination), (Names{"a.ogg", "b.ogg", "音效.ogg"}));
  EXPECT_EQ(test::ReadBytes(destination / "a.ogg"), a);
  EXPECT_EQ(test::ReadBytes(destination / "b.ogg"), b);
  EXPECT_EQ(test::ReadBytes(destination / PathFromUtf8("音效.ogg")), voice);
}

TEST_F(FolderConversion, OggToG1lWritesTheWholeFile) {
  const Bytes ogg = Ramp(1000, 5);
  test::WriteBytes(source / "x.ogg", ogg);
  test::WriteBytes(source / "Y.OGG", Ramp(3, 6));
  PickFolders();

  ConvertFolderOggToG1l(store, LoopValueForBlock(1));

  EXPECT_EQ(ui.pickerTitles, (Names{kOggSourcePickerTitle, kG1lDestinationPickerTitle}));
  EXPECT_EQ(ui.Texts(), Names{kOggFolderDoneText});
  // Each output keeps its stem, Y included, with the extension written as .g1l.
  EXPECT_EQ(Listed(destination), (Names{"Y.g1l", "x.g1l"}));
  const Bytes g1l = test::ReadBytes(destination / "x.g1l");
  // 1060 is the 60 header bytes plus the 1000 Ogg bytes.
  ASSERT_EQ(g1l.size(), 1060u);
  EXPECT_EQ(g1l, G1lFile(ogg));
  EXPECT_EQ(LoadLE32(g1l.data() + 8), 1060u);
  EXPECT_EQ(LoadLE32(g1l.data() + 32), 1000u);
}

TEST_F(FolderConversion, LoopValueFollowsTheShownBlock) {
  // Block 33 gives 0 in the word at 44 while blocks 34 and 35 give 1; the word at 36 stays 0
  // throughout. Each pass overwrites the previous outputs.
  for (auto [block, word16] : {std::pair{34u, 1u}, {35u, 1u}, {33u, 0u}}) {
    SCOPED_TRACE(block);
    test::WriteBytes(source / "one.ogg", Ramp(10, 1));
    test::WriteBytes(source / "two.ogg", Ramp(700, 2));
    PickFolders();
    ConvertFolderOggToG1l(store, LoopValueForBlock(block));
    for (const char* name : {"one.g1l", "two.g1l"}) {
      const Bytes g1l = test::ReadBytes(destination / name);
      EXPECT_EQ(LoadLE32(g1l.data() + 28 + 8), 0u) << name;
      EXPECT_EQ(LoadLE32(g1l.data() + 28 + 16), word16) << name;
    }
  }
}

TEST_F(FolderConversion, RoundTripGivesTheOggFilesBack) {
  // 255 and 257 bytes sit on either side of the 256 XORed bytes.
  const Bytes first = Ramp(255, 1), second = Ramp(257, 2);
  test::WriteBytes(source / "first.ogg", first);
  test::WriteBytes(source / "second.ogg", second);
  PickFolders();
  ConvertFolderOggToG1l(store, -1);
  const fs::path back = temp.path() / "back";
  fs::create_directories(back);
  // The G1L output folder becomes the source of the reverse conversion.
  ui.folders = {destination.string(), back.string()};
  ConvertFolderG1lToOgg(store);
  EXPECT_EQ(test::ReadBytes(back / "first.ogg"), first);
  EXPECT_EQ(test::ReadBytes(back / "second.ogg"), second);
}

TEST_F(FolderConversion, EmptyFolderStillEndsWithTheCompletionMessage) {
  PickFolders();
  const auto result = ConvertFolderG1lToOgg(store);
  EXPECT_TRUE(result.ran);
  EXPECT_EQ(ui.Texts(), Names{kG1lFolderDoneText});
  EXPECT_TRUE(Listed(destination).empty());
}

TEST_F(FolderConversion, InvalidFoldersEndTheCommand) {
  test::WriteBytes(source / "a.g1l", G1lFile(Ramp(10, 1)));
  const fs::path missing = temp.path() / "missing";
  const fs::path file = source / "a.g1l";
  struct Case {
    const char* what;
    std::vector<std::optional<std::string>> answers;
    std::size_t pickers;
    const char* text;
  } cases[] = {
      {"source cancelled", {std::nullopt}, 1, kSourceFolderInvalidText},
      {"source empty", {std::string()}, 1, kSourceFolderInvalidText},
      {"source missing", {missing.string()}, 1, kSourceFolderInvalidText},
      {"source is a file", {file.string()}, 1, kSourceFolderInvalidText},
      {"destination cancelled", {source.string(), std::nullopt}, 2, kConversionCancelledText},
      {"destination missing", {source.string(), missing.string()}, 2, kConversionCancelledText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool toOgg : {true, false}) {
      // A fresh UI for each run, so titles and texts count only this conversion.
      ui = test::RecordingUi();
      ui.folders.assign(c.answers.begin(), c.answers.end());
      const auto result = toOgg ? ConvertFolderG1lToOgg(store) : ConvertFolderOggToG1l(store, 0);
      EXPECT_FALSE(result.ran);
      // A bad source stops after one picker; a bad destination is asked for and then reported as
      // cancelled.
      EXPECT_EQ(ui.pickerTitles.size(), c.pickers);
      EXPECT_EQ(ui.Texts(), Names{c.text});
    }
  }
  // No run writes anything or creates the missing folder.
  EXPECT_TRUE(Listed(destination).empty());
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(FolderConversion, HostileG1lFilesAreSkipped) {
  const Bytes ogg = Ramp(100, 4);
  const Bytes good = G1lFile(ogg);
  test::WriteBytes(source / "empty.g1l", {});
  // 59 bytes, one short of the header.
  test::WriteBytes(source / "short.g1l", Bytes(good.begin(), good.begin() + 59));
  // States 101 bytes where only 100 follow.
  test::WriteBytes(source / "over.g1l", G1lFile(ogg, 101));
  test::WriteBytes(source / "huge.g1l", G1lFile(ogg, 0xFFFFFFFF));
  // 60 + 0xFFFFFFE4 wraps in 32 bits to 32, which would pass a size check done in 32-bit
  // arithmetic.
  test::WriteBytes(source / "wrap.g1l", G1lFile(ogg, 0xFFFFFFE4));
  // A stated length of 0 yields an empty Ogg file that counts as converted.
  test::WriteBytes(source / "headeronly.g1l", G1lFile({}));
  test::WriteBytes(source / "tail.g1l", G1lFile(ogg, 60));  // bytes after the stated 60 are ignored
  test::WriteBytes(source / "good.g1l", good);
  PickFolders();

  const auto result = ConvertFolderG1lToOgg(store);

  EXPECT_EQ(result.converted, (Names{"good.g1l", "headeronly.g1l", "tail.g1l"}));
  EXPECT_EQ(result.skipped, (Names{"empty.g1l", "huge.g1l", "over.g1l", "short.g1l", "wrap.g1l"}));
  // Skipped names come in sorted order under the skipped text, and the done message still follows.
  EXPECT_EQ(ui.Texts(), (Names{std::string(kFilesSkippedText) + "\nempty.g1l\nhuge.g1l\nover.g1l\nshort.g1l\nwrap.g1l",
                               kG1lFolderDoneText}));
  EXPECT_EQ(Listed(destination), (Names{"good.ogg", "headeronly.ogg", "tail.ogg"}));
  EXPECT_EQ(test::ReadBytes(destination / "good.ogg"), ogg);
  EXPECT_TRUE(test::ReadBytes(destination / "headeronly.ogg").empty());
  // Only the stated 60 bytes come back, with the XOR undone within them.
  EXPECT_EQ(test::ReadBytes(destination / "tail.ogg"), Bytes(ogg.begin(), ogg.begin() + 60));
}

TEST_F(FolderConversion, FilesThatCannotBeReadOrWrittenAreSkipped) {
  for (const char* name : {"a.ogg", "b.ogg", "c.ogg", "d.ogg"}) test::WriteBytes(source / name, Ramp(50, 1));
  files.unreadable = {"b.ogg"};
  files.uncreatable = {"c.g1l"};
  fs::create_directories(destination / "d.g1l");  // an output that cannot replace a folder
  PickFolders();

  const auto result = ConvertFolderOggToG1l(store, 0);

  EXPECT_EQ(result.converted, Names{"a.ogg"});
  // An unreadable input, a failed create and an output path taken by a folder each skip only that
  // file; the source folder is left as it was.
  EXPECT_EQ(result.skipped, (Names{"b.ogg", "c.ogg", "d.ogg"}));
  EXPECT_EQ(ui.Texts(), (Names{std::string(kFilesSkippedText) + "\nb.ogg\nc.ogg\nd.ogg", kOggFolderDoneText}));
  EXPECT_EQ(Listed(destination), (Names{"a.g1l", "d.g1l"}));
  EXPECT_TRUE(fs::is_directory(destination / "d.g1l"));
  EXPECT_EQ(Listed(source), (Names{"a.ogg", "b.ogg", "c.ogg", "d.ogg"}));
}

TEST_F(FolderConversion, SkippedListIsCutShort) {
  // Each 10-byte file is shorter than the header, so all 25 are skipped.
  for (int i = 0; i < 25; ++i) test::WriteBytes(source / ("bad" + std::to_string(100 + i) + ".g1l"), Bytes(10, 0));
  PickFolders();
  ConvertFolderG1lToOgg(store);
  // The skipped message and the done message.
  ASSERT_EQ(ui.shown.size(), 2u);
  std::string expected = kFilesSkippedText;
  for (int i = 0; i < 20; ++i) expected += "\nbad" + std::to_string(100 + i) + ".g1l";
  // The list stops after 20 names and ends with a line giving the total of 25.
  expected += "\n……共25个文件";
  EXPECT_EQ(ui.shown[0].text, expected);
}

TEST_F(FolderConversion, SameFolderForBothEnds) {
  const Bytes ogg = Ramp(20, 1);
  test::WriteBytes(source / "s.ogg", ogg);
  // Both pickers get the same folder, so the G1L lands beside its Ogg input.
  ui.folders = {source.string(), source.string()};
  const auto result = ConvertFolderOggToG1l(store, 0);
  EXPECT_EQ(result.converted, Names{"s.ogg"});
  EXPECT_EQ(Listed(source), (Names{"s.g1l", "s.ogg"}));
  EXPECT_EQ(test::ReadBytes(source / "s.g1l"), G1lFile(ogg));
}

}  // namespace
}  // namespace qv
