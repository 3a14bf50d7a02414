// The commands of the menus, keys and toolbar, by name: what each shows (menu
// text, key, status-bar prompt) and in which order the windows are built. Panes
// run them through the presenter (Browser::Run) or the window that owns them.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace qv {

enum class Command {
  Open,           // the tree's Open
  ChangeFolder,   // the tree's change-game-folder
  Exit,
  Import,
  Export,
  Save,
  Restore,
  PreviousBlock,
  NextBlock,
  FirstBlock,
  LastBlock,
  GoToBlock,
  PreviousFrame,
  NextFrame,
  GoToFrame,
  ForcedImport,   // context menu only
  BatchImport,
  BatchExport,
  BatchG1lToOgg,
  BatchOggToG1l,
  About,
};

// What each command shows. `menuText` carries the key after a tab; `key` is the
// accelerator ("Ctrl+O"), empty when there is none; `prompt` is the status-bar
// text while the item is highlighted, empty when there is none.
struct CommandInfo {
  Command id;
  std::string_view menuText;
  std::string_view key;
  std::string_view prompt;
  // The command's name in object names and logs ("NextBlock").
  std::string_view name;
};

// Every command of the menus, in the order of the table the windows are built from.
std::span<const CommandInfo> CommandTable();

// The entry of `id` (every command has one).
const CommandInfo& FindCommand(Command id);

// The command named `name` (CommandInfo::name); nullopt for a name that is none.
std::optional<Command> CommandNamed(std::string_view name);

}  // namespace qv
