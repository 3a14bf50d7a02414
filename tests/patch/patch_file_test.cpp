// The patch file: what is written reads back the same, and every kind of damage
// is refused with its text instead of read.
#include <functional>

#include <gtest/gtest.h>

#include "package/byte_order.h"
#include "patch/patch_file.h"
#include "patch/patch_texts.h"

namespace qv::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

PatchFile Sample() {
  PatchFile p;
  p.manifest.name = "高清头像";
  p.manifest.author = "someone";
  p.manifest.description = "two lines\nof text";
  p.manifest.toolVersion = "1.70";
  p.manifest.gameBlockCount = 20;
  p.manifest.bigEndian = true;
  p.manifest.source = PatchSource::PendingPacks;
  p.manifest.originalIndex.fill(0x11);
  p.manifest.madeFromIndex.fill(0x22);
  PatchEntry zeros;  // deflates
  zeros.block = 2;
  zeros.original.fill(0x33);
  zeros.bytes.assign(5000, 0);
  PatchEntry noise;  // stays stored
  noise.block = 7;
  noise.original.fill(0x44);
  for (int i = 0; i < 300; ++i) noise.bytes.push_back(std::uint8_t(i * 131 + (i >> 3) * 17));
  PatchEntry empty;
  empty.block = 20;
  p.entries = {zeros, noise, empty};
  return p;
}

// The header's body hash made to fit the body again after a test changed it.
void Rehash(Bytes& file) {
  const Sha256Digest d = Sha256Of(std::span<const std::uint8_t>(file).subspan(kPatchHeaderLength));
  std::copy(d.begin(), d.end(), file.begin() + 32);
  StoreLE64(file.data() + 16, file.size() - kPatchHeaderLength);
}

// Where the manifest's block count lies: after the length and four strings.
std::size_t BlockCountAt() {
  const PatchManifest m = Sample().manifest;
  return kPatchHeaderLength + 4 + 16 + m.name.size() + m.author.size() + m.description.size() +
         m.toolVersion.size();
}

// Where the first entry's header starts.
std::size_t FirstEntry(const Bytes& file) { return kPatchHeaderLength + 4 + LoadLE32(file.data() + 64); }

TEST(PatchFile, WhatIsWrittenReadsBackTheSame) {
  const PatchFile sample = Sample();
  const Bytes file = WritePatch(sample);
  EXPECT_LT(file.size(), 2000u) << "the zero block is deflated";
  const PatchReadResult r = ReadPatch(file);
  ASSERT_TRUE(r.ok) << r.refusal;
  const PatchManifest& m = r.patch.manifest;
  EXPECT_EQ(m.name, sample.manifest.name);
  EXPECT_EQ(m.description, sample.manifest.description);
  EXPECT_EQ(m.gameBlockCount, 20u);
  EXPECT_TRUE(m.bigEndian);
  EXPECT_EQ(m.source, PatchSource::PendingPacks);
  EXPECT_EQ(m.originalIndex, sample.manifest.originalIndex);
  EXPECT_EQ(m.madeFromIndex, sample.manifest.madeFromIndex);
  ASSERT_EQ(r.patch.entries.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(r.patch.entries[i].block, sample.entries[i].block);
    EXPECT_EQ(r.patch.entries[i].original, sample.entries[i].original);
    EXPECT_EQ(r.patch.entries[i].bytes, sample.entries[i].bytes);
    EXPECT_EQ(r.patch.entries[i].replacement, Sha256Of(sample.entries[i].bytes));
  }
}

TEST(PatchFile, DamageIsRefusedWithItsText) {
  const Bytes good = WritePatch(Sample());
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* refusal;
  };
  const std::vector<Case> cases = {
      {"empty", [](Bytes& f) { f.clear(); }, kPatchNotPatchText},
      {"another magic", [](Bytes& f) { f[0] = 'X'; }, kPatchNotPatchText},
      {"newer version", [](Bytes& f) { StoreLE32(f.data() + 8, 2); }, kPatchVersionText},
      {"a flipped body byte", [](Bytes& f) { f[f.size() - 10] ^= 1; }, kPatchDamagedText},
      {"cut short", [](Bytes& f) { f.resize(f.size() - 1); }, kPatchDamagedText},
      {"cut short, rehashed", [](Bytes& f) { f.resize(f.size() - 1), Rehash(f); }, kPatchDamagedText},
      {"a byte too many, rehashed", [](Bytes& f) { f.push_back(0), Rehash(f); }, kPatchDamagedText},
      {"entry count beyond the body", [](Bytes& f) { StoreLE32(f.data() + 24, 0x7FFFFFFF); }, kPatchDamagedText},
      {"one entry fewer than written", [](Bytes& f) { StoreLE32(f.data() + 24, 2); }, kPatchDamagedText},
      {"manifest length past the body",
       [](Bytes& f) { StoreLE32(f.data() + 64, 0xFFFFFFF0), Rehash(f); }, kPatchDamagedText},
      {"block 0",
       [](Bytes& f) { StoreLE32(f.data() + FirstEntry(f), 0), Rehash(f); }, kPatchDamagedText},
      {"blocks out of order",
       [](Bytes& f) { StoreLE32(f.data() + FirstEntry(f), 9), Rehash(f); }, kPatchDamagedText},
      {"block past the game's count",
       [](Bytes& f) { StoreLE32(f.data() + BlockCountAt(), 19), Rehash(f); }, kPatchDamagedText},
      {"unknown compression",
       [](Bytes& f) { f[FirstEntry(f) + 4] = 2, Rehash(f); }, kPatchDamagedText},
      {"inflated length a lie",
       [](Bytes& f) { StoreLE64(f.data() + FirstEntry(f) + 8, 4999), Rehash(f); }, kPatchDamagedText},
      {"inflated length more than the stream gives",
       [](Bytes& f) { StoreLE64(f.data() + FirstEntry(f) + 8, 5001), Rehash(f); }, kPatchDamagedText},
      {"inflated length beyond deflate's ratio",
       [](Bytes& f) { StoreLE64(f.data() + FirstEntry(f) + 8, 0xFFFFFFFF), Rehash(f); }, kPatchDamagedText},
      {"new bytes not matching their hash",
       [](Bytes& f) { f[FirstEntry(f) + 8 + 8 + 8 + 32 + 4] ^= 1, Rehash(f); }, kPatchDamagedText},
  };
  for (const Case& c : cases) {
    Bytes file = good;
    c.damage(file);
    const PatchReadResult r = ReadPatch(file);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_STREQ(r.refusal, c.refusal) << c.what;
  }
}

