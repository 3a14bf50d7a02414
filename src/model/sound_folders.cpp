/*
 * Runs the two batch sound-folder conversions through one shared dialogue. Each public entry
 * builds a ChooseFolder, either the Ui's folder picker or a chooser answering with folders given
 * on the command line, and passes it on to G1lToOgg or OggToG1l. AskAndConvert asks for the source
 * first and then the destination, checking each with PickExistingFolder. Only when both are
 * existing directories does it run the conversion and tell its report through the store's Ui. A
 * refused folder is told once and yields a default FolderConversionResult with nothing converted.
 */
#include "model/sound_folders.h"

#include <filesystem>
#include <functional>
#include <string>
#include <optional>
#include <system_error>

#include "package/store.h"
#include "platform/utf8_path.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The picker's answer for `title`, or the folder given in its place (the command line).
using ChooseFolder = std::function<std::optional<std::string>(const char* title, bool source)>;

// Refuses no answer, an empty answer and anything that is not an existing directory; an error from
// the check counts as not a directory instead of throwing.
std::optional<fs::path> PickExistingFolder(const ChooseFolder& choose, const char* title, bool isSource) {
  auto chosen = choose(title, isSource);
  if (!chosen || chosen->empty()) return std::nullopt;
  fs::path folder = PathFromUtf8(*chosen);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return folder;
}

template <typename Convert>
FolderConversionResult AskAndConvert(Store& store, const ChooseFolder& choose, const char* sourceTitle,
                                     const char* destinationTitle, Convert convert) {
  FolderConversionResult result;
  const auto source = PickExistingFolder(choose, sourceTitle, true);
  // The destination is never asked for once the source is refused, so a cancelled source shows a
  // single message.
  if (!source) {
    store.ui().Tell(kSourceFolderInvalidText);
    return result;
  }
  const auto destination = PickExistingFolder(choose, destinationTitle, false);
  if (!destination) {
    store.ui().Tell(kConversionCancelledText);
    return result;
  }
  // Reached only with both folders checked; the report is told whatever it contains.
  result = convert(*source, *destination);
  Tell(store.ui(), result.report);
  return result;
}

ChooseFolder Picker(Store& store) {
  // The picker asks by title alone and ignores whether the source or the destination is wanted.
  return [&store](const char* title, bool) { return store.ui().PickFolder(title); };
}

ChooseFolder Given(const fs::path& source, const fs::path& destination) {
  // Answers from its own copies of the two paths, so the caller's paths need not outlive the
  // chooser.
  return [source, destination](const char*, bool isSource) {
    return std::optional<std::string>(PathToUtf8(isSource ? source : destination));
  };
}

FolderConversionResult G1lToOgg(Store& store, const ChooseFolder& choose) {
  return AskAndConvert(store, choose, kG1lSourcePickerTitle, kOggDestinationPickerTitle,
                       [&](const fs::path& source, const fs::path& destination) {
                         return ConvertFilesG1lToOgg(store, source, destination);
                       });
}

FolderConversionResult OggToG1l(Store& store, std::int32_t loopValue, const ChooseFolder& choose) {
  return AskAndConvert(store, choose, kOggSourcePickerTitle, kG1lDestinationPickerTitle,
                       [&](const fs::path& source, const fs::path& destination) {
                         return ConvertFilesOggToG1l(store, source, destination, loopValue);
                       });
}

}  // namespace

FolderConversionResult ConvertFolderG1lToOgg(Store& store) { return G1lToOgg(store, Picker(store)); }

FolderConversionResult ConvertFolderOggToG1l(Store& store, std::int32_t loopValue) {
  return OggToG1l(store, loopValue, Picker(store));
}

FolderConversionResult ConvertFolderG1lToOgg(Store& store, const fs::path& source, const fs::path& destination) {
  return G1lToOgg(store, Given(source, destination));
}

FolderConversionResult ConvertFolderOggToG1l(Store& store, std::int32_t loopValue, const fs::path& source,
                                             const fs::path& destination) {
  return OggToG1l(store, loopValue, Given(source, destination));
}

}  // namespace qv
