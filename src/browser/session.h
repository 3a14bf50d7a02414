// The browser: what is open (OpenState), the tool's options (ToolSettings), the
// batch job record (BatchJob), all held in one Session with the package store and
// the loaded block; and the controller (Browser) that opens files, loads blocks,
// shows frames and runs the browser's commands, talking to the user only through
// its Host.
//
// Threads. Every operation of Browser runs on one thread, the one that owns the
// Host (the user-interface thread). A batch worker may read and write the flags
// declared std::atomic below from its own thread; for anything else (the tree, the
// index, the counts) it asks the controller's thread to load or show and waits, so
// that thread's writes happen before the worker reads them.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "block/block_tree.h"
#include "browser/commands.h"
#include "browser/host.h"
#include "package/store.h"
#include "platform/buffer.h"
#include "sound/sound_preview.h"

namespace qv {

class ProcessTable;

// What the browser knows about what is open. One per Session. The tool folder is
// the Store's (store.toolFolder); the window handles of the original design (view,
// tree, playback window) are the Host and the front end's own business.
struct OpenState {
  std::filesystem::path gameFolder;    // set by the front end's Open / Change game folder
  std::string selectedName;            // file name without folder ("DATA0.VLK" for a package)
  std::filesystem::path selectedPath;  // full path of the selected file
  bool singleFileMode = false;         // the open file is a loose file of one block
  int blockCount = 0;

  // Written by the batch worker as well.
  std::atomic<int> currentBlock{0};  // 1-based; the loaded block
  std::atomic<int> currentFrame{0};  // 1-based; 0: no frame

  int frameCount = 0;
  int soundCount = 0;
  bool blockHasFrames = false;

  // Enabling flags; the batch worker writes them during an import.
  std::atomic<bool> fileOpen{false};    // block commands, go-to-block, batch commands
  std::atomic<bool> frameShown{false};  // frame commands, import, export
  std::atomic<bool> canSave{false};
  std::atomic<bool> canRestore{false};
  bool portraitImport = false;          // forced portrait import

  // A save or a batch job runs: the tree refuses new selections and loads leave
  // Save and Restore disabled.
  std::atomic<bool> busy{false};

  // The answer to the game-running question: 0 not asked, 1 close the game,
  // 2 leave it running. Asked once per run.
  int gameRunningAnswer = 0;

  bool pictureShown = false;    // shownBitmap is on screen
  bool showBackground = true;   // with no picture, the view shows the background
  Buffer shownBitmap;           // the picture on screen: 4·width·height bytes BGRA, top-down
  int pictureWidth = 300;
  int pictureHeight = 300;
  std::string statusText;       // the picture-size pane
  std::string title;            // the main window's title as last set
};

// Options read from "Quorvel.ini" section "TOOLSET" by the front end's Open; within
// one run they only ever switch on.
struct ToolSettings {
  bool logOut = false;      // debug code in the title, portrait dump, batch change log
  bool importMode = false;  // imports store uncompressed 32-bit textures
  int packMode = 2;         // RewritePackages strategy: 2 append, 0 full
};

// Applies section "TOOLSET" of the settings file at `iniPath` to `settings`: "LOGOUT"
// and "ImportMode" exactly "1" switch their option on, "PackMode" exactly "1" sets
// packMode to 0. A missing file, key or any other value changes nothing.
void ApplyToolSettings(ToolSettings& settings, const std::filesystem::path& iniPath);

// The batch job record. The procedures that run a job are not part of the browser
// core; `cancel`, `done` and `total` cross threads (the progress display reads
// them, the cancel button writes), so they are atomic.
struct BatchJob {
  int mode = 0;      // 1 import, 0 export
  int soundJob = 0;  // 1 sounds, 0 pictures; carried between jobs
  std::string folder;  // without trailing backslashes (or slashes)
  std::string rangeStartText;
  std::string rangeEndText;
  int firstBlock = 0;
  int lastBlock = 0;
  // A job runs (RunBatchJob): sound frames shown meanwhile write no scratch files
  // and decode nothing, since nothing is played during a job.
  std::atomic<bool> running{false};
  std::atomic<bool> cancel{false};
  std::atomic<int> done{0};
  std::atomic<int> total{0};
  int frameNumber = 0;
  std::string statusLine;
};

// Everything one run of the tool holds. The program owns one; each test builds its
// own. Not copyable. The Host, file system and process table must outlive it.
class Session {
 public:
  // `toolFolder`: where Plugins, temppacks, Cache, facetemp and Quorvel.ini live.
  // `processes` null: the system's process table.
  Session(Host& host, FileSystem& files, std::filesystem::path toolFolder,
          ProcessTable* processes = nullptr);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Host& host() { return *host_; }
  ProcessTable& processes() { return *processes_; }
  const std::filesystem::path& toolFolder() const { return store.toolFolder; }

