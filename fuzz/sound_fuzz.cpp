// Fuzz target for G1L sounds: a G1L file's sound leaf through G1lToOgg and
// ExtractSoundOgg, and the same file through the folder conversion "批量 g1l->ogg"
// (read from a scratch source folder) and back through "批量 ogg->g1l". The
// first byte: bit 0 the loop value -1 for the way back; the rest is the file.
//
// Checked besides the sanitizers: G1lToOgg accepts exactly the leaves whose
// stated length fits, writes nothing into too short an output, and gives the
// unscrambled bytes; the conversion converts exactly the files of at least 60
// bytes whose leaf is accepted, writes the same bytes, leaves the source file as
// it was and no other file behind; the way back gives a G1L file whose leaf gives
// those bytes again.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "fuzz_support.h"
#include "package/byte_order.h"
#include "package/store.h"
#include "platform/files.h"
#include "sound/folder_conversion.h"
#include "sound/sound_leaf.h"

using namespace qv;
using namespace qv::fuzz;
namespace fs = std::filesystem;

namespace {

std::size_t CountFiles(const fs::path& folder) {
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator(folder)) n += entry.is_regular_file() ? 1 : 0;
  return n;
}

void Reset(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (4u << 20)) return 0;
  const std::int32_t loopValue = (data[0] & 1) ? -1 : 0;
  const std::vector<std::uint8_t> file(data + 1, data + size);

  // The leaf on its own, in a buffer of exactly its size.
  std::optional<std::vector<std::uint8_t>> plain;
  if (file.size() >= kG1lHeaderSize) {
    const std::vector<std::uint8_t> leaf(file.begin() + kG1lHeaderSize, file.end());
    const auto n = SoundLeafOggLength(leaf);
    Expect(n.has_value() == (leaf.size() >= kSoundHeaderSize && LoadLE32(leaf.data() + 4) <= leaf.size() - kSoundHeaderSize),
           "a leaf accepted or refused against its stated length");
    std::vector<std::uint8_t> out(n ? *n : 16, 0xA5);
    const auto got = G1lToOgg(leaf, out);
    Expect(got == n, "G1lToOgg disagrees with the stated length");
    if (n) {
      for (std::size_t i = 0; i < *n; ++i)
        Expect(out[i] == std::uint8_t(leaf[kSoundHeaderSize + i] ^ (i < kScrambledBytes ? i : 0)),
               "an Ogg byte not unscrambled");
      plain = out;
      if (*n > 0) {
        std::vector<std::uint8_t> small(*n - 1, 0x33);
        Expect(!G1lToOgg(leaf, small) &&
                   std::all_of(small.begin(), small.end(), [](std::uint8_t b) { return b == 0x33; }),
               "too short an output written to");
      }
    }
    Report report;
    Buffer extracted = ExtractSoundOgg(leaf, report);
    Expect(n ? extracted.size() == *n : (!extracted && report.size() == 1), "ExtractSoundOgg disagrees");
  }

  const auto& scratch = ScratchFolder("sound");
  const fs::path g1l = scratch / "g1l", ogg = scratch / "ogg", back = scratch / "back";
  Reset(g1l);
  Reset(ogg);
  Reset(back);
  WriteFile(g1l / "voice.G1L", file.data(), file.size());

  QuietUi ui;
  Store store(ui, DefaultFileSystem(), scratch);
  const FolderConversionResult result = ConvertFilesG1lToOgg(store, g1l, ogg);
  Expect(result.ran, "the conversion did not run");
  const bool converts = file.size() >= kG1lHeaderSize + kSoundHeaderSize && plain.has_value();
  Expect(result.converted.size() == (converts ? 1u : 0u) && result.skipped.size() == (converts ? 0u : 1u),
         "a file converted or skipped against its leaf");
  Expect(ReadFile(g1l / "voice.G1L") == file, "the source file was changed");
  Expect(CountFiles(g1l) == 1 && CountFiles(ogg) == (converts ? 1u : 0u), "files left behind");
  if (!converts) return 0;
  const Bytes written = ReadFile(ogg / "voice.ogg");
  Expect(written == *plain, "the conversion wrote other bytes");

  const FolderConversionResult way = ConvertFilesOggToG1l(store, ogg, back, loopValue);
  Expect(way.converted.size() == 1 && way.skipped.empty(), "the way back skipped the file");
  const Bytes again = ReadFile(back / "voice.g1l");
  Expect(again.size() >= kG1lHeaderSize, "the way back wrote no G1L file");
  const std::vector<std::uint8_t> leaf(again.begin() + kG1lHeaderSize, again.end());
  std::vector<std::uint8_t> out(leaf.size());
  const auto n = G1lToOgg(leaf, out);
  Expect(n && *n == plain->size() && std::equal(plain->begin(), plain->end(), out.begin()),
         "the way back does not give the same sound");
  return 0;
}
