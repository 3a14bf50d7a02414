// The game folder: the settings file beside the tool that remembers it, and the
// listing of what in it the tool can open. No Qt here, so the rules are plain to test.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// "Quorvel.ini" in the tool folder: section "GamePath" key "PATH_Velk" holds the game
// folder as the user chose it; section "TOOLSET" holds the options (ApplyToolSettings).
inline constexpr char kSettingsFileName[] = "Quorvel.ini";
inline constexpr char kGamePathSection[] = "GamePath";
inline constexpr char kGamePathKey[] = "PATH_Velk";

inline constexpr char kFolderPickerTitle[] = "请设置Velk的游戏目录";
inline constexpr char kFolderErrorCaption[] = "出错啦";
inline constexpr char kFolderErrorText[] = "无法访问指定目录，请重新选择游戏目录！";
inline constexpr char kTreeRootText[] = "文件目录";
inline constexpr char kBusyRefusalText[] = "正在处理数据包中……请勿切换所选文件！";

// Drops trailing separators while at least two characters remain, so "/" stays "/".
std::string StripTrailingBackslashes(std::string path);

// True when `path` names an existing folder (an empty path does not).
bool IsExistingFolder(const std::string& path);

// A file the tree lists: its name ends in ".bin" or ".g1l" in any letter case, or it
// is exactly "DATA0.VLK" (the index; a lower-case "data0.vlk" is not it).
bool IsListedFile(std::string_view name);

// One folder or file of the listing. Names only, no paths.
struct GameFileNode {
  std::string name;
  bool folder = false;
  std::vector<GameFileNode> children;  // folders and files as the listing found them
};

// Lists under `parent` every listed file of `folder` and, recursively, every
// sub-folder that holds one somewhere below it; folders without any listed file are
// left out. Entries are taken in name order (the letter case ignored) so the tree
// reads the same on every file system. A folder that cannot be read adds nothing.
// Folder links are followed, but never into a folder already being listed above, so
// a link back to an ancestor cannot make the listing endless. True when at least
// one file was added below `parent`.
bool ScanFolder(const std::filesystem::path& folder, GameFileNode& parent);

}  // namespace qv
