// The two folder commands "批量 g1l->ogg" and "批量 ogg->g1l": every G1L (OGG)
// file directly inside a folder the user picks becomes an OGG (G1L) file of the
// same name in a second folder the user picks. Files already there are replaced.
//
// G1L file written (little-endian): "_L1G", "0000", total length 28 + 32 + n, 28,
// 0, 1, 28 (offset of the leaf), then the sound leaf of sound_leaf.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qv {

struct Store;

inline constexpr const char kG1lSourcePickerTitle[] = "请指定存放g1l文件的源目录";
inline constexpr const char kOggSourcePickerTitle[] = "请指定存放ogg文件的源目录";
inline constexpr const char kOggDestinationPickerTitle[] = "请指定存放转换后ogg文件的存放路径";
inline constexpr const char kG1lDestinationPickerTitle[] = "请指定存放转换后g1l文件的存放路径";
inline constexpr const char kSourceFolderInvalidText[] = "指定源目录无效！";
inline constexpr const char kConversionCancelledText[] = "操作取消！";
inline constexpr const char kG1lFolderDoneText[] = "目录下所有g1l文件转换完成！";
inline constexpr const char kOggFolderDoneText[] = "目录下所有ogg文件转换完成！";
// Followed by the skipped file names, one a line.
inline constexpr const char kFilesSkippedText[] = "以下文件无法转换，已跳过：";

struct FolderConversionResult {
  bool ran = false;                    // both folders were valid and the listing was done
  std::vector<std::string> converted;  // source file names, in the order handled
  std::vector<std::string> skipped;    // matching names that could not be read, converted or written
};

// "批量 g1l->ogg". Asks the Ui for the source and destination folders and tells
// the outcome: "指定源目录无效！" or "操作取消！" for a folder that was not chosen
// or does not exist (nothing else happens), otherwise the skipped files (when there
// are any) and then "目录下所有g1l文件转换完成！". Files whose name ends in "g1l" in
// any case are converted; a file shorter than 60 bytes, or whose leaf states more
// Ogg bytes than the file holds, or that cannot be read or written, is skipped and
// the next one taken. Source files are never changed; each output is written
// under a temporary name and renamed, so a failed write leaves no partial file.
FolderConversionResult ConvertFolderG1lToOgg(Store& store);

// "批量 ogg->g1l", with the same dialogue. Every file whose name ends in "ogg" in
// any case is wrapped as it is, with `loopValue` (see LoopValueForBlock) in its
// leaf; a file too long for the 32-bit length fields is skipped.
FolderConversionResult ConvertFolderOggToG1l(Store& store, std::int32_t loopValue);

// The same with the two folders given instead of picked (the command line): told
// as the pickers' answers would be, an empty or missing folder included.
FolderConversionResult ConvertFolderG1lToOgg(Store& store, const std::filesystem::path& source,
                                             const std::filesystem::path& destination);
FolderConversionResult ConvertFolderOggToG1l(Store& store, std::int32_t loopValue, const std::filesystem::path& source,
                                             const std::filesystem::path& destination);

}  // namespace qv
