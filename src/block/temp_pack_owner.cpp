/*
 * Reads and writes the owner record of a temporary pack folder and decides from it whose packs the
 * folder holds. OwnerOfFile builds a TempPackOwner from the file's resolved path and, for an
 * index, its size and a CRC of its leading bytes. OwnerRecordText and ParseOwnerRecord turn that
 * into key=value lines and back, escaping the path so it stays on one line. CheckTempPackFolder
 * only reads, ClaimTempPackFolder writes the record before packs go in, and SettleTempPackFolder
 * removes or rewrites it afterwards. Each of the three compares the whole record with operator==
 * and asks FolderHoldsTempPacks whether any pack is left.
 */
#include "block/temp_pack_owner.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

#include "package/package_index.h"
#include "platform/files.h"

namespace qv {
namespace {

// '%', CR and LF escaped, so the path is one line whatever it holds.
std::string Escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '%')
      out += "%25";
    else if (c == '\r')
      out += "%0D";
    else if (c == '\n')
      out += "%0A";
    else
      out += c;
  }
  return out;
}

std::optional<std::string> Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // substr shortens the code at the text's end, so a trailing "%" or "%2" fails; lower-case
    // codes such as "%0d" fail too, since Escape writes upper case only.
    const std::string code = text.substr(i + 1, 2);
    if (code == "25")
      out += '%';
    else if (code == "0D")
      out += '\r';
    else if (code == "0A")
      out += '\n';
    else
      return std::nullopt;
    // Skips the two code characters; the loop's ++i has already accounted for the '%'.
    i += 2;
  }
  return out;
}

std::optional<std::uint64_t> Decimal(const std::string& text) {
  // At most 19 digits, so stoull cannot overflow: nineteen nines is below 2^64.
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoull(text);
}

std::optional<std::uint32_t> Hex8(const std::string& text) {
  // Only lower-case digits are accepted, the form OwnerRecordText writes; eight hex digits always
  // fit 32 bits.
  if (text.size() != 8 || text.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
  return std::uint32_t(std::stoul(text, nullptr, 16));
}

std::optional<TempPackOwner> ReadRecord(FileSystem& files, const std::filesystem::path& path) {
  ReadFileResult file = ReadWholeFile(files, path);
  if (file.status != ReadFileStatus::Ok) return std::nullopt;
  // A record that does not parse gives nullopt just as a missing file does, so callers treat both
  // alike.
  return ParseOwnerRecord(std::string(reinterpret_cast<const char*>(file.bytes.data()), std::size_t(file.size)));
}

bool WriteRecord(FileSystem& files, const std::filesystem::path& folder, const TempPackOwner& owner) {
  const std::string text = OwnerRecordText(owner);
  return WriteFileReplacing(files, folder / kOwnerRecordName, text.data(), text.size());
}

}  // namespace

std::optional<TempPackOwner> OwnerOfFile(FileSystem& files, const std::filesystem::path& path, bool isIndex) {
  FileHandle file(files, files.OpenRead(path));
  if (!file.valid()) return std::nullopt;
  const auto size = files.Size(file.get());
  if (!size) return std::nullopt;
  // Only the first kOwnerProbeBytes bytes are read; an empty file gives an empty head, no loop
  // pass and a CRC of 0.
  std::vector<std::uint8_t> head(std::size_t(std::min<std::uint64_t>(*size, kOwnerProbeBytes)));
  if (!head.empty() && !files.ReadAt(file.get(), head.data(), head.size(), 0)) return std::nullopt;

  TempPackOwner owner;
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
  // When resolving fails, the absolute path is tried, and when that fails too the path is kept as
  // given.
  if (ec) resolved = std::filesystem::absolute(path, ec);
  owner.file = (ec ? path : resolved).string();
  if (!isIndex) return owner;  // a Save replaces a loose file whole: its path is all that lasts
  owner.size = *size;
  // Only what a Save of the package leaves as it is: the header and each record's
  // last field. Offsets and sizes change with every Save, by this tool folder or
  // another one, and must not make this game's packs look like another's.
  std::uint32_t crc = std::uint32_t(crc32(0, head.data(), uInt(std::min<std::size_t>(head.size(), kIndexHeaderSize))));
  // Adds the 8 bytes at offset 24 of each record only when they lie wholly inside the probed head;
  // a record cut off at the probe limit adds nothing.
  for (std::size_t at = kIndexHeaderSize + 24; at + 8 <= head.size(); at += kIndexRecordSize)
    crc = std::uint32_t(crc32(crc, head.data() + at, 8));
  owner.crc = crc;
  return owner;
}

