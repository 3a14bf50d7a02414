#include "sound/folder_conversion.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

#include "package/alloc.h"
#include "package/byte_order.h"
#include "package/store.h"
#include "sound/sound_leaf.h"
#include "platform/utf8_path.h"
#include "text/translate.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A G1L file must hold its own header and a whole leaf header.
constexpr std::uint64_t kMinG1lFile = kG1lHeaderSize + kSoundHeaderSize;
// The skipped-files message names at most this many; a count stands for the rest.
constexpr std::size_t kSkippedNamesShown = 20;

struct Direction {
  const char* sourceTitle;
  const char* destinationTitle;
  const char* doneText;
  std::string_view fromExtension;
  std::string_view toExtension;
};

constexpr Direction kG1lToOgg{kG1lSourcePickerTitle, kOggDestinationPickerTitle, kG1lFolderDoneText,
                              "g1l", "ogg"};
constexpr Direction kOggToG1l{kOggSourcePickerTitle, kG1lDestinationPickerTitle, kOggFolderDoneText,
                              "ogg", "g1l"};

// Asks for the source or the destination folder, with the picker's title: the Ui's
// picker, or the folders given.
using ChooseFolder = std::function<std::optional<std::string>(const char* title, bool source)>;

std::optional<fs::path> PickExistingFolder(const ChooseFolder& choose, const char* title, bool source) {
  auto chosen = choose(title, source);
  if (!chosen || chosen->empty()) return std::nullopt;
  fs::path folder = PathFromUtf8(*chosen);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

// The last three bytes of the name, ASCII lower-cased, compared with `extension`.
bool EndsWithExtension(std::string_view name, std::string_view extension) {
  if (name.size() < extension.size()) return false;
  std::string_view tail = name.substr(name.size() - extension.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != extension[i]) return false;
  }
  return true;
}

struct Listing {
  bool ok = false;
  std::vector<std::string> files;   // regular files whose name matches
  std::vector<std::string> others;  // matching names that are neither folders nor regular files
};

// Taken whole before any file is written, so outputs landing in the same folder
// are not listed.
Listing ListMatchingFiles(const fs::path& folder, std::string_view extension) {
  Listing listing;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return listing;
  listing.ok = true;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = PathToUtf8(it->path().filename());
    if (!EndsWithExtension(name, extension)) continue;
    std::error_code typeError;
    if (it->is_directory(typeError)) continue;
    // Pipes, sockets and devices could block a read or never end; they are not files.
    if (it->is_regular_file(typeError))
      listing.files.push_back(std::move(name));
    else
      listing.others.push_back(std::move(name));
  }
  std::sort(listing.files.begin(), listing.files.end());
  std::sort(listing.others.begin(), listing.others.end());
  return listing;
}

// One file's conversion; false when it is skipped. Messages of failed allocations
// are shown on the way; every other refusal is collected by the caller.
using Converter = bool (*)(Store& store, std::span<const std::uint8_t> file, const fs::path& output,
                           std::int32_t loopValue);

bool G1lFileToOgg(Store& store, std::span<const std::uint8_t> file, const fs::path& output, std::int32_t) {
  if (file.size() < kMinG1lFile) return false;
  const auto leaf = file.subspan(kG1lHeaderSize);
  Buffer ogg = AllocBlockBuffer(store.ui(), leaf.size());
  if (!ogg) return false;
  const auto n = G1lToOgg(leaf, ogg.span());
  if (!n) return false;
  return WriteFileReplacing(store.files(), output, ogg.data(), *n);
}

