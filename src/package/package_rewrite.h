// Merging temporary packs into the game's data files and index on Save.
//
// A temporary pack "%.8d.sbd" (block number minus one) in `folder` holds the new
// stored form of that block. Two strategies:
//   append (packMode 2): each data file keeps its bytes up to its natural end (the
//     end of its last block in index order, rounded up to 32); edited blocks, and
//     blocks already lying past the natural end, are written from there on, each at
//     a multiple of 32. Untouched blocks keep their offsets.
//   full (packMode 0): every data file is copied block by block into "<name>.new",
//     every block at a multiple of 256, and the copy replaces the old file.
//
// Safety: the temporary packs are never deleted here. Everything a crash could
// leave half done is ordered so that the package, read with the packs that exist,
// gives every block as its old or its new content: packs made from blocks past a
// natural end are flushed before the data file is written; data files are flushed
// before the index changes; the index is replaced in one rename.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace qv {

struct Store;

inline constexpr int kPackModeFull = 0;
inline constexpr int kPackModeAppend = 2;

// True when every edit is in the package and the index has been read again. False
// after any failure, which the user has been told about; the temporary packs are
// then all in place (pass 1 may have added some), so the next Save can finish.
// `progress` (may be empty) is called on the calling thread as blocks are written:
// done of total (the full rewrite counts every block, the append the packs).
using RewriteProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;
bool RewritePackages(Store& store, const std::filesystem::path& folder, int packMode,
                     const RewriteProgress& progress = {});

// Unpacked size of a stored block for its index record: U of a "zp1" container,
// N of an "LWC" container, else the stored length.
std::uint32_t ProbeUnpackedSize(const Store& store, std::span<const std::uint8_t> bytes);

}  // namespace qv