  Store store;  // Ui, files, tool folder, byte order, codec, package index
  BlockTree tree;
  OpenState open;
  ToolSettings settings;
  BatchJob batch;
  VorbisBinding vorbis;
  // The main frame's "更改游戏路径" enabling: set after the first accepted game folder.
  bool changeFolderEnabled = false;

 private:
  Host* host_;
  ProcessTable* processes_;
};

// Texts of the browser (OK boxes carry kProgramTitle as caption).
inline constexpr char kGameRunningCaption[] = "游戏正在运行！";
inline constexpr char kGameRunningQuestion[] =
    "选择\"是\"关闭游戏。\r\n选择\"否\"不关闭，但要保证用的文件游戏不会使用，该选项不会再出现，小白勿选！";
inline constexpr char kGameWillCloseText[] =
    "在选择文件时，如果检测到游戏正在运行会自动关闭，该选项不会再出现，直到重启工具！";
inline constexpr char kGameStaysText[] = "游戏正在运行不会自动关闭，该选项不会再出现，直到重启工具！";
inline constexpr char kUnknownDataText[] = "未知的数据类型!";
inline constexpr char kShowFailedText[] = "图像显示失败！";
inline constexpr char kSoundStatusText[] = "这是一个声音文件！";
inline constexpr char kNotOggText[] = "请选择ogg格式的声音文件！\n";
inline constexpr char kImportUnknownText[] = "读取当前格式失败！";
inline constexpr char kExportUnknownText[] = "未知的图片数据!";
inline constexpr char kForcedNotTextureText[] = "读取当前图片格式失败！";
// The index names no block.
inline constexpr char kEmptyIndexText[] = "索引文件中没有数据块！";
// A file the browser writes (export, scratch sound, portrait dump) cannot be written.
inline constexpr char kFileWriteFailedText[] = "文件写入失败！\n ";
// Save could not write everything; the temporary packs are kept for the next Save.
inline constexpr char kSaveFailedText[] = "保存失败，修改仍保留在临时文件中，请稍后重新保存！";

// The game's executables, closed on the user's consent when a file is opened.
inline constexpr char kGameExecutableTc[] = "Velk_tc.exe";
inline constexpr char kGameExecutableJp[] = "Velk_jp.exe";

// Blocks whose frames forced portrait import may replace.
inline bool IsPortraitBlock(int block) { return block == 18998 || block == 19998 || block == 19999; }

// Reads the go-to dialog's text as a number: its first 31 characters, leading
// blanks, one sign, then decimal digits up to the first other character; no
// leading digits read as 0. Values beyond 32 bits saturate.
int ReadNumber(std::string_view text);

// The go-to target for a number read from the dialog: 1 for 0, `count` when n is
// above `count` taken unsigned (so any negative n), else n.
int ClampGoTo(int n, int count);

// "Quorvel:    数据包 %d/%d  帧 %d/%d", with "    调试码 %s" when `debugCode` is given.
std::string PositionTitle(int block, int blockCount, int frame, int frameCount,
                          const std::string* debugCode);

// Deletes `folder` with everything below it. Missing folders and files that cannot
// be deleted are passed over; never fails.
void DeleteFolderTree(const std::filesystem::path& folder);

// Gives the owner write permission when the file lacks it (the read-only
// attribute of the game's files); leaves times and other bits alone. Failures are
// passed over.
void ClearReadOnly(const std::filesystem::path& path);

// The built-in picture of a sound frame: 480 × 270 pixels, BGRA, top-down
// (518,400 bytes), drawn at start-up.
inline constexpr std::uint32_t kSoundPictureWidth = 480;
inline constexpr std::uint32_t kSoundPictureHeight = 270;
Buffer MakeSoundPicture();

// The controller. Holds a Session it does not own.
class Browser {
 public:
  explicit Browser(Session& session);

  Session& session() { return session_; }

