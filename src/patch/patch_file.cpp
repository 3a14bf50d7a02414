#include "patch/patch_file.h"

#include <cstring>
#include <new>

#include "patch/byte_cursor.h"
#include "patch/deflate.h"
#include "patch/patch_texts.h"

namespace qv {
namespace {

PatchReadResult Refuse(const char* why) {
  PatchReadResult r;
  r.refusal = why;
  return r;
}

bool ReadManifest(std::span<const std::uint8_t> bytes, PatchManifest& m) {
  ByteCursor c(bytes);
  std::uint8_t big = 0, source = 0, pad = 0;
  if (!c.String(m.name) || !c.String(m.author) || !c.String(m.description) || !c.String(m.toolVersion) ||
      !c.U32(m.gameBlockCount) || !c.U8(big) || !c.U8(source) || !c.U8(pad) || !c.U8(pad) ||
      !c.Digest(m.originalIndex) || !c.Digest(m.madeFromIndex))
    return false;
  if (big > 1 || source > 1) return false;
  m.bigEndian = big != 0;
  m.source = PatchSource(source);
  // Later versions may add fields at the end of the manifest; version 1 adds none.
  return c.left() == 0;
}

}  // namespace

std::vector<std::uint8_t> WritePatch(PatchFile patch) {
  std::vector<std::uint8_t> body;
  std::vector<std::uint8_t> manifest;
  const PatchManifest& m = patch.manifest;
  PutString(manifest, m.name);
  PutString(manifest, m.author);
  PutString(manifest, m.description);
  PutString(manifest, m.toolVersion);
  PutU32(manifest, m.gameBlockCount);
  manifest.push_back(m.bigEndian ? 1 : 0);
  manifest.push_back(std::uint8_t(m.source));
  manifest.push_back(0);
  manifest.push_back(0);
  PutBytes(manifest, m.originalIndex.data(), 32);
  PutBytes(manifest, m.madeFromIndex.data(), 32);
  PutU32(body, std::uint32_t(manifest.size()));
  body.insert(body.end(), manifest.begin(), manifest.end());

  for (PatchEntry& e : patch.entries) {
    e.replacement = Sha256Of(e.bytes);
    // Blocks come packed already ("zp1", "LWC"); they are stored as they are
    // unless deflating wins.
    const std::vector<std::uint8_t> packed = DeflateBytes(e.bytes);
    const bool deflated = !packed.empty();
    PutU32(body, e.block);
    body.push_back(deflated ? 1 : 0);
    body.insert(body.end(), 3, 0);
    PutU64(body, e.bytes.size());
    PutU64(body, deflated ? packed.size() : e.bytes.size());
    PutBytes(body, e.original.data(), 32);
    PutBytes(body, e.replacement.data(), 32);
    if (deflated)
      PutBytes(body, packed.data(), packed.size());
    else
      PutBytes(body, e.bytes.data(), e.bytes.size());
  }

  std::vector<std::uint8_t> file;
  file.reserve(kPatchHeaderLength + body.size());
  PutBytes(file, kPatchMagic, 8);
  PutU32(file, kPatchVersion);
  PutU32(file, kPatchHeaderLength);
  PutU64(file, body.size());
  PutU32(file, std::uint32_t(patch.entries.size()));
  PutU32(file, 0);
  const Sha256Digest digest = Sha256Of(body);
  PutBytes(file, digest.data(), 32);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

namespace {

// Walks the entries' headers only, adding up the new bytes they state. False when
// one runs past the body or states a length its bytes cannot give (the full read
// refuses those as damage).
bool StatedLength(ByteCursor c, std::uint32_t count, const PatchLimits& limits, bool& tooLarge) {
  std::uint64_t total = 0;
  tooLarge = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::span<const std::uint8_t> header, data;
    if (!c.Span(kPatchEntryHeaderLength, header)) return false;
    const std::uint64_t length = LoadLE64(header.data() + 8), written = LoadLE64(header.data() + 16);
    if (!c.Span(written, data)) return false;
    // A length no stream of that size can give is damage, told as such by the full read.
    if (header[4] == 0 ? length != written : length > written * kMaxInflateRatio + 64) return false;
    if (length > limits.entryBytes || length > limits.totalBytes - total) {
      tooLarge = true;
      return true;
    }
    total += length;
  }
  return true;
}

}  // namespace

PatchReadResult ReadPatch(std::span<const std::uint8_t> bytes, const PatchLimits& limits) {
  if (bytes.size() < kPatchHeaderLength || std::memcmp(bytes.data(), kPatchMagic, 8) != 0)
    return Refuse(kPatchNotPatchText);
  const std::uint8_t* h = bytes.data();
  if (LoadLE32(h + 8) != kPatchVersion) return Refuse(kPatchVersionText);
  const std::uint32_t count = LoadLE32(h + 24);
  if (LoadLE32(h + 12) != kPatchHeaderLength || LoadLE64(h + 16) != bytes.size() - kPatchHeaderLength ||
      LoadLE32(h + 28) != 0)
    return Refuse(kPatchDamagedText);
  const auto body = bytes.subspan(kPatchHeaderLength);
  Sha256Digest stated;
  std::memcpy(stated.data(), h + 32, 32);
  if (Sha256Of(body) != stated) return Refuse(kPatchDamagedText);

  PatchReadResult result;
  PatchFile& patch = result.patch;
  ByteCursor c(body);
  std::uint32_t manifestLength = 0;
  std::span<const std::uint8_t> manifest;
  if (!c.U32(manifestLength) || !c.Span(manifestLength, manifest) || !ReadManifest(manifest, patch.manifest))
    return Refuse(kPatchDamagedText);
  // Each entry takes at least its header: a count beyond that is a lie.
  if (count > c.left() / kPatchEntryHeaderLength) return Refuse(kPatchDamagedText);

  // What the entries state is measured against what the game can take before
  // anything is inflated: a small file of deflated zeros may state many GiB.
  bool tooLarge = false;
  if (StatedLength(c, count, limits, tooLarge) && tooLarge) return Refuse(kPatchTooLargeText);

  patch.entries.reserve(count);
  std::uint32_t previous = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    PatchEntry e;
    std::uint8_t compression = 0, pad[3] = {};
    std::uint64_t length = 0, written = 0;
    std::span<const std::uint8_t> data;
    if (!c.U32(e.block) || !c.U8(compression) || !c.U8(pad[0]) || !c.U8(pad[1]) || !c.U8(pad[2]) ||
        !c.U64(length) || !c.U64(written) || !c.Digest(e.original) || !c.Digest(e.replacement) ||
        !c.Span(written, data))
      return Refuse(kPatchDamagedText);
    if (e.block <= previous || e.block > patch.manifest.gameBlockCount || compression > 1 || pad[0] || pad[1] ||
        pad[2] || length > UINT32_MAX)
      return Refuse(kPatchDamagedText);
    previous = e.block;
    if (compression == 0) {
      if (written != length) return Refuse(kPatchDamagedText);
      try {
        e.bytes.assign(data.begin(), data.end());
      } catch (const std::bad_alloc&) {
        return Refuse(kPatchTooLargeText);
      }
    } else {
      if (!InflateBytes(data, length, e.bytes)) return Refuse(kPatchDamagedText);
    }
    if (Sha256Of(e.bytes) != e.replacement) return Refuse(kPatchDamagedText);
    patch.entries.push_back(std::move(e));
  }
  if (c.left() != 0) return Refuse(kPatchDamagedText);
  result.ok = true;
  return result;
}

}  // namespace qv