std::string OwnerRecordText(const TempPackOwner& owner) {
  char crc[16];
  // Pads to eight lower-case digits, exactly what Hex8 demands when the record is read back.
  std::snprintf(crc, sizeof crc, "%.8x", unsigned(owner.crc));
  return "file=" + Escape(owner.file) + "\nsize=" + std::to_string(owner.size) + "\ncrc=" + crc + "\n";
}

std::optional<TempPackOwner> ParseOwnerRecord(const std::string& text) {
  std::optional<std::string> file, size, crc;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    // Accepts CRLF line ends; lines without '=' are skipped and a repeated key keeps its last
    // value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "file")
      file = value;
    else if (key == "size")
      size = value;
    else if (key == "crc")
      crc = value;
  }
  if (!file || !size || !crc) return std::nullopt;
  TempPackOwner owner;
  const auto path = Unescape(*file);
  const auto length = Decimal(*size);
  const auto sum = Hex8(*crc);
  // An empty path is refused, so a parsed record always names a file.
  if (!path || path->empty() || !length || !sum) return std::nullopt;
  owner.file = *path;
  owner.size = *length;
  owner.crc = *sum;
  return owner;
}

bool FolderHoldsTempPacks(const std::filesystem::path& folder) {
  std::error_code ec;
  // An error while listing ends the loop, so a missing or unreadable folder counts as holding no
  // packs.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // find_first_not_of returning 8 means the first eight characters are digits, as in
    // "00000000.sbd".
    if (name.size() == 12 && name.compare(8, 4, ".sbd") == 0 && name.find_first_not_of("0123456789") == 8)
      return true;
  }
  return false;
}

PackFolderCheck CheckTempPackFolder(FileSystem& files, const std::filesystem::path& folder,
                                    const std::optional<TempPackOwner>& self) {
  PackFolderCheck check;
  const auto record = folder / kOwnerRecordName;
  if (!files.Exists(record)) return check;
  const auto recorded = ReadRecord(files, record);
  // Packs left under an unreadable record, or with self nullopt, fall through to OtherFile with
  // recordedFile empty.
  if ((recorded && self && *recorded == *self) || !FolderHoldsTempPacks(folder)) {
    check.owner = PackFolderOwner::ThisFile;
    return check;
  }
  check.owner = PackFolderOwner::OtherFile;
  if (recorded) check.recordedFile = recorded->file;
  return check;
}

bool ClaimTempPackFolder(FileSystem& files, const std::filesystem::path& folder, const TempPackOwner& self) {
  if (!files.CreateDirectories(folder)) return false;
  const auto record = folder / kOwnerRecordName;
  if (files.Exists(record)) {
    const auto recorded = ReadRecord(files, record);
    if (recorded && *recorded == self) return true;
    // The record is unreadable or names another file and packs remain: nothing is written.
    if (FolderHoldsTempPacks(folder)) return false;
  }
  // A folder without a record: its packs, if any, are taken as this file's.
  return WriteRecord(files, folder, self);
}

bool SettleTempPackFolder(FileSystem& files, const std::filesystem::path& folder,
                          const std::optional<TempPackOwner>& self) {
  const auto record = folder / kOwnerRecordName;
  // With no pack left the record goes, whatever it said; otherwise it is rewritten for self, which
  // fails when self is nullopt.
  if (!FolderHoldsTempPacks(folder)) return !files.Exists(record) || files.Remove(record);
  return self && WriteRecord(files, folder, *self);
}

}  // namespace qv