bool OggFileToG1l(Store& store, std::span<const std::uint8_t> file, const fs::path& output,
                  std::int32_t loopValue) {
  const std::uint64_t total = std::uint64_t(file.size()) + kMinG1lFile;
  if (total > UINT32_MAX) return false;
  Buffer g1l = AllocBlockBuffer(store.ui(), total);
  if (!g1l) return false;
  std::uint8_t* header = g1l.data();
  std::memcpy(header, "_L1G", 4);
  std::memcpy(header + 4, "0000", 4);
  StoreLE32(header + 8, std::uint32_t(total));
  StoreLE32(header + 12, kG1lHeaderSize);
  StoreLE32(header + 16, 0);
  StoreLE32(header + 20, 1);
  StoreLE32(header + 24, kG1lHeaderSize);
  if (OggToG1l(file, g1l.span().subspan(kG1lHeaderSize), loopValue) == 0) return false;
  return WriteFileReplacing(store.files(), output, g1l.data(), std::size_t(total));
}

void TellSkipped(Store& store, const std::vector<std::string>& skipped) {
  if (skipped.empty()) return;
  std::string text = Tr(kFilesSkippedText);
  for (std::size_t i = 0; i < skipped.size() && i < kSkippedNamesShown; ++i) text += "\n" + skipped[i];
  if (skipped.size() > kSkippedNamesShown) text += Tr("\n……共") + std::to_string(skipped.size()) + Tr("个文件");
  store.ui().Tell(text);
}

FolderConversionResult ConvertFolder(Store& store, const Direction& direction, Converter convert,
                                     std::int32_t loopValue, const ChooseFolder& choose) {
  FolderConversionResult result;
  const auto source = PickExistingFolder(choose, direction.sourceTitle, true);
  if (!source) {
    store.ui().Tell(kSourceFolderInvalidText);
    return result;
  }
  const auto destination = PickExistingFolder(choose, direction.destinationTitle, false);
  if (!destination) {
    store.ui().Tell(kConversionCancelledText);
    return result;
  }
  Listing listing = ListMatchingFiles(*source, direction.fromExtension);
  if (!listing.ok) {
    store.ui().Tell(kSourceFolderInvalidText);
    return result;
  }
  result.ran = true;
  result.skipped = std::move(listing.others);

  for (const std::string& name : listing.files) {
    std::string outputName = name.substr(0, name.size() - direction.fromExtension.size());
    outputName += direction.toExtension;
    bool done = false;
    {
      ReadFileResult read = ReadWholeFile(store.files(), *source / PathFromUtf8(name));
      if (read.status == ReadFileStatus::NoMemory) ShowAllocFailure(store.ui(), read.size);
      if (read.status == ReadFileStatus::Ok)
        done = convert(store, {read.bytes.data(), std::size_t(read.size)}, *destination / PathFromUtf8(outputName), loopValue);
    }
    (done ? result.converted : result.skipped).push_back(name);
  }
  std::sort(result.skipped.begin(), result.skipped.end());

  TellSkipped(store, result.skipped);
  store.ui().Tell(direction.doneText);
  return result;
}

ChooseFolder Picker(Store& store) {
  return [&store](const char* title, bool) { return store.ui().PickFolder(title); };
}

// The given folders in place of the pickers' answers: the source, then the destination.
ChooseFolder Given(const fs::path& source, const fs::path& destination) {
  return [source, destination](const char*, bool isSource) {
    return std::optional<std::string>(PathToUtf8(isSource ? source : destination));
  };
}

}  // namespace

FolderConversionResult ConvertFolderG1lToOgg(Store& store) {
  return ConvertFolder(store, kG1lToOgg, G1lFileToOgg, 0, Picker(store));
}

FolderConversionResult ConvertFolderOggToG1l(Store& store, std::int32_t loopValue) {
  return ConvertFolder(store, kOggToG1l, OggFileToG1l, loopValue, Picker(store));
}

FolderConversionResult ConvertFolderG1lToOgg(Store& store, const fs::path& source, const fs::path& destination) {
  return ConvertFolder(store, kG1lToOgg, G1lFileToOgg, 0, Given(source, destination));
}

FolderConversionResult ConvertFolderOggToG1l(Store& store, std::int32_t loopValue, const fs::path& source,
                                             const fs::path& destination) {
  return ConvertFolder(store, kOggToG1l, OggFileToG1l, loopValue, Given(source, destination));
}

}  // namespace qv
