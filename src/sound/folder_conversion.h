// The work of the two folder commands "批量 g1l->ogg" and "批量 ogg->g1l" (the
// model's sound_folders.h asks for the folders): every G1L (OGG) file directly
// inside a source folder becomes an OGG (G1L) file of the same name in a
// destination folder. Files already there are replaced.
//
// G1L file written (little-endian): "_L1G", "0000", total length 28 + 32 + n, 28,
// 0, 1, 28 (offset of the leaf), then the sound leaf of sound_leaf.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "package/status.h"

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
  // What the user is told, in order: "指定源目录无效！" when the source cannot be
  // listed (nothing else happens); otherwise a buffer that could not be had (about
  // the file), the skipped files (kFilesSkippedText and their names, when there are
  // any) and then the done text (kG1lFolderDoneText or kOggFolderDoneText).
  Report report;
};

// "批量 g1l->ogg" between two existing folders. Files whose name ends in "g1l" in
// any case are converted; a file shorter than 60 bytes, or whose leaf states more
// Ogg bytes than the file holds, or that cannot be read or written, is skipped and
// the next one taken. Source files are never changed; each output is written
// under a temporary name and renamed, so a failed write leaves no partial file.
// Tells nothing itself.
FolderConversionResult ConvertFilesG1lToOgg(Store& store, const std::filesystem::path& source,
                                            const std::filesystem::path& destination);

// "批量 ogg->g1l", the same way. Every file whose name ends in "ogg" in any case is
// wrapped as it is, with `loopValue` (see LoopValueForBlock) in its leaf; a file
// too long for the 32-bit length fields is skipped.
FolderConversionResult ConvertFilesOggToG1l(Store& store, const std::filesystem::path& source,
                                            const std::filesystem::path& destination, std::int32_t loopValue);

}  // namespace qv
