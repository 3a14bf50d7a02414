// The patch file ".qvpatch": a set of replaced blocks that another copy of the
// game can take. Layout (all integers little-endian; docs/patch-format.md):
//
//   header, 64 bytes
//     0   8  magic "QVPATCH" 0x1A
//     8   4  format version (1)
//    12   4  header length (64)
//    16   8  body length: the file's length - 64
//    24   4  entry count
//    28   4  0
//    32  32  SHA-256 of the body
//   body
//     manifest: u32 length M, then M bytes: four strings (u32 length + UTF-8:
//       name, author, description, tool version), u32 block count of the game it
//       was made from, u8 big-endian package, u8 source (0 saved edits, 1 pending
//       packs), u16 0, 32 bytes SHA-256 of that game's original index, 32 bytes
//       SHA-256 of the index the patch was made on
//     entries, block numbers strictly rising, each: u32 block (1-based), u8
//       compression (0 stored, 1 raw deflate), 3 bytes 0, u64 length of the new
//       stored bytes (< 2^32), u64 length as written, 32 bytes SHA-256 of the
//       original stored bytes the entry replaces, 32 bytes SHA-256 of the new
//       stored bytes, then the bytes as written.
//
// Thread-safety: plain functions on values; safe on any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "patch/sha256.h"

namespace qv {

inline constexpr char kPatchMagic[8] = {'Q', 'V', 'P', 'A', 'T', 'C', 'H', 0x1A};
inline constexpr std::uint32_t kPatchVersion = 1;
inline constexpr std::uint32_t kPatchHeaderLength = 64;
inline constexpr std::uint32_t kPatchEntryHeaderLength = 88;

enum class PatchSource : std::uint8_t { SavedEdits = 0, PendingPacks = 1 };

struct PatchManifest {
  std::string name, author, description, toolVersion;
  std::uint32_t gameBlockCount = 0;
  bool bigEndian = false;
  PatchSource source = PatchSource::SavedEdits;
  Sha256Digest originalIndex{};  // the game's index before any kept edit
  Sha256Digest madeFromIndex{};  // the index the patch was made on
};

struct PatchEntry {
  std::uint32_t block = 0;  // 1-based
  Sha256Digest original{};  // of the stored bytes the entry replaces
  Sha256Digest replacement{};
  std::vector<std::uint8_t> bytes;  // the new stored bytes
};

struct PatchFile {
  PatchManifest manifest;
  std::vector<PatchEntry> entries;  // block numbers strictly rising
};

// The file's bytes. Each entry is deflated (libdeflate) when that makes it
// smaller. Entries must be sorted by block and each shorter than 4 GiB, and
// `replacement` must be the hash of `bytes` (the writer fills it in).
std::vector<std::uint8_t> WritePatch(PatchFile patch);

struct PatchReadResult {
  bool ok = false;
  const char* refusal = nullptr;  // why the file was refused (a patch text)
  PatchFile patch;
};

// How many new bytes a patch may bring, checked against every entry's stated length
// before anything is inflated or copied.
struct PatchLimits {
  // One entry: a block's stored size is a 32-bit length in the game's index.
  std::uint64_t entryBytes = UINT32_MAX;
  // All entries together: what one Save of the game takes in memory.
  std::uint64_t totalBytes = std::uint64_t(4) << 30;
};

// Reads a patch file's bytes. Refuses, without reading past `bytes`, anything that
// is not a whole, undamaged version-1 patch: wrong magic or version, lengths that
// do not add up, a body whose hash differs, entries out of order or out of the
// game's block count, bytes that do not inflate to their length and hash. The
// inflated bytes are bounded by deflate's greatest ratio, so a small file cannot
// ask for a huge buffer.
// An entry or the entries together stating more bytes than `limits` allow are
// refused (kPatchTooLargeText) before any is inflated; inflating runs in bounded
// pieces, and memory running out refuses the file instead of ending the program.
PatchReadResult ReadPatch(std::span<const std::uint8_t> bytes, const PatchLimits& limits = {});

}  // namespace qv
