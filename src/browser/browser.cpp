// Opening, loading, showing and navigating.
#include <climits>
#include <cstring>
#include <cstdio>
#include <system_error>

#include "browser/session.h"
#include "package/lwc_container.h"
#include "package/package_index.h"
#include "picture/texture.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "sound/sound_leaf.h"
#include "platform/utf8_path.h"

namespace qv {
namespace {

// Only a selected file with exactly this name, compared case-sensitively, is read as a package
// index with many blocks; any other name opens in single-file mode as one block.
constexpr char kPackageIndexName[] = "DATA0.VLK";

// Status line for a decoded texture; snprintf truncates instead of overrunning the 64-byte buffer.
std::string SizeText(std::uint32_t width, std::uint32_t height) {
  char text[64];
  std::snprintf(text, sizeof text, "图片大小:  %u X %u", width, height);
  return text;
}

// Length of a file on disk, or nothing when it cannot be opened for reading; loose files and
// temporary packs are read whole from offset 0, so this length is their block length.
std::optional<std::uint64_t> FileLength(FileSystem& files, const std::filesystem::path& path) {
  FileHandle file(files, files.OpenRead(path));
  if (!file.valid()) return std::nullopt;
  return files.Size(file.get());
}

}  // namespace

Browser::Browser(Session& session) : session_(session) {}

std::filesystem::path Browser::TempPackFolderPath() const {
  // Only the name's last component: a name never leads out of the temppacks folder.
  return TempPackFolder(session_.toolFolder(), PathFromUtf8(session_.open.selectedName).filename());
}

// Pack path of one block, inside the same folder as TempPackFolderPath and keyed by the same last
// name component.
std::filesystem::path Browser::TempPackOf(int block) const {
  return TempPackPath(session_.toolFolder(), PathFromUtf8(session_.open.selectedName).filename(), block);
}

// Keeps packs_ in step with the disk after a pack is written or removed; block numbers outside
// 1..blockCount are ignored, so packs_ only ever holds valid blocks.
void Browser::NoteTempPack(int block, bool exists) {
  if (block < 1 || block > session_.open.blockCount) return;
  if (exists)
    packs_.insert(block);
  else
    packs_.erase(block);
}

// The packs of the open file are listed once per open instead of testing one name
// per block on every block change: a package has some twenty thousand blocks.
void Browser::ScanTempPacks() {
  // Cleared first so packs of a previously opened file never carry over.
  packs_.clear();
  std::error_code ec;
  // The error_code overloads make a missing folder (no pack written yet) end the loop with an
  // empty set instead of throwing.
  for (std::filesystem::directory_iterator it(TempPackFolderPath(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = PathToUtf8(it->path().filename());
    // Accepts only 12-character names ending in ".sbd", such as "00000041.sbd".
    if (name.size() != 12 || name.compare(8, 4, ".sbd") != 0) continue;
    // find_first_not_of returns 8 only when all of positions 0 to 7 are digits, position 8 being
    // the '.'.
    if (name.find_first_not_of("0123456789") != 8) continue;
    const long index = std::stol(name.substr(0, 8));
    // Names count from 0 and blocks from 1: "00000041.sbd" gives index 41 and block 42, kept only
    // while 41 < blockCount, so blockCount must be set before the scan.
    if (index < session_.open.blockCount) packs_.insert(int(index) + 1);
  }
}

// The open state keeps a copy of the text beside what the host shows.
void Browser::SetTitleText(const std::string& title) {
  session_.open.title = title;
  session_.host().SetTitle(title);
}

void Browser::SetStatus(const std::string& text) {
  session_.open.statusText = text;
  session_.host().SetStatusText(text);
}

// A picture is shown only when flagged and backed by a non-empty buffer with both sides positive;
// otherwise the background flag chooses between background and an empty view.
void Browser::Present() {
  OpenState& o = session_.open;
  Host& host = session_.host();
  if (o.pictureShown && o.shownBitmap && o.pictureWidth > 0 && o.pictureHeight > 0)
    host.ShowPicture(o.shownBitmap.span(), std::uint32_t(o.pictureWidth), std::uint32_t(o.pictureHeight));
  else if (o.showBackground)
    host.ShowBackground();
  else
    host.ShowNothing();
}

// Empty when there is no current entry or no frames, so the title then carries no code.
std::string Browser::CurrentDebugCode() const {
  const FrameEntry* entry = CurrentEntry();
  return entry && session_.open.frameCount > 0 ? DebugCode(*entry) : std::string();
}

// The debug code is passed only while settings.logOut is on; otherwise PositionTitle gets a null
// pointer.
void Browser::SetPositionTitle() {
  const OpenState& o = session_.open;
  const std::string code = CurrentDebugCode();
  SetTitleText(PositionTitle(o.currentBlock, o.blockCount, o.currentFrame, o.frameCount,
                             session_.settings.logOut ? &code : nullptr));
}

// Frames are numbered from 1: with 3 frames, frame 3 maps to frames[2], while 0 (no frames) or 4
// give null.
const FrameEntry* Browser::CurrentEntry() const {
  const int frame = session_.open.currentFrame;
  const auto& frames = session_.tree.frames;
  if (frame < 1 || std::size_t(frame) > frames.size()) return nullptr;
  return &frames[std::size_t(frame) - 1];
}

BlockNode* Browser::CurrentLeaf() {
  const FrameEntry* entry = CurrentEntry();
  return entry ? FindNode(session_.tree, *entry) : nullptr;
}

// Starts with no picture and an empty tree; the codec and Vorbis libraries are bound once here,
// before any block is loaded.
void Browser::OnInitialUpdate() {
  OpenState& o = session_.open;
  SetStatus("");
  o.pictureShown = false;
  soundPicture_ = MakeSoundPicture();
  BindCodecLibrary(session_.store);
  session_.tree.Clear();
  BindVorbisLibrary(session_.store, session_.vorbis);
  Present();
}

// Emptying shownBitmap makes Present fall back to background or nothing whatever pictureShown
// still holds.
void Browser::ResetView() {
  OpenState& o = session_.open;
  o.canSave = false;
  o.canRestore = false;
  o.fileOpen = false;
  o.frameShown = false;
  SetStatus("");
  o.shownBitmap = Buffer();
  Present();
  SetTitleText(kDefaultTitle);
}

// Two executable names are tried in order; when neither is running nothing is asked or closed.
void Browser::GameCheck() {
  ProcessTable& processes = session_.processes();
  OpenState& o = session_.open;
  const char* name = kGameExecutableTc;
  if (processes.FindGameProcess(name) == 0) {
    name = kGameExecutableJp;
    if (processes.FindGameProcess(name) == 0) return;
  }
  // The question is asked only while the answer is 0; 1 (close) or 2 (leave) is then reused on
  // every later call.
  if (o.gameRunningAnswer == 0) {
    Host& host = session_.host();
    if (host.AskYesNo(kGameRunningQuestion, kGameRunningCaption)) {
      o.gameRunningAnswer = 1;
      host.Tell(kGameWillCloseText);
    } else {
      o.gameRunningAnswer = 2;
      host.Tell(kGameStaysText);
    }
  }
  if (o.gameRunningAnswer == 1) {
    // Only the edition found first is closed; a second one waits for the next open.
    const int pid = processes.FindGameProcess(name);
    if (pid != 0) processes.TerminateProcess(pid);
  }
}

void Browser::OpenSelectedFile() {
  OpenState& o = session_.open;
  Store& store = session_.store;
  GameCheck();
  DeleteFolderTree(session_.toolFolder() / "Cache");
  ResetView();
  o.blockCount = 0;
  o.currentBlock = 1;
  // A selection made by path alone gets its name from the path's last component.
  if (o.selectedName.empty()) o.selectedName = PathToUtf8(o.selectedPath.filename());
  ClearReadOnly(o.selectedPath);
  // Cleared so single-file mode never sees the index of a previously opened package.
  store.packageIndex.Clear();
  o.fileOpen = true;
  if (o.selectedName == kPackageIndexName) {
    ReadPackageIndex(store, o.selectedPath);
    o.blockCount = store.packageIndex.blockCount();
    o.singleFileMode = false;
  } else {
    o.singleFileMode = true;
    o.blockCount = 1;
  }
  o.currentBlock = 1;
  o.currentFrame = 1;
  o.blockHasFrames = false;
  o.showBackground = false;
  // Damage messages are told once per block per open file, so the record restarts here.
  damageTold_.clear();
  // Runs after blockCount is known, because the scan drops packs of blocks beyond it.
  ScanTempPacks();

  // Only the index path can give 0 blocks; single-file mode always has one.
  if (o.blockCount == 0) {
    // Nothing to show; an index that cannot be read was already reported.
    session_.tree.Clear();
    o.fileOpen = false;
    o.currentBlock = 0;
    o.currentFrame = 0;
    o.frameCount = 0;
    o.soundCount = 0;
    o.pictureShown = false;
    o.pictureWidth = o.pictureHeight = 0;
    Present();
    SetStatus(kEmptyIndexText);
    // The message box appears only when the file exists; the status line is set either way.
    if (store.files().Exists(o.selectedPath)) session_.host().Tell(kEmptyIndexText);
    return;
  }
  LoadCurrentBlock();
}

void Browser::LoadCurrentBlock() {
  OpenState& o = session_.open;
  Store& store = session_.store;
  BlockTree& tree = session_.tree;

  o.pictureShown = false;
  tree.Clear();
  o.canRestore = false;
  o.canSave = false;
  o.portraitImport = false;
  o.frameShown = false;
  // Save and Restore follow the existence of any pack; busy is set by Save while packs are
  // committed, keeping both off then.
  if (!packs_.empty() && !o.busy) {
    o.canRestore = true;
    o.canSave = true;
  }

  const int block = o.currentBlock;
  LoadStatus status = LoadStatus::Ok;
  // A block outside 1..blockCount loads nothing and keeps status Ok, so the empty tree brings no
  // message.
  if (block >= 1 && block <= o.blockCount) {
    std::filesystem::path source;
    std::uint64_t offset = 0;
    std::optional<std::uint32_t> length;
    // A loose file, or a block that has a temporary pack, is read whole from its own file at
    // offset 0.
    if (o.singleFileMode || packs_.count(block)) {
      // A loose file is always shown as it is on disk; its pack reaches it on Save.
      source = o.singleFileMode ? o.selectedPath : TempPackOf(block);
      const auto size = FileLength(store.files(), source);
      // A file that cannot be opened or is longer than UINT32_MAX leaves length empty, which
      // becomes ReadFailed below.
      if (size && *size <= UINT32_MAX) length = std::uint32_t(*size);
    } else {
      const PackageIndex& index = store.packageIndex;
      const auto file = DataFileOfBlock(index, block);
      // The index entry is taken only when the block has a data file and lies within the entries,
      // which are numbered from 1 like blocks.
      if (file && std::size_t(block) <= index.entries.size()) {
        const IndexEntry& entry = index.entries[std::size_t(block) - 1];
        source = DataFileName(index, *file);
        offset = entry.offset;
        length = std::uint32_t(entry.storedSize);
      }
    }
    status = length ? LoadBlockTree(store, tree, source, offset, *length) : LoadStatus::ReadFailed;
  }

  o.soundCount = int(tree.sounds.size());
  const int n = int(tree.frames.size());

  // Only damaged or unreadable blocks produce a message; any other status passes silently.
  const char* trouble = status == LoadStatus::Damaged      ? kBlockDamagedText
                        : status == LoadStatus::ReadFailed ? kBlockReadFailedText
                                                           : nullptr;
  // insert().second is true only on the first visit since the open, so returning to a damaged
  // block updates the status line without another box.
  if (trouble && damageTold_.insert(block).second) session_.host().Tell(trouble);

  // A block with frames always starts at its first frame.
  if (n > 0) {
    o.currentFrame = 1;
    o.frameCount = n;
    o.blockHasFrames = true;
    ShowFrame();
  } else {
    o.blockHasFrames = false;
  }
  if (o.fileOpen && o.blockHasFrames) o.frameShown = true;
  // Without frames every frame and picture field is zeroed so the view and title show no stale
  // frame.
  if (!o.blockHasFrames) {
    o.currentFrame = 0;
    o.frameCount = 0;
    o.shownBitmap = Buffer();
    o.pictureWidth = 0;
    o.pictureHeight = 0;
    Present();
  }
  // Set after ShowFrame so the trouble text replaces the size or sound status.
  if (trouble) SetStatus(trouble);
  // Forced import is offered only for a shown frame of a block IsPortraitBlock accepts.
  if (o.frameShown && IsPortraitBlock(block)) o.portraitImport = true;
  SetPositionTitle();
}

void Browser::ShowFailed() {
  OpenState& o = session_.open;
  o.shownBitmap = Buffer();
  o.pictureShown = false;
  Present();
  SetStatus(kShowFailedText);
}

void Browser::ShowFrame() {
  OpenState& o = session_.open;
  // Cleared first so a failed decode never leaves the previous frame's pixels on screen.
  o.shownBitmap = Buffer();
  BlockNode* leaf = CurrentLeaf();
  if (!leaf) {
    SetPositionTitle();
    ShowFailed();
    return;
  }
  if (leaf->kind == KindTexture) {
    DecodedTexture decoded = DecodeFrameTexture(session_.store, *leaf);
    // The title is updated before the picture and status, whether decoding succeeded or not.
    SetPositionTitle();
    // A decode that reports Ok but a zero side is still treated as a failure.
    if (decoded.status != DecodeStatus::Ok || decoded.layout.width == 0 || decoded.layout.height == 0) {
      ShowFailed();
      return;
    }
    o.shownBitmap = std::move(decoded.pixels);
    o.pictureWidth = int(decoded.layout.width);
    o.pictureHeight = int(decoded.layout.height);
    o.pictureShown = true;
    Present();
    SetStatus(SizeText(decoded.layout.width, decoded.layout.height));
    return;
  }
  if (leaf->kind == KindSound) {
    SetPositionTitle();
    ShowSoundFrame(*leaf);
    return;
  }
  // A leaf that is neither texture nor sound is reported and shown as a failed frame.
  session_.host().Tell(kUnknownDataText);
  SetPositionTitle();
  ShowFailed();
}

void Browser::ShowSoundFrame(const BlockNode& leaf) {
  OpenState& o = session_.open;
  Store& store = session_.store;
  Host& host = session_.host();

  // The sound picture is copied into the shown buffer; when allocation fails pictureShown becomes
  // false and Present falls back to background or nothing.
  if (soundPicture_) {
    o.shownBitmap = Buffer::TryAllocate(soundPicture_.size());
    if (o.shownBitmap) std::memcpy(o.shownBitmap.data(), soundPicture_.data(), soundPicture_.size());
  }
  o.pictureWidth = int(kSoundPictureWidth);
  o.pictureHeight = int(kSoundPictureHeight);
  o.pictureShown = bool(o.shownBitmap);
  Present();
  SetStatus(kSoundStatusText);

  // The previous sound is stopped before anything else, and batch runs show the picture without
  // playing.
  host.StopSound();
  if (session_.batch.running) return;
  const Buffer ogg = ExtractSoundOgg(store, leaf.content());
  // Sound bytes that yield no Ogg stream leave the frame silent without a message.
  if (!ogg) return;
  const auto plugins = session_.toolFolder() / "Plugins";
  store.files().CreateDirectories(plugins);
  const auto oggPath = plugins / "temp.ogg";
  const auto wavPath = plugins / "temp.wav";
  // Written under a temporary name and renamed, so a player that still holds the
  // previous file keeps reading whole bytes; not flushed, since every sound frame
  // overwrites them and nothing needs them after a crash.
  if (!WriteFileReplacing(store.files(), oggPath, ogg.data(), ogg.size(), false)) {
    host.Tell(kFileWriteFailedText);
    return;
  }
  const auto narrow = ToNarrowPath(oggPath);
  // A path with no narrow form also leaves the frame silent.
  if (!narrow) return;
  // Without the decoder, or for bytes that are no Vorbis stream, the sound stays silent.
  const auto wav = DecodeOggToWav(session_.vorbis, *narrow);
  if (!wav) return;
  if (!WriteFileReplacing(store.files(), wavPath, wav->data(), wav->size(), false)) {
    host.Tell(kFileWriteFailedText);
    return;
  }
  host.PlaySound(PathToUtf8(wavPath));
}

bool Browser::EnsureTempPackFolder() { return session_.store.files().CreateDirectories(TempPackFolderPath()); }

// An unmodified tree needs no pack and counts as saved; a false result keeps every navigation on
// the current block so its edit is not lost.
bool Browser::SaveCurrentTempPack() {
  BlockTree& tree = session_.tree;
  if (!tree.root.modified) return true;
  const int block = session_.open.currentBlock;
  EnsureTempPackFolder();
  if (!SaveTempPack(session_.store, tree, TempPackOf(block))) return false;
  // Recorded so a later load of this block reads the pack instead of the game's files.
  NoteTempPack(block, true);
  return true;
}

void Browser::NextBlock() {
  if (!SaveCurrentTempPack()) return;
  OpenState& o = session_.open;
  // At the last block the same block is still saved and reloaded: with 5 blocks, block 5 stays 5.
  if (o.currentBlock < o.blockCount) ++o.currentBlock;
  LoadCurrentBlock();
}

void Browser::PreviousBlock() {
  if (!SaveCurrentTempPack()) return;
  OpenState& o = session_.open;
  if (o.currentBlock > 1) --o.currentBlock;
  LoadCurrentBlock();
}

void Browser::FirstBlock() {
  if (!SaveCurrentTempPack()) return;
  session_.open.currentBlock = 1;
  LoadCurrentBlock();
}

void Browser::LastBlock() {
  if (!SaveCurrentTempPack()) return;
  session_.open.currentBlock = session_.open.blockCount;
  LoadCurrentBlock();
}

void Browser::GoToBlock() {
  // The number is asked before saving, so a cancelled dialog leaves the tree untouched.
  const auto text = session_.host().AskNumber();
  if (!text) return;
  const int target = ClampGoTo(ReadNumber(*text), session_.open.blockCount);
  if (!SaveCurrentTempPack()) return;
  session_.open.currentBlock = target;
  LoadCurrentBlock();
}

void Browser::NextFrame() {
  OpenState& o = session_.open;
  // Frame commands do nothing on a block without frames.
  if (o.frameCount <= 0) return;
  // At the last frame the same frame is shown again, which replays a sound frame.
  if (o.currentFrame < o.frameCount) ++o.currentFrame;
  ShowFrame();
}

void Browser::PreviousFrame() {
  OpenState& o = session_.open;
  if (o.frameCount <= 0) return;
  if (o.currentFrame >= 2) --o.currentFrame;
  ShowFrame();
}

void Browser::GoToFrame() {
  OpenState& o = session_.open;
  if (o.frameCount <= 0) return;
  const auto text = session_.host().AskNumber();
  if (!text) return;
  o.currentFrame = ClampGoTo(ReadNumber(*text), o.frameCount);
  ShowFrame();
}

// treeHasFocus loosens only GoToFrame, which is then allowed for any open file even before a frame
// is shown.
bool Browser::IsEnabled(Command command, bool treeHasFocus) const {
  const OpenState& o = session_.open;
  switch (command) {
    case Command::Open:
    case Command::Exit:
    case Command::BatchG1lToOgg:
    case Command::BatchOggToG1l:
    case Command::About:
      return true;
    case Command::ChangeFolder:
      return session_.changeFolderEnabled;
    case Command::Import:
    case Command::Export:
    case Command::PreviousFrame:
    case Command::NextFrame:
      return o.frameShown;
    case Command::GoToFrame:
      return o.frameShown || (treeHasFocus && o.fileOpen);
    case Command::Save:
      return o.canSave;
    case Command::Restore:
      return o.canRestore;
    case Command::PreviousBlock:
    case Command::NextBlock:
    case Command::FirstBlock:
    case Command::LastBlock:
    case Command::GoToBlock:
    case Command::BatchImport:
    case Command::BatchExport:
      return o.fileOpen;
    case Command::ForcedImport:
      return o.portraitImport;
  }
  // Reached only for a command value not listed in the switch.
  return false;
}

// Commands outside the switch return false so another handler can take them; listed ones return
// true even when disabled, so their message counts as handled.
bool Browser::Run(Command command) {
  void (Browser::*action)() = nullptr;
  switch (command) {
    case Command::Import: action = &Browser::Import; break;
    case Command::Export: action = &Browser::Export; break;
    case Command::Save: action = &Browser::Save; break;
    case Command::Restore: action = &Browser::Restore; break;
    case Command::PreviousBlock: action = &Browser::PreviousBlock; break;
    case Command::NextBlock: action = &Browser::NextBlock; break;
    case Command::FirstBlock: action = &Browser::FirstBlock; break;
    case Command::LastBlock: action = &Browser::LastBlock; break;
    case Command::GoToBlock: action = &Browser::GoToBlock; break;
    case Command::PreviousFrame: action = &Browser::PreviousFrame; break;
    case Command::NextFrame: action = &Browser::NextFrame; break;
    case Command::GoToFrame: action = &Browser::GoToFrame; break;
    case Command::ForcedImport: action = &Browser::ForcedImport; break;
    default: return false;
  }
  // Relayed commands come with the tree's looser rule for go-to-frame.
  if (IsEnabled(command, true)) (this->*action)();
  return true;
}

// Four internal messages run directly; any other is mapped to a command, and false means neither
// matched.
bool Browser::HandleMessage(int message) {
  switch (message) {
    case kMsgOpenSelectedFile: OpenSelectedFile(); return true;
    case kMsgResetView: ResetView(); return true;
    case kMsgShowFrame: ShowFrame(); return true;
    case kMsgLoadCurrentBlock: LoadCurrentBlock(); return true;
    default: break;
  }
  const auto command = CommandOfMessage(message);
  return command && Run(*command);
}

}  // namespace qv
