// The two folder commands "批量 g1l->ogg" and "批量 ogg->g1l" as the front ends run
// them: the source and destination folders asked for through store.ui(), the
// conversion done (sound/folder_conversion.h) and its report told there.
#pragma once

#include <cstdint>
#include <filesystem>

#include "sound/folder_conversion.h"

namespace qv {

struct Store;

// "批量 g1l->ogg". Asks for the source folder (kG1lSourcePickerTitle), then the
// destination (kOggDestinationPickerTitle), and tells the outcome:
// "指定源目录无效！" for a source that was not chosen or is no folder, "操作取消！"
// for such a destination (nothing else happens), otherwise the conversion's report.
FolderConversionResult ConvertFolderG1lToOgg(Store& store);

// "批量 ogg->g1l", with the same dialogue (kOggSourcePickerTitle,
// kG1lDestinationPickerTitle) and `loopValue` (see LoopValueForBlock).
FolderConversionResult ConvertFolderOggToG1l(Store& store, std::int32_t loopValue);

// The same with the two folders given instead of picked (the command line): told
// as the pickers' answers would be, an empty or missing folder included.
FolderConversionResult ConvertFolderG1lToOgg(Store& store, const std::filesystem::path& source,
                                             const std::filesystem::path& destination);
FolderConversionResult ConvertFolderOggToG1l(Store& store, std::int32_t loopValue, const std::filesystem::path& source,
                                             const std::filesystem::path& destination);

}  // namespace qv
