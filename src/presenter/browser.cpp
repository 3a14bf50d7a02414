// The presenter: opening, loading and showing, navigation, and the commands.
#include "presenter/browser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "model/block_outline.h"
#include "model/number_text.h"
#include "model/sound_picture.h"
#include "model/texts.h"
#include "package/lwc_container.h"
#include "platform/files.h"
#include "platform/utf8_path.h"
#include "sound/sound_leaf.h"
#include "sound/vorbis_codec.h"
#include "text/translate.h"

namespace qv {
namespace {

// snprintf cuts text longer than the 64-byte buffer rather than writing past it.
std::string SizeText(std::uint32_t width, std::uint32_t height) {
  char text[64];
  std::snprintf(text, sizeof text, Tr("图片大小:  %u X %u"), width, height);
  return text;
}

}  // namespace

// Example: block 3 of 10 and frame 2 of 5 give 3/10 and 2/5 in the title. The debug code is
// appended only when a pointer is given.
std::string PositionTitle(int block, int blockCount, int frame, int frameCount, const std::string* debugCode) {
  char text[160];
  std::snprintf(text, sizeof text, Tr("Quorvel:    数据包 %d/%d  帧 %d/%d"), block, blockCount, frame, frameCount);
  std::string title = text;
  if (debugCode) title += Tr("    调试码 ") + *debugCode;
  return title;
}

Browser::Browser(PackageModel& model, Host& host) : model_(model), host_(host) {}

// The title is kept in display_ as well as handed to the host, so the last title set can be read
// back.
void Browser::SetTitleText(const std::string& title) {
  display_.title = title;
  host_.SetTitle(title);
}

void Browser::SetStatus(const std::string& text) {
  display_.statusText = text;
  host_.SetStatusText(text);
}

// Shows the picture only when it is marked shown, its buffer tests true and both sides are
// positive. Otherwise it shows the background when showBackground is set, and nothing when it is
// not.
void Browser::Present() {
  const DisplayState& d = display_;
  if (d.pictureShown && d.shownBitmap && d.pictureWidth > 0 && d.pictureHeight > 0)
    host_.ShowPicture(d.shownBitmap.span(), std::uint32_t(d.pictureWidth), std::uint32_t(d.pictureHeight));
  else if (d.showBackground)
    host_.ShowBackground();
  else
    host_.ShowNothing();
}

// The debug code is read every time but passed only when settings.logOut is on; the pointer to the
// local code is used only within this call.
void Browser::SetPositionTitle() {
  const OpenState& o = session().open;
  const std::string code = model_.CurrentDebugCode();
  SetTitleText(PositionTitle(o.currentBlock, o.blockCount, o.currentFrame, o.frameCount,
                             session().settings.logOut ? &code : nullptr));
}

void Browser::OnInitialUpdate() {
  Session& s = session();
  SetStatus("");
  display_.pictureShown = false;
  // The sound picture is made once here; ShowSoundFrame copies it into the display for each sound
  // frame.
  soundPicture_ = MakeSoundPicture();
  BindCodecLibrary(s.store);
  s.tree.Clear();
  BindVorbisLibrary(s.store, s.vorbis);
  Present();
}

// Clearing these flags turns off, through IsEnabled, Save, Restore, the block commands and every
// command that needs a shown frame.
void Browser::ResetView() {
  OpenState& o = session().open;
  o.canSave = false;
  o.canRestore = false;
  o.fileOpen = false;
  o.frameShown = false;
  SetStatus("");
  display_.shownBitmap = Buffer();
  Present();
  SetTitleText(kDefaultTitle);
}

void Browser::OpenSelectedFile() {
  Session& s = session();
  OpenState& o = s.open;
  model_.CheckRunningGame();
  // The window's scratch folder goes with every open; the command line's reading
  // commands leave it alone.
  s.files().DeleteFolderTree(s.toolFolder() / "Cache");
  ResetView();
  // When no name was chosen, selectedName falls back to the file's own name.
  if (o.selectedName.empty()) o.selectedName = PathToUtf8(o.selectedPath.filename());
  // The game's files come read-only; a later Save writes them.
  s.files().ClearReadOnly(o.selectedPath);
  // From here on, an empty view shows nothing rather than the background.
  display_.showBackground = false;
  // An undo entry names a block and frame of the file that was open before, so it is dropped
  // before Open.
  undo_.Clear();
  // Open may give a text to tell; it is told only when no block was found, after the view is
  // cleared.
  const char* empty = model_.Open();
  if (o.blockCount == 0) {
    // Nothing to show; an index that cannot be read was already reported.
    display_.pictureShown = false;
    display_.pictureWidth = display_.pictureHeight = 0;
    Present();
    SetStatus(kEmptyIndexText);
    if (empty) host_.Tell(empty);
    return;
  }
  LoadCurrentBlock();
}

void Browser::LoadCurrentBlock() {
  OpenState& o = session().open;
  display_.pictureShown = false;
  // The model's trouble text wins: the no-frames note is set only when there is no trouble, and
  // the trouble text is set after ShowFrame, replacing its size text.
  const char* trouble = model_.LoadCurrentBlock();
  if (o.blockHasFrames) {
    ShowFrame();
  } else {
    display_.shownBitmap = Buffer();
    display_.pictureWidth = 0;
    display_.pictureHeight = 0;
    Present();
    // The pane says why nothing is shown instead of keeping the last size.
    if (const char* note = NoFramesNote(session()); note && !trouble) SetStatus(note);
  }
  if (trouble) SetStatus(trouble);
  // The title is set last, so it shows the block and frame the load left.
  SetPositionTitle();
}

void Browser::ShowFailed() {
  display_.shownBitmap = Buffer();
  display_.pictureShown = false;
  Present();
  SetStatus(kShowFailedText);
}

void Browser::ShowFrame() {
  // The picture is dropped first. The sound branch sets a new picture only when the sound picture
  // exists, and without this it would keep the last texture.
  display_.shownBitmap = Buffer();
  BlockNode* leaf = model_.CurrentLeaf();
  if (!leaf) {
    SetPositionTitle();
    ShowFailed();
    return;
  }
  if (leaf->kind == KindTexture) {
    DecodedTexture decoded = model_.DecodeCurrentTexture();
    SetPositionTitle();
    // A texture that decodes but has a side of zero counts as a failure, since the host needs
    // sides of at least 1.
    if (decoded.status != DecodeStatus::Ok || decoded.layout.width == 0 || decoded.layout.height == 0) {
      ShowFailed();
      return;
    }
    display_.shownBitmap = std::move(decoded.pixels);
    display_.pictureWidth = int(decoded.layout.width);
    display_.pictureHeight = int(decoded.layout.height);
    display_.pictureShown = true;
    Present();
    SetStatus(SizeText(decoded.layout.width, decoded.layout.height));
    return;
  }
  if (leaf->kind == KindSound) {
    SetPositionTitle();
    ShowSoundFrame(*leaf);
    return;
  }
  // A leaf of any other kind is reported, then shown as a failure.
  host_.Tell(kUnknownDataText);
  SetPositionTitle();
  ShowFailed();
}

void Browser::ShowSoundFrame(const BlockNode& leaf) {
  Session& s = session();
  Store& store = s.store;
  DisplayState& d = display_;

  // The sound picture is copied rather than shared, because shownBitmap is replaced by later
  // frames while soundPicture_ is kept for them.
  if (soundPicture_) {
    d.shownBitmap = Buffer::TryAllocate(soundPicture_.size());
    if (d.shownBitmap) std::memcpy(d.shownBitmap.data(), soundPicture_.data(), soundPicture_.size());
  }
  d.pictureWidth = int(kSoundPictureWidth);
  d.pictureHeight = int(kSoundPictureHeight);
  // If the copy could not be allocated, no picture is shown, though the sizes still name the sound
  // picture's.
  d.pictureShown = bool(d.shownBitmap);
  Present();
  SetStatus(kSoundStatusText);

  // Any playing sound is stopped before its files are overwritten, as PlaySound requires. During a
  // batch the picture is shown, but nothing is written or played.
  host_.StopSound();
  if (s.batch.running) return;
  const Buffer ogg = ExtractSoundOgg(store, leaf.content());
  // A frame whose Ogg bytes cannot be extracted stays silent, with no message.
  if (!ogg) return;
  const auto plugins = s.toolFolder() / "Plugins";
  store.files().CreateDirectories(plugins);
  const auto oggPath = plugins / "temp.ogg";
  const auto wavPath = plugins / "temp.wav";
  // Written under a temporary name and renamed, so a player that still holds the
  // previous file keeps reading whole bytes; not flushed, since every sound frame
  // overwrites them and nothing needs them after a crash.
  if (!WriteFileReplacing(store.files(), oggPath, ogg.data(), ogg.size(), false)) {
    host_.Tell(kFileWriteFailedText);
    return;
  }
  const auto narrow = ToNarrowPath(oggPath);
  // A path with no narrow form cannot be handed to the decoder, so the sound stays silent.
  if (!narrow) return;
  // Without the decoder, or for bytes that are no Vorbis stream, the sound stays silent.
  bool chainChanges = false;
  const auto wav = DecodeOggToWav(s.vorbis, *narrow, &chainChanges);
  if (!wav) {
    // A chain whose links differ cannot play as one WAV: say so.
    if (chainChanges) host_.Tell(kOggChainChangesText);
    return;
  }
  if (!WriteFileReplacing(store.files(), wavPath, wav->data(), wav->size(), false)) {
    host_.Tell(kFileWriteFailedText);
    return;
  }
  // Played by path: the host's player reads temp.wav, which the next sound frame replaces only
  // after StopSound.
  host_.PlaySound(PathToUtf8(wavPath));
}

void Browser::NextBlock() {
  // The current block's temporary pack is written before moving; if that fails, the block stays
  // loaded with its edit. At the last block the index stays put, but the block is loaded again,
  // which returns to frame 1.
  if (!SaveCurrentTempPack()) return;
  OpenState& o = session().open;
  if (o.currentBlock < o.blockCount) ++o.currentBlock;
  LoadCurrentBlock();
}

void Browser::PreviousBlock() {
  if (!SaveCurrentTempPack()) return;
  OpenState& o = session().open;
  if (o.currentBlock > 1) --o.currentBlock;
  LoadCurrentBlock();
}

void Browser::FirstBlock() {
  if (!SaveCurrentTempPack()) return;
  session().open.currentBlock = 1;
  LoadCurrentBlock();
}

void Browser::LastBlock() {
  if (!SaveCurrentTempPack()) return;
  session().open.currentBlock = session().open.blockCount;
  LoadCurrentBlock();
}

void Browser::GoToBlock() {
  const OpenState& o = session().open;
  // The target is asked for before the save, so a cancelled dialog leaves the block and its pack
  // untouched.
  const auto text = host_.AskNumberIn(1, o.blockCount, o.currentBlock);
  if (!text) return;
  const int target = ClampGoTo(ReadNumber(*text), o.blockCount);
  if (!SaveCurrentTempPack()) return;
  session().open.currentBlock = target;
  LoadCurrentBlock();
}

void Browser::NextFrame() {
  OpenState& o = session().open;
  // With no frames there is nothing to show. At the last frame the index stays put and the same
  // frame is shown again.
  if (o.frameCount <= 0) return;
  if (o.currentFrame < o.frameCount) ++o.currentFrame;
  ShowFrame();
}

void Browser::PreviousFrame() {
  OpenState& o = session().open;
  if (o.frameCount <= 0) return;
  if (o.currentFrame >= 2) --o.currentFrame;
  ShowFrame();
}

void Browser::GoToFrame() {
  OpenState& o = session().open;
  if (o.frameCount <= 0) return;
  const auto text = host_.AskNumberIn(1, o.frameCount, o.currentFrame);
  if (!text) return;
  o.currentFrame = ClampGoTo(ReadNumber(*text), o.frameCount);
  ShowFrame();
}

void Browser::Import() {
  // The file comes from an open dialog, using the filter that ImportFrom chooses for the frame's
  // kind.
  ImportFrom([this](const char* filter) { return host_.AskOpenFile({filter, "", ""}); });
}

void Browser::ImportFile(const std::string& path) {
  if (!IsEnabled(Command::Import)) return;
  // The dropped path is used whatever filter is asked for.
  ImportFrom([&path](const char*) { return std::optional<std::string>(path); });
}

void Browser::ImportFrom(const std::function<std::optional<std::string>(const char* filter)>& pick) {
  const PackageModel::PreparedFrame target = model_.PrepareCurrentFrame();
  const char* told = nullptr;
  // Keep runs only for a texture or sound frame, before any change; Confirm runs after every
  // attempt.
  if (target.kind != PackageModel::PreparedFrame::None) undo_.Keep(model_);
  if (target.kind == PackageModel::PreparedFrame::Texture) {
    if (const auto path = pick(kPictureImportFilter)) told = model_.ImportPicture(target, *path);
    model_.MarkEdited();
  } else if (target.kind == PackageModel::PreparedFrame::Sound) {
    if (const auto path = pick(kSoundImportFilter)) told = model_.ImportSound(*path);
    model_.MarkEdited();
  } else {
    told = kImportUnknownText;
  }
  undo_.Confirm(model_);
  if (told) host_.Tell(told);
  // The frame is shown again in every case, so the view follows whatever the import did.
  ShowFrame();
}

FileDialogRequest Browser::ExportRequest(const char* filter) const {
  // The batch files' name rule, so a single export can join a batch folder.
  char name[32];
  const OpenState& o = model_.session().open;
  // Example: block 12 and frame 3 give 00000012_00003, because a precision on %d pads with zeros
  // to that many digits.
  std::snprintf(name, sizeof name, "%.8d_%.5d", int(o.currentBlock), int(o.currentFrame));
  FileDialogRequest request{filter, name, ""};
  request.suggestLastFormat = true;
  return request;
}

void Browser::Export() {
  const BlockNode* leaf = model_.CurrentLeaf();
  if (leaf && leaf->kind == KindTexture) {
    const DecodedTexture decoded = model_.DecodeCurrentTexture();
    if (decoded.status != DecodeStatus::Ok) {
      // A decode that ran out of memory is not told here; any other failure says the picture
      // cannot be shown.
      if (decoded.status != DecodeStatus::NoMemory) host_.Tell(kShowFailedText);
      return;
    }
    // The picture is decoded before the dialog, so a frame that cannot be decoded never asks for a
    // path.
    if (const auto path = host_.AskSaveFile(ExportRequest(kPictureExportFilter)))
      if (const char* told = model_.ExportPicture(decoded, *path)) host_.Tell(told);
  } else if (leaf && leaf->kind == KindSound) {
    if (const auto path = host_.AskSaveFile(ExportRequest(kSoundExportFilter)))
      if (const char* told = model_.ExportSound(*path)) host_.Tell(told);
  } else {
    host_.Tell(kExportUnknownText);
  }
}

void Browser::ForcedImport() {
  if (model_.PrepareCurrentFrame().kind != PackageModel::PreparedFrame::Texture) {
    host_.Tell(kForcedNotTextureText);
    ShowFrame();
    return;
  }
  const auto path = host_.AskOpenFile({kPictureImportFilter, "", ""});
  if (path) {
    undo_.Keep(model_);
    // told is optional. Without a value nothing was imported; with one, the model is marked
    // edited, and a non-null text is also told.
    const auto told = model_.ForcedImportPicture(*path);
    undo_.Confirm(model_);
    if (told) {
      if (*told) host_.Tell(*told);
      model_.MarkEdited();
    }
  }
  ShowFrame();
}

void Browser::UndoImport() {
  OpenState& o = session().open;
  if (!undo_.available() || !o.fileOpen) return;
  // The undo belongs to a block. When another block is shown, it is saved first and the undo's
  // block is loaded; the command stops if that pack cannot be written.
  if (o.currentBlock != undo_.block()) {
    if (!SaveCurrentTempPack()) return;
    o.currentBlock = undo_.block();
    LoadCurrentBlock();
  }
  const int frame = undo_.frame();
  if (!undo_.Apply(model_)) {
    // A failed Apply drops the entry and leaves the view as it is.
    undo_.Clear();
    return;
  }
  // Save and Restore stay on while the tree is still modified or any temporary pack is left; while
  // busy is set, the flags are not touched.
  const bool pending = session().tree.root.modified || !model_.ExistingTempPacks().empty();
  if (!o.busy) {
    o.canSave = pending;
    o.canRestore = pending;
  }
  // The undo's frame is shown only when it lies within the reloaded block's frames; otherwise the
  // current frame stays.
  if (frame >= 1 && frame <= o.frameCount) o.currentFrame = frame;
  if (o.frameCount > 0) ShowFrame();
}

// Example: after reopening with 5 blocks, block 9 clamps to 5. A frame of 0, or one past the
// block's frames, keeps the frame LoadCurrentBlock shows.
void Browser::ReloadAt(int block, int frame) {
  OpenState& o = session().open;
  if (o.blockCount < 1) return;
  o.currentBlock = std::clamp(block, 1, o.blockCount);
  LoadCurrentBlock();
  if (frame != 0 && frame <= o.frameCount) {
    o.currentFrame = frame;
    ShowFrame();
  }
}

void Browser::Save(const BeforeWriting& packsStillApply) {
  OpenState& o = session().open;
  // A loaded block whose pack cannot be written keeps its edit in memory; saving
  // the rest and opening again would throw it away.
  if (!SaveCurrentTempPack()) return;
  // The position is kept here because OpenSelectedFile reopens at block 1; ReloadAt returns to it,
  // clamped to the new counts.
  const int block = o.currentBlock, frame = o.currentFrame;
  // Undo entries refer to the state before the commit, so they are dropped.
  undo_.Clear();
  o.busy = true;
  model_.CommitTempPacks({}, packsStillApply);
  o.busy = false;
  OpenSelectedFile();
  ReloadAt(block, frame);
}

void Browser::Restore() {
  OpenState& o = session().open;
  o.canRestore = false;
  undo_.Clear();
  model_.EnsureTempPackFolder();
  model_.DeleteTempPacks();
  const int frame = o.currentFrame;
  LoadCurrentBlock();
  if (frame != 0 && frame <= o.frameCount) {
    o.currentFrame = frame;
    ShowFrame();
  }
  // canSave is cleared after LoadCurrentBlock, which recomputes the enabling flags, so the clear
  // is what remains.
  o.canSave = false;
}

bool Browser::IsEnabled(Command command, bool treeHasFocus) const {
  const OpenState& o = model_.session().open;
  switch (command) {
    case Command::Open:
    case Command::Exit:
    case Command::BatchG1lToOgg:
    case Command::BatchOggToG1l:
    case Command::About:
      return true;
    case Command::ChangeFolder:
      return display_.changeFolderEnabled;
    // Import, batch import and forced import are also off while temporary packs of another game
    // are present.
    case Command::Import:
      return o.frameShown && !model_.TempPacksOfOtherGame();
    case Command::Export:
    case Command::PreviousFrame:
    case Command::NextFrame:
      return o.frameShown;
    case Command::GoToFrame:
      // From the tree, go-to-frame can run once a file is open, even before any frame is shown.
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
    case Command::BatchExport:
      return o.fileOpen;
    case Command::BatchImport:
      return o.fileOpen && !model_.TempPacksOfOtherGame();
    case Command::ForcedImport:
      return o.portraitImport && !model_.TempPacksOfOtherGame();
  }
  // Reached only for a value outside the enumerators.
  return false;
}

bool Browser::Run(Command command) {
  // The action is held as a member pointer: every browser command here takes no argument.
  void (Browser::*action)() = nullptr;
  switch (command) {
    case Command::Import: action = &Browser::Import; break;
    case Command::Export: action = &Browser::Export; break;
    // &Browser::Save names the overload without arguments, chosen by the pointer's type void
    // (Browser::*)().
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
    // Commands missing from this switch belong to the front end; false tells the caller to run
    // them itself.
    default: return false;
  }
  // The tree's looser rule for go-to-frame: the windows checked their pane's own.
  if (IsEnabled(command, true)) (this->*action)();
  // True even when the command is disabled: it was the browser's, only not run.
  return true;
}

}  // namespace qv
