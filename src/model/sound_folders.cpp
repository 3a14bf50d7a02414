#include "model/sound_folders.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "package/store.h"
#include "platform/utf8_path.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> PickExistingFolder(Store& store, const char* title) {
  auto chosen = store.ui().PickFolder(title);
  if (!chosen || chosen->empty()) return std::nullopt;
  fs::path folder = PathFromUtf8(*chosen);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

template <typename Convert>
FolderConversionResult AskAndConvert(Store& store, const char* sourceTitle, const char* destinationTitle,
                                     Convert convert) {
  FolderConversionResult result;
  const auto source = PickExistingFolder(store, sourceTitle);
  if (!source) {
    store.ui().Tell(kSourceFolderInvalidText);
    return result;
  }
  const auto destination = PickExistingFolder(store, destinationTitle);
  if (!destination) {
    store.ui().Tell(kConversionCancelledText);
    return result;
  }
  result = convert(*source, *destination);
  Tell(store.ui(), result.report);
  return result;
}

}  // namespace

FolderConversionResult ConvertFolderG1lToOgg(Store& store) {
  return AskAndConvert(store, kG1lSourcePickerTitle, kOggDestinationPickerTitle,
                       [&](const fs::path& source, const fs::path& destination) {
                         return ConvertFilesG1lToOgg(store, source, destination);
                       });
}

FolderConversionResult ConvertFolderOggToG1l(Store& store, std::int32_t loopValue) {
  return AskAndConvert(store, kOggSourcePickerTitle, kG1lDestinationPickerTitle,
                       [&](const fs::path& source, const fs::path& destination) {
                         return ConvertFilesOggToG1l(store, source, destination, loopValue);
                       });
}

}  // namespace qv
