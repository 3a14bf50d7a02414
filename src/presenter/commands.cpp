/*
 * Holds the single table of commands in menu order, with each command's menu text, accelerator,
 * status-bar prompt and object name, and looks entries up in it by id or by name. The table is
 * constexpr, so it is ready before any code runs, and both lookups are linear scans over its
 * entries.
 */
#include "presenter/commands.h"

#include <array>

namespace qv {
namespace {

// 21 entries, one for each enumerator of Command and none repeated; FindCommand's scan depends on
// every id being present.
constexpr std::array<CommandInfo, 21> kCommands{{
    {Command::Open, "打开(&O)\tCtrl+O", "Ctrl+O", "展开游戏图片资源目录", "Open"},
    {Command::ChangeFolder, "更改游戏路径", "", "重新设置您的游戏目录\n", "ChangeFolder"},
    {Command::Exit, "退出(&X)", "", "退出应用程序", "Exit"},
    {Command::Import, "导入(&I)\tCtrl+I", "Ctrl+I", "导入用于修改的图片或其他数据", "Import"},
    {Command::Export, "导出(&E)\tCtrl+E", "Ctrl+E", "导出当前浏览的图片或其他数据", "Export"},
    {Command::Save, "保存(&S)\tCtrl+S", "Ctrl+S",
     "保存修改到资源文件，只有执行本命令文件才会被真正的修改！", "Save"},
    {Command::Restore, "还原(&R)\tCtrl+R", "Ctrl+R", "撤消选中资源文件的所有修改", "Restore"},
    {Command::PreviousBlock, "上一个数据块(&Z)\tCtrl+Z", "Ctrl+Z", "浏览上一个数据块", "PreviousBlock"},
    {Command::NextBlock, "下一个数据块(&X)\tCtrl+X", "Ctrl+X", "浏览下一个数据块", "NextBlock"},
    {Command::FirstBlock, "第一个数据块(&Home)\tCtrl+Home", "Ctrl+Home", "跳至第一个数据块", "FirstBlock"},
    {Command::LastBlock, "最后一个数据块(&End)\tCtrl+End", "Ctrl+End", "跳至最后一个数据块", "LastBlock"},
    {Command::GoToBlock, "转到数据块...(&P)\tCtrl+P", "Ctrl+P", "输入数值，转至指定数据块", "GoToBlock"},
    {Command::PreviousFrame, "前一帧(&C)\tCtrl+C", "Ctrl+C", "浏览前面一帧", "PreviousFrame"},
    {Command::NextFrame, "下一帧(&V)\tCtrl+V", "Ctrl+V", "浏览后面一帧", "NextFrame"},
    {Command::GoToFrame, "转到帧...(&L)\tCtrl+L", "Ctrl+L", "输入数值，转至特定帧", "GoToFrame"},
    {Command::ForcedImport, "强制导入", "", "在目前位置强制导入头像", "ForcedImport"},
    {Command::BatchImport, "批量导入...", "", "将符合命名规则的多个图片一次性导入到资源包中", "BatchImport"},
    {Command::BatchExport, "批量导出...", "", "", "BatchExport"},
    {Command::BatchG1lToOgg, "批量 g1l->ogg", "", "批量将g1l文件转换成ogg格式音乐文件", "BatchG1lToOgg"},
    {Command::BatchOggToG1l, "批量 ogg->g1l", "", "批量将ogg格式音乐文件转换成g1l文件", "BatchOggToG1l"},
    {Command::About, "关于 Quorvel(&A)...", "", "显示程序信息、版本号和版权信息\n关于", "About"},
}};

}  // namespace

// The array has static storage, so the span over it stays valid for the whole run.
std::span<const CommandInfo> CommandTable() { return kCommands; }

const CommandInfo& FindCommand(Command id) {
  for (const auto& c : kCommands)
    if (c.id == id) return c;
  return kCommands.front();  // unreachable: the table holds every command
}

// Names compare exactly, case included: "nextblock" gives nullopt, "NextBlock" gives
// Command::NextBlock.
std::optional<Command> CommandNamed(std::string_view name) {
  for (const auto& c : kCommands)
    if (c.name == name) return c.id;
  return std::nullopt;
}

}  // namespace qv
