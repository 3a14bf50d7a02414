// Merging temporary packs into the game's data files and index on Save.
//
// A temporary pack "%.8d.sbd" (block number minus one) in `folder` holds the new
// stored form of that block. Two strategies:
//   append (packMode 2): edited blocks are written, each at a multiple of 32, into
//     free space of their data file at or after its natural end (the end of its last
//     block in index order, rounded up to 32), never over a byte that any record of
//     the old index uses (blocks an earlier append left there, records that overlap
//     or lie out of order). Untouched blocks keep their offsets. Once the new index
//     is in place, each data file is cut after the last byte the new index uses, so
//     the space of replaced copies serves the next Save.
//   full (packMode 0): every data file is copied block by block into "<name>.new",
//     every block at a multiple of 256 (records on the same bytes stay together),
//     the index into "DATA0.VLK.new", and a commit record swaps them in
//     (package_commit.h).
//
// Safety: the package reads entirely as before or entirely as after the Save at
// every instant but one stretch: after a full rewrite's commit record is written
// and until its renames are done, which the next open or Save completes. Order:
// every new byte is flushed before the rename that makes it reachable; the folder
// is flushed after the renames that commit, before anything the old index used may
// change. A data file shorter than its records is refused before anything is
// written, and so is an edit no record can describe (the first block of data files
// 2 … 7 made empty, which would join its file to the one before; block 1 of a
// big-endian package with an unpacked size that reads as little-endian); the new
// index image is decoded as a reader decodes it and must give back the records
// placed, or nothing is committed. Links in the game folder are followed: files are written at their real
// places. One Save per package at a time (PackageLock); a Save first finishes or
// undoes one that was cut short, and reads the index again if another process
// changed it. The temporary packs are never deleted here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace qv {

struct Store;

// Ends (translated) every failure a Save tells about a file: the packs wait for the
// next Save.
// English: "\nThe temporary packs are kept; you can save again."
inline constexpr char kSavePacksKeptText[] = "\n临时数据包已保留，可再次保存。";

inline constexpr int kPackModeFull = 0;
inline constexpr int kPackModeAppend = 2;

// True when every edit is in the package and the index has been read again. False
// after any failure, which the user has been told about; the temporary packs are
// then all in place, so the next Save can finish. When another Save of the package
// held it for longer than kSaveLockWait, false with store.saveRefusedBusy set
// (kSaveBusyText told). Runs on the caller's thread; takes and releases the lock.
// `progress` (may be empty) is called on the calling thread as blocks are written:
// done of total (the full rewrite counts every block, the append the packs).
//
// `beforeWriting` (may be empty) runs once, with the lock held, after an
// interrupted Save was finished or undone and the index read again, and before
// anything is written: what must be taken from the package as it is before this
// Save (the originals of the blocks it replaces) is taken there, so that no other
// Save can change the package in between. When it returns false the Save stops
// with nothing written and tells nothing more; it tells its own failure.
using RewriteProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;
using BeforeWriting = std::function<bool()>;
bool RewritePackages(Store& store, const std::filesystem::path& folder, int packMode,
                     const RewriteProgress& progress = {}, const BeforeWriting& beforeWriting = {});

// Unpacked size of a stored block for its index record: U of a "zp1" container,
// N of an "LWC" container, else the stored length.
std::uint32_t ProbeUnpackedSize(const Store& store, std::span<const std::uint8_t> bytes);

}  // namespace qv