// A patch of deflated zeros: what its entries state is measured against the
// limits before anything is inflated (a stream that is not even deflate is refused
// as too large, not as damaged), and within them it reads.
TEST(PatchFile, EntriesStatingMoreThanTheGameTakesAreRefusedBeforeInflating) {
  PatchFile zeros;
  zeros.manifest.gameBlockCount = 10;
  for (std::uint32_t n = 1; n <= 5; ++n) {
    PatchEntry e;
    e.block = n;
    e.bytes.assign(std::size_t(8) << 20, 0);
    zeros.entries.push_back(std::move(e));
  }
  const Bytes file = WritePatch(zeros);
  ASSERT_LT(file.size(), 5u * 64 * 1024) << "deflated";
  EXPECT_TRUE(ReadPatch(file).ok);
  struct Case {
    const char* what;
    PatchLimits limits;
  };
  for (const Case& c : {Case{"one entry too large", {std::uint64_t(4) << 20, std::uint64_t(1) << 30}},
                        Case{"all together too large", {UINT32_MAX, std::uint64_t(32) << 20}}}) {
    Bytes garbled = file;
    garbled[garbled.size() - 100] ^= 0xFF;  // the last entry's stream: no longer deflate
    Rehash(garbled);
    for (const Bytes& f : {file, garbled}) {
      const PatchReadResult r = ReadPatch(f, c.limits);
      EXPECT_FALSE(r.ok) << c.what;
      EXPECT_STREQ(r.refusal, kPatchTooLargeText) << c.what;
    }
  }
}

// A patch made by hand, its entries stating lengths of their own: what a hostile
// file may say, which the library's writer never writes.
Bytes CraftedPatch(const std::vector<std::pair<std::uint64_t, Bytes>>& deflatedEntries) {
  Bytes body(4, 0);
  Bytes manifest(16, 0);  // four empty strings
  manifest.resize(manifest.size() + 4 + 4 + 64);
  StoreLE32(manifest.data() + 16, std::uint32_t(deflatedEntries.size()));  // game block count
  StoreLE32(body.data(), std::uint32_t(manifest.size()));
  body.insert(body.end(), manifest.begin(), manifest.end());
  std::uint32_t block = 0;
  for (const auto& [stated, written] : deflatedEntries) {
    Bytes header(kPatchEntryHeaderLength, 0);
    StoreLE32(header.data(), ++block);
    header[4] = 1;  // raw deflate
    StoreLE64(header.data() + 8, stated);
    StoreLE64(header.data() + 16, written.size());
    body.insert(body.end(), header.begin(), header.end());
    body.insert(body.end(), written.begin(), written.end());
  }
  Bytes file(kPatchHeaderLength, 0);
  std::copy_n(kPatchMagic, 8, file.begin());
  StoreLE32(file.data() + 8, kPatchVersion);
  StoreLE32(file.data() + 12, kPatchHeaderLength);
  StoreLE32(file.data() + 24, std::uint32_t(deflatedEntries.size()));
  file.insert(file.end(), body.begin(), body.end());
  Rehash(file);
  return file;
}

// Five entries of 1.1 MiB each stating 1 GiB (what deflated zeros can state): the
// default limits refuse the file from the stated lengths alone, before inflating
// anything (the streams are not even deflate).
TEST(PatchFile, ADefaultReadRefusesEntriesStatingMoreThanFourGiBTogether) {
  std::vector<std::pair<std::uint64_t, Bytes>> entries;
  for (int i = 0; i < 5; ++i) entries.emplace_back(std::uint64_t(1) << 30, Bytes((11u << 20) / 10, 0xA5));
  const PatchReadResult r = ReadPatch(CraftedPatch(entries));
  EXPECT_FALSE(r.ok);
  EXPECT_STREQ(r.refusal, kPatchTooLargeText);
  // Four of them fit the limits: then the streams are read, and refused as damage.
  entries.pop_back();
  EXPECT_STREQ(ReadPatch(CraftedPatch(entries)).refusal, kPatchDamagedText);
}

}  // namespace
}  // namespace qv::test