  // Start-up: status text empty, no picture, the sound picture drawn, the codec
  // and decoder libraries bound, the tree emptied. Call once.
  void OnInitialUpdate();

  // Forgets what is shown: enabling flags off, status text empty, picture gone,
  // title kDefaultTitle. Message 6153.
  void ResetView();

  // Opens open.selectedPath (game check, cache folder deleted, index read or
  // single-file mode) and loads block 1. Message 6148.
  void OpenSelectedFile();

  // Loads block open.currentBlock (1 <= currentBlock <= blockCount, the caller's
  // duty), shows frame 1 and recomputes the enabling flags and the title.
  // Message 6172.
  void LoadCurrentBlock();

  // Shows frame open.currentFrame of the loaded block (1 <= currentFrame <=
  // frameCount, the caller's duty). Message 6169.
  void ShowFrame();

  // Writes the loaded block to its temporary pack when it is modified. True when
  // nothing had to be written or the pack was written; false after a failed write
  // (the user was told; the edit stays in memory, the block stays modified).
  bool SaveCurrentTempPack();
  bool HasTempPack(int block) const { return packs_.count(block) != 0; }  // block is read from its pack

  // Commands, run as called (Run and HandleMessage check IsEnabled first). A block
  // command that cannot write the modified block's temporary pack stays on the
  // block: the user was told, and the edit stays in memory.
  void NextBlock();
  void PreviousBlock();
  void FirstBlock();
  void LastBlock();
  void GoToBlock();
  void NextFrame();
  void PreviousFrame();
  void GoToFrame();
  void Import();
  void Export();
  void Save();
  void Restore();
  void ForcedImport();

  // The enabling rule of a command. `treeHasFocus`: the tree pane relays the
  // command (go-to-frame is then enabled by fileOpen). Commands whose enabling is
  // "always" answer true; the change-game-folder command follows
  // session.changeFolderEnabled.
  bool IsEnabled(Command command, bool treeHasFocus = false) const;

  // Runs a browser command (when enabled). False for commands that are not the
  // browser's (Open, Change game folder, Exit, About, the batch and folder
  // commands): the front end runs those.
  bool Run(Command command);

  // Handles a private message to the view (6148, 6149 … 6153, 6160 … 6164, 6169 …
  // 6172, 6174). False for any other number: the front end routes it.
  bool HandleMessage(int message);

  // Merges every temporary pack of the open file into the game's files (package:
  // RewritePackages with settings.packMode; loose file: its pack of block 1
  // replaces it in one rename) and deletes the packs once that succeeded. On
  // failure the packs all stay, the user is told kSaveFailedText (after the
  // rewrite's own message) and the result is false. A loose file without a pack
  // has nothing to save: true. Neither opens the file again nor touches busy;
  // Save and the batch import's closing save do that around it.
  bool CommitTempPacks();

  // The temporary pack of block n of the open file, and its folder.
  std::filesystem::path TempPackOf(int block) const;
  std::filesystem::path TempPackFolderPath() const;

  // Temporary packs of the open file that exist (block numbers), as read at the
  // last open and kept up to date by every pack the browser writes or deletes.
  const std::set<int>& ExistingTempPacks() const { return packs_; }
  // Records a pack written or deleted outside the browser (a batch import). Not
  // locked: a worker calls it between its blocking requests to the controller's
  // thread, never while that thread runs a browser operation.
  void NoteTempPack(int block, bool exists);

  // The debug code of the current frame (empty without frames).
  std::string CurrentDebugCode() const;

  const Buffer& soundPicture() const { return soundPicture_; }

 private:
  void GameCheck();
  void ScanTempPacks();
  void SetPositionTitle();
  void SetTitleText(const std::string& title);
  void SetStatus(const std::string& text);
  void Present();
  void ShowFailed();
  void ShowSoundFrame(const BlockNode& leaf);
  bool EnsureTempPackFolder();
  bool DeleteTempPacks();
  void ReloadAt(int block, int frame);
  const FrameEntry* CurrentEntry() const;
  BlockNode* CurrentLeaf();
  void WritePortraitDump(const BlockNode& leaf, const FrameEntry& entry);

  Session& session_;
  Buffer soundPicture_;
  std::set<int> packs_;
  std::set<int> damageTold_;  // blocks of the open file whose damage the user was told
};

}  // namespace qv
