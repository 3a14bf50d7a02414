// Texts of the originals store, restore and patch files, shown by the front ends.
#pragma once

#include <cstdio>
#include <string>

#include "patch/patch_ops.h"

namespace qv {

// A text with printf placeholders filled in (the translated format's), cut at
// 1,023 bytes.
template <typename... Args>
std::string Formatted(const char* format, Args... args) {
  char text[1024];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// English: "Not a patch file!"
inline constexpr char kPatchNotPatchText[] = "不是补丁文件！";
// English: "The patch file is of a newer version!"
inline constexpr char kPatchVersionText[] = "补丁文件的版本较新，无法读取！";
// English: "The patch file is damaged!"
inline constexpr char kPatchDamagedText[] = "补丁文件已损坏！";
// English: "The patch's blocks are larger than the game can take; nothing was applied!"
inline constexpr char kPatchTooLargeText[] = "补丁的数据块超出游戏能容纳的大小，未应用！";
// English: "The original data could not be kept; nothing was saved!"
inline constexpr char kKeepOriginalsFailedText[] = "无法保留原始数据，未保存！";
// English: "A block of the patch was changed by another save meanwhile; nothing was applied!"
inline constexpr char kPatchOvertakenText[] = "补丁的数据块已被另一个保存改动，未应用！";
// English: "Another save of this game is running; the patch was not applied!"
inline constexpr char kPatchBusyText[] = "该游戏的另一个保存正在进行，补丁未应用！";
// Ends a Save's failure during an apply, in place of the Save's own ending.
// English: "\nThe patch's temporary packs were removed."
inline constexpr char kPatchPacksRemovedText[] = "\n补丁的临时数据包已删除。";
// English: "The patch's temporary packs could not be written; nothing was applied!"
inline constexpr char kApplyPacksFailedText[] = "补丁的临时数据包写入失败，未应用！";
// English: "No original data has been kept for this game."
inline constexpr char kNoOriginalsText[] = "该游戏没有保留的原始数据。";
// English: "The kept original data is damaged!"
inline constexpr char kOriginalsDamagedText[] = "保留的原始数据已损坏！";
// English: "The game's files changed in a way the kept data cannot undo; nothing was restored!"
inline constexpr char kRestoreMismatchText[] = "游戏文件的改动无法用保留的原始数据还原，未还原！";
// English: "Restoring failed; the game's files are as before!"
inline constexpr char kRestoreFailedText[] = "还原失败，游戏文件保持原样！";
// English: "A data file of the game is cut short; nothing was restored!"
inline constexpr char kRestoreDataCutText[] = "游戏的数据文件不完整，未还原！";
// English: "\nRestoring writes a new copy of every data file first: the disk needs room for a second copy of each."
inline constexpr char kRestoreRoomText[] = "\n还原时先为每个数据文件写一份新副本：磁盘需要能再放下每个数据文件一份。";
// English: "Another save of this game is running; nothing was restored!"
inline constexpr char kRestoreBusyText[] = "该游戏的另一个保存正在进行，未还原！";
// English: "The restore was cut short; it will be finished when the game is next opened!"
inline constexpr char kRestoreUnfinishedText[] = "还原未完成，下次打开该游戏时将完成还原！";
// English: "There are unsaved edits; save or restore them first!"
inline constexpr char kPendingEditsText[] = "有未保存的修改，请先保存或还原！";

// English: "Other saves kept changing the game's files; nothing was read, try again!"
inline constexpr char kPackageBusyText[] = "游戏文件正被其他保存不断改动，未能读取，请稍后再试！";

// English: "A block of the game could not be read!"
inline constexpr char kBlockUnreadableText[] = "游戏的数据块读取失败！";

// How an entry of a patch fits the game (a CheckPatch result), as the front ends list it.
inline const char* FitText(Fit fit) {
  switch (fit) {
    case Fit::Fits: return "可以应用";                // English: "fits"
    case Fit::AlreadyApplied: return "已是补丁内容";  // English: "already patched"
    case Fit::Conflict: return "冲突";                // English: "conflict"
    case Fit::Missing: return "游戏中没有此数据块";   // English: "no such block in the game"
  }
  return "";
}

}  // namespace qv
