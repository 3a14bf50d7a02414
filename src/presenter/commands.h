// The command ids of the menus, keys and toolbar, and the private message numbers
// by which one pane hands a command to another (or the batch worker asks the view
// to load or show). The numbers are those the windows route; the texts are what
// the menus and the status bar show.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace qv {

enum class Command : int {
  Open = 32773,           // the tree's Open
  ChangeFolder = 32776,   // the tree's change-game-folder
  Exit = 57665,
  Import = 32790,
  Export = 32792,
  Save = 32789,
  Restore = 32795,
  PreviousBlock = 32780,
  NextBlock = 32777,
  FirstBlock = 32783,
  LastBlock = 32784,
  GoToBlock = 32797,
  PreviousFrame = 32808,
  NextFrame = 32809,
  GoToFrame = 32811,
  ForcedImport = 32815,   // context menu only
  BatchImport = 32802,
  BatchExport = 32803,
  BatchG1lToOgg = 32817,
  BatchOggToG1l = 32818,
  About = 57664,
};

// Private messages: 6144 + n, both parameters 0, answered with 0.
inline constexpr int kPrivateMessageBase = 6144;

enum PrivateMessage : int {
  kMsgTreeOpen = kPrivateMessageBase + 1,             // 6145 to the tree: Open
  kMsgTreeChangeFolder = kPrivateMessageBase + 2,     // 6146 to the tree: change game folder
  kMsgEnableChangeFolder = kPrivateMessageBase + 3,   // 6147 to the main frame
  kMsgOpenSelectedFile = kPrivateMessageBase + 4,     // 6148 to the view
  kMsgPreviousBlock = kPrivateMessageBase + 5,        // 6149
  kMsgFirstBlock = kPrivateMessageBase + 6,           // 6150
  kMsgNextBlock = kPrivateMessageBase + 7,            // 6151
  kMsgLastBlock = kPrivateMessageBase + 8,            // 6152
  kMsgResetView = kPrivateMessageBase + 9,            // 6153
  kMsgImport = kPrivateMessageBase + 16,              // 6160
  kMsgExport = kPrivateMessageBase + 17,              // 6161
  kMsgSave = kPrivateMessageBase + 18,                // 6162
  kMsgRestore = kPrivateMessageBase + 19,             // 6163
  kMsgGoToBlock = kPrivateMessageBase + 20,           // 6164
  kMsgBatchImport = kPrivateMessageBase + 22,         // 6166
  kMsgBatchExport = kPrivateMessageBase + 23,         // 6167
  kMsgProgress = kPrivateMessageBase + 24,            // 6168 to the progress dialog
  kMsgShowFrame = kPrivateMessageBase + 25,           // 6169
  kMsgNextFrame = kPrivateMessageBase + 26,           // 6170
  kMsgPreviousFrame = kPrivateMessageBase + 27,       // 6171
  kMsgLoadCurrentBlock = kPrivateMessageBase + 28,    // 6172
  kMsgGoToFrame = kPrivateMessageBase + 30,           // 6174
  kMsgBatchG1lToOgg = kPrivateMessageBase + 31,       // 6175
  kMsgBatchOggToG1l = kPrivateMessageBase + 32,       // 6176
};

// What each command shows. `menuText` carries the key after a tab; `key` is the
// accelerator ("Ctrl+O"), empty when there is none; `prompt` is the status-bar
// text while the item is highlighted, empty when there is none.
struct CommandInfo {
  Command id;
  std::string_view menuText;
  std::string_view key;
  std::string_view prompt;
  // The private message a pane other than the view sends for it, or 0.
  int relayMessage;
};

// Every command of the menus, in the order of the table the windows are built from.
std::span<const CommandInfo> CommandTable();

// The entry of `id`; nullopt for a number that is no command.
std::optional<CommandInfo> FindCommand(int id);
inline std::optional<CommandInfo> FindCommand(Command id) { return FindCommand(int(id)); }

// The command a private message to the view stands for; nullopt for messages that
// are no view command (6148, 6153, 6169, 6172 and the messages to other windows).
std::optional<Command> CommandOfMessage(int message);

}  // namespace qv
