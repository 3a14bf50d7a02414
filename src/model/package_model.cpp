// The package model: opening, loading, temporary packs, one frame's import and export.
#include "model/package_model.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "block/temp_pack_owner.h"
#include "model/texts.h"
#include "package/alloc.h"
#include "package/lwc_container.h"
#include "package/package_index.h"
#include "package/package_commit.h"
#include "package/package_rewrite.h"
#include "patch/originals_store.h"
#include "patch/patch_texts.h"
#include "picture/bitmap.h"
#include "picture/picture_file.h"
#include "picture/texture_file.h"
#include "picture/texture_import.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/utf8_path.h"
#include "sound/sound_leaf.h"
#include "sound/vorbis_codec.h"
#include "text/translate.h"

namespace qv {
namespace {


std::optional<std::uint64_t> FileLength(FileSystem& files, const std::filesystem::path& path) {
  FileHandle file(files, files.OpenRead(path));
  if (!file.valid()) return std::nullopt;
  return files.Size(file.get());
}

// Whether the typed name's extension, in lower case, is exactly `extension`.
bool HasExtension(const std::string& typed, const std::string& extension) {
  const std::string name = PathToUtf8(PathFromUtf8(typed).filename());
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext == extension;
}

// The typed name, with ".<extension>" appended unless its extension, in lower
// case, is exactly `extension` ("x.BMP" stays, "x.jpg" becomes "x.jpg.bmp").
std::filesystem::path WithExtension(const std::string& typed, const std::string& extension) {
  if (HasExtension(typed, extension)) return PathFromUtf8(typed);
  return PathFromUtf8(typed + "." + extension);
}

// A texture leaf's layout. The leaf keeps its length: a picture that is not
// imported after all leaves it with every mipmap level.
std::optional<TextureLayout> PrepareTextureLeaf(const Store& store, const BlockNode& leaf) {
  return TextureLayout::Read(leaf.content(), store.packageBigEndian);
}

}  // namespace

PackageModel::PackageModel(Session& session) : session_(session) {}

// ---- Opening and loading

void PackageModel::CheckRunningGame() {
  ProcessTable& processes = session_.processes();
  OpenState& o = session_.open;
  const char* name = kGameExecutableTc;
  if (processes.FindGameProcess(name) == 0) {
    name = kGameExecutableJp;
    if (processes.FindGameProcess(name) == 0) return;
  }
  if (o.gameRunningAnswer == 0) {
    Ui& ui = session_.ui();
    if (ui.AskYesNo(kGameRunningQuestion, kGameRunningCaption)) {
      o.gameRunningAnswer = 1;
      ui.Tell(kGameWillCloseText);
    } else {
      o.gameRunningAnswer = 2;
      ui.Tell(kGameStaysText);
    }
  }
  if (o.gameRunningAnswer == 1) {
    // Only the edition found first is closed; a second one waits for the next open.
    const int pid = processes.FindGameProcess(name);
    if (pid != 0) processes.TerminateProcess(pid);
  }
}

const char* PackageModel::Open() {
  OpenState& o = session_.open;
  Store& store = session_.store;
  o.blockCount = 0;
  o.currentBlock = 1;
  if (o.selectedName.empty()) o.selectedName = PathToUtf8(o.selectedPath.filename());
  store.packageIndex.Clear();
  ++openGeneration_;
  o.fileOpen = true;
  if (IsIndexFileName(o.selectedName)) {  // "DATA0.vlk" of a copy too
    // A Save cut short is finished or undone before anything is read.
    const Recovery recovery = RecoverInterruptedSave(store.files(), o.selectedPath, TempPackFolderPath());
    if (const char* text = RecoveryText(recovery)) store.ui().Tell(text);
    if (recovery == Recovery::Finished) {
      // The finished Save changed the index the pack folder's record was taken
      // from; a record of this same file is this game's still.
      const auto self = OwnerOfFile(store.files(), o.selectedPath, true);
      const auto check = CheckTempPackFolder(store.files(), TempPackFolderPath(), self);
      if (self && check.owner == PackFolderOwner::OtherFile && check.recordedFile == self->file)
        SettleTempPackFolder(store.files(), TempPackFolderPath(), self);
    }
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
  damageTold_.clear();
  CheckTempPackOwner();
  ScanTempPacks();
  if (o.blockCount > 0) return nullptr;

  // Nothing to show; an index that cannot be read was already reported.
  session_.tree.Clear();
  o.fileOpen = false;
  o.currentBlock = 0;
  o.currentFrame = 0;
  o.frameCount = 0;
  o.soundCount = 0;
  return store.files().Exists(o.selectedPath) ? kEmptyIndexText : nullptr;
}

const char* PackageModel::LoadCurrentBlock(BlockTree* read) {
  OpenState& o = session_.open;
  Store& store = session_.store;
  BlockTree& tree = session_.tree;

  tree.Clear();
  o.canRestore = false;
  o.canSave = false;
  o.portraitImport = false;
  o.frameShown = false;
  if (!packs_.empty() && !o.busy) {
    o.canRestore = true;
    o.canSave = true;
  }

  const int block = o.currentBlock;
  LoadStatus status = LoadStatus::Ok;
  if (read && block >= 1 && block <= o.blockCount) {
    tree = std::move(*read);
  } else if (block >= 1 && block <= o.blockCount) {
    std::filesystem::path source;
    std::uint64_t offset = 0;
    std::optional<std::uint32_t> length;
    if (o.singleFileMode || packs_.count(block)) {
      // A loose file is always shown as it is on disk; its pack reaches it on Save.
      source = o.singleFileMode ? o.selectedPath : TempPackOf(block);
      const auto size = FileLength(store.files(), source);
      if (size && *size <= UINT32_MAX) length = std::uint32_t(*size);
    } else {
      const PackageIndex& index = store.packageIndex;
      const auto file = DataFileOfBlock(index, block);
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

  const char* trouble = status == LoadStatus::Damaged      ? kBlockDamagedText
                        : status == LoadStatus::ReadFailed ? kBlockReadFailedText
                                                           : nullptr;
  if (trouble && damageTold_.insert(block).second) session_.ui().Tell(trouble);

  o.blockHasFrames = n > 0;
  o.currentFrame = n > 0 ? 1 : 0;
  o.frameCount = n;
  o.frameShown = o.fileOpen && o.blockHasFrames;
  if (o.frameShown && IsPortraitBlock(block)) o.portraitImport = true;
  return trouble;
}

const FrameEntry* PackageModel::CurrentEntry() const {
  const int frame = session_.open.currentFrame;
  const auto& frames = session_.tree.frames;
  if (frame < 1 || std::size_t(frame) > frames.size()) return nullptr;
  return &frames[std::size_t(frame) - 1];
}

BlockNode* PackageModel::CurrentLeaf() {
  const FrameEntry* entry = CurrentEntry();
  return entry ? FindNode(session_.tree, *entry) : nullptr;
}

std::string PackageModel::CurrentDebugCode() const {
  const FrameEntry* entry = CurrentEntry();
  return entry && session_.open.frameCount > 0 ? DebugCode(*entry) : std::string();
}

void PackageModel::MarkEdited() {
  session_.open.canSave = true;
  session_.open.canRestore = true;
}

// ---- Temporary packs

std::filesystem::path PackageModel::TempPackFolderPath() const {
  // Only the name's last component: a name never leads out of the temppacks folder.
  return TempPackFolder(session_.toolFolder(), PathFromUtf8(session_.open.selectedName).filename());
}

std::filesystem::path PackageModel::TempPackOf(int block) const {
  return TempPackPath(session_.toolFolder(), PathFromUtf8(session_.open.selectedName).filename(), block);
}

std::optional<TempPackOwner> PackageModel::SelfOwner() {
  return OwnerOfFile(session_.files(), session_.open.selectedPath, !session_.open.singleFileMode);
}

void PackageModel::CheckTempPackOwner() {
  FileSystem& files = session_.files();
  const auto check = CheckTempPackFolder(files, TempPackFolderPath(), SelfOwner());
  otherGamePacks_ = check.owner == PackFolderOwner::OtherFile;
  otherGameFile_ = check.recordedFile;
  if (otherGamePacks_) TellOtherGamePacks();
}

void PackageModel::TellOtherGamePacks() {
  const std::string text = Tr(kOtherGamePacksText);
  const std::size_t at = text.find("%s");
  session_.ui().Tell(text.substr(0, at) + (otherGameFile_.empty() ? Tr(kUnknownGameText) : otherGameFile_) +
                     text.substr(at + 2));
}

bool PackageModel::EnsureTempPackFolder() {
  FileSystem& files = session_.files();
  const auto folder = TempPackFolderPath();
  if (!otherGamePacks_) {
    files.CreateDirectories(folder);
    // Without a readable open file or a writable record the pack is still written,
    // as before records existed; only another game's packs stop it.
    const auto self = SelfOwner();
    if (!self || ClaimTempPackFolder(files, folder, *self)) return true;
    const auto check = CheckTempPackFolder(files, folder, self);
    if (check.owner != PackFolderOwner::OtherFile) return true;
    // Another game's packs came after this open: from now on they are left alone.
    otherGamePacks_ = true;
    otherGameFile_ = check.recordedFile;
    packs_.clear();
  }
  TellOtherGamePacks();
  return false;
}

void PackageModel::NoteTempPack(int block, bool exists) {
  if (block < 1 || block > session_.open.blockCount) return;
  if (exists)
    packs_.insert(block);
  else
    packs_.erase(block);
}

// The packs of the open file are listed once per open instead of testing one name
// per block on every block change: a package has some twenty thousand blocks.
void PackageModel::ScanTempPacks() {
  packs_.clear();
  if (otherGamePacks_) return;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(TempPackFolderPath(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = PathToUtf8(it->path().filename());
    if (name.size() != 12 || name.compare(8, 4, ".sbd") != 0) continue;
    if (name.find_first_not_of("0123456789") != 8) continue;
    const long index = std::stol(name.substr(0, 8));
    if (index < session_.open.blockCount) packs_.insert(int(index) + 1);
  }
}

bool PackageModel::SaveCurrentTempPack() {
  BlockTree& tree = session_.tree;
  if (!tree.root.modified) return true;
  const int block = session_.open.currentBlock;
  if (!EnsureTempPackFolder()) return false;
  if (!SaveTempPack(session_.store, tree, TempPackOf(block))) return false;
  NoteTempPack(block, true);
  return true;
}

bool PackageModel::DeleteTempPacks() {
  ScanTempPacks();
  FileSystem& files = session_.files();
  std::vector<std::filesystem::path> paths;
  for (const int block : packs_) paths.push_back(TempPackOf(block));
  const std::vector<bool> removed = files.RemoveEach(paths);
  bool all = true;
  std::size_t i = 0;
  for (auto it = packs_.begin(); it != packs_.end(); ++i) {
    // A pack that cannot be deleted stays listed: the next load enables Save and Restore again.
    if (i < removed.size() && removed[i]) {
      it = packs_.erase(it);
    } else {
      all = false;
      ++it;
    }
  }
  // The record goes with the last pack, or names the index as the save left it.
  if (!otherGamePacks_)
    SettleTempPackFolder(files, TempPackFolderPath(), SelfOwner());
  return all;
}

bool PackageModel::CommitTempPacks(Progress* progress, const BeforeWriting& packsStillApply) {
  OpenState& o = session_.open;
  Store& store = session_.store;
  // Another game's packs are never merged into this one.
  if (!EnsureTempPackFolder()) return false;
  // A folder the user may not write to (a game under Program Files) is refused
  // before the originals are kept or a file is written; the packs stay.
  const std::filesystem::path gameFolder = o.selectedPath.parent_path();
  if (!CanCreateFilesIn(store.files(), gameFolder)) {
    const std::string text = Tr(kGameFolderReadOnlyText);
    const std::size_t at = text.find("%s");
    session_.ui().Tell(text.substr(0, at) + PathToUtf8(gameFolder) + text.substr(at + 2));
    return false;
  }
  bool saved;
  if (!o.singleFileMode) {
    // The originals of the blocks about to be replaced are kept before anything is
    // written, under the Save's lock: another Save of the game cannot change them
    // between the keeping and the writing, nor keep the same ones at once.
    bool keepFailed = false, packsStale = false;
    const auto keep = [&] {
      if (packsStillApply && !packsStillApply()) {
        packsStale = true;
        return false;
      }
      keepFailed = !KeepOriginals(store, TempPackFolderPath());
      if (keepFailed) session_.ui().Tell(kKeepOriginalsFailedText);
      return !keepFailed;
    };
    saved = RewritePackages(store, TempPackFolderPath(), session_.settings.packMode, progress, keep);
    if (keepFailed) return false;
    if (packsStale) {
      DeleteTempPacks();
      return false;
    }
  } else {
    // The pack of block 1 replaces the loose file in one rename, or not at all; a
    // link is followed, so the file it names is the one replaced.
    const auto pack = TempPackOf(1);
    if (!store.files().Exists(pack)) return true;  // nothing was changed
    // The file's original bytes are kept before the first Save replaces them.
    if (!KeepLooseFileOriginal(store, o.selectedPath)) {
      session_.ui().Tell(kKeepOriginalsFailedText);
      return false;
    }
    ReadFileResult bytes = ReadWholeFile(store.files(), pack);
    if (bytes.status == ReadFileStatus::NoMemory) ShowAllocFailure(store.ui(), bytes.size);
    saved = bytes.status == ReadFileStatus::Ok &&
            WriteFileReplacing(store.files(), store.files().ResolveLinks(o.selectedPath), bytes.bytes.data(),
                               std::size_t(bytes.size));
  }
  // The packs go only once their content is in the game's files; after a failure
  // they stay for the next Save.
  if (saved)
    DeleteTempPacks();
  else
    session_.ui().Tell(kSaveFailedText);
  return saved;
}

// ---- One frame's import and export

PackageModel::PreparedFrame PackageModel::PrepareCurrentFrame() {
  PreparedFrame target;
  BlockNode* leaf = CurrentLeaf();
  if (!leaf) return target;
  if (leaf->kind == KindTexture) {
    if (const auto layout = PrepareTextureLeaf(session_.store, *leaf)) {
      target.kind = PreparedFrame::Texture;
      target.width = layout->width;
      target.height = layout->height;
    }
  } else if (leaf->kind == KindSound) {
    target.kind = PreparedFrame::Sound;
  }
  return target;
}

const char* PackageModel::ImportPicture(const PreparedFrame& target, const std::string& path) {
  Store& store = session_.store;
  const FrameEntry* entry = CurrentEntry();
  BlockNode* leaf = entry ? FindNode(session_.tree, *entry) : nullptr;
  if (!leaf || leaf->kind != KindTexture) return kImportUnknownText;
  const Buffer data = ImportPictureFile(store, leaf->content(), path, PictureSize{target.width, target.height},
                                        session_.settings.importMode);
  if (data) ReplaceLeafData(store, session_.tree, *entry, data.span());
  return nullptr;
}

const char* PackageModel::ImportSound(const std::string& path) {
  Store& store = session_.store;
  Ui& ui = session_.ui();
  const FrameEntry* entry = CurrentEntry();
  if (!entry) return kImportUnknownText;
  ReadFileResult file = ReadWholeFile(store.files(), path);
  if (file.status == ReadFileStatus::NoMemory) {
    ShowAllocFailure(ui, file.size);
    return nullptr;
  }
  if (file.status != ReadFileStatus::Ok) return kFileReadFailedText;
  std::span<const std::uint8_t> ogg(file.bytes.data(), std::size_t(file.size));
  // A WAV sound is encoded to Ogg Vorbis and imported as such.
  Buffer encoded;
  if (IsWavFile(ogg)) {
    encoded = EncodeWavFile(store, path, ogg, session_.settings.oggQuality);
    if (!encoded) return nullptr;
    ogg = encoded.span();
  } else if (const std::string refusal = SoundFileRefusal(path, ogg); !refusal.empty()) {
    // Anything but an Ogg Vorbis stream that decodes (Opus, FLAC-in-Ogg, a renamed
    // picture, a damaged stream) is refused saying what the file is.
    ui.Tell(refusal);
    return nullptr;
  }
  Buffer out = AllocBlockBuffer(ui, std::uint64_t(ogg.size()) + kSoundHeaderSize);
  if (!out) return nullptr;
  const std::size_t n = OggToG1l(ogg, out.span(), LoopValueForBlock(std::uint32_t(session_.open.currentBlock.load())));
  if (n == 0) return kFileReadFailedText;
  ReplaceLeafData(store, session_.tree, *entry, {out.data(), n});
  return nullptr;
}

std::optional<const char*> PackageModel::ForcedImportPicture(const std::string& path) {
  Store& store = session_.store;
  const FrameEntry* entry = CurrentEntry();
  BlockNode* leaf = entry ? FindNode(session_.tree, *entry) : nullptr;
  if (!leaf || leaf->kind != KindTexture) return kForcedNotTextureText;
  // The texture takes the picture's size: header byte 2 and the payload follow it.
  bool pictureRead = false;
  const Buffer data =
      ImportPictureFile(store, leaf->content(), path, std::nullopt, session_.settings.importMode, &pictureRead);
  if (!pictureRead) return std::nullopt;
  if (data && ReplaceLeafData(store, session_.tree, *entry, data.span()) && session_.settings.logOut) {
    if (const BlockNode* replaced = FindNode(session_.tree, *entry))
      if (!WritePortraitDump(*replaced, *entry)) return kFileWriteFailedText;
  }
  return nullptr;
}

// The new portrait as a texture set of its own: the parent set's header copy
// (still stating the parent's count) and the one texture. True unless a file
// could not be written.
bool PackageModel::WritePortraitDump(const BlockNode& leaf, const FrameEntry& entry) {
  Store& store = session_.store;
  Ui& ui = session_.ui();
  if (entry.depth == 0) return true;
  const BlockNode* parent = &session_.tree.root;
  for (std::uint32_t level = 1; level < entry.depth; ++level) {
    const std::size_t index = entry.path[level];
    if (index >= parent->children.size()) return true;
    parent = &parent->children[index];
  }
  if (!parent->header || parent->header.size() < parent->headerLength) return true;

  BlockNode set;
  set.kind = KindTextureSet;
  set.packing = parent->packing;
  set.headerLength = parent->headerLength;
  set.header = AllocBlockBuffer(ui, parent->headerLength + 1);
  BlockNode texture;
  texture.kind = KindTexture;
  texture.packing = leaf.packing;
  texture.depth = 1;
  texture.path[1] = 0;
  texture.modified = true;
  texture.length = leaf.length;
  texture.bytes = AllocBlockBuffer(ui, std::uint64_t(leaf.length) + 1);
  if (!set.header || !texture.bytes) return true;
  std::memcpy(set.header.data(), parent->header.data(), parent->headerLength);
  std::memcpy(texture.bytes.data(), leaf.bytes.data(), leaf.length);
  set.children.push_back(std::move(texture));

  char folderName[16], fileName[32];
  std::snprintf(folderName, sizeof folderName, "%.5d", session_.open.currentBlock.load());
  std::snprintf(fileName, sizeof fileName, "%.5d.data", session_.open.currentFrame.load());
  const auto folder = session_.toolFolder() / "facetemp" / folderName;
  const bool written = SerializeNode(store, set) && store.files().CreateDirectories(folder) &&
                       WriteFileReplacing(store.files(), folder / fileName, set.bytes.data(), set.length);
  FreeNode(set);
  return written;
}

DecodedTexture PackageModel::DecodeCurrentTexture() {
  BlockNode* leaf = CurrentLeaf();
  if (!leaf || leaf->kind != KindTexture) return DecodedTexture{};
  return DecodeFrameTexture(session_.store, *leaf);
}

const char* PackageModel::ExportPicture(const DecodedTexture& decoded, const std::string& typed) {
  // A name ending in .png, .tga or .dds writes that format; any other gets ".bmp"
  // unless it ends in it.
  const auto format = PictureFormatOfExtension(typed);
  if (format && *format != PictureFormat::Bmp) {
    const BlockNode* leaf = CurrentLeaf();
    const Buffer file = *format != PictureFormat::Dds ? EncodePictureFile(*format, decoded.pixels.span(),
                                                                            decoded.layout.width, decoded.layout.height)
                        : leaf && leaf->kind == KindTexture ? TextureDdsFile(leaf->content(), decoded.layout)
                                                            : Buffer();
    if (!file || !WriteFileReplacing(session_.files(), typed, file.data(), file.size())) return kFileWriteFailedText;
    return nullptr;
  }
  if (!WriteBitmapFile(session_.files(), decoded.pixels.span(), decoded.layout.width, decoded.layout.height,
                       WithExtension(typed, "bmp"), 32))
    return kFileWriteFailedText;
  return nullptr;
}

const char* PackageModel::ExportSound(const std::string& typed) {
  const BlockNode* leaf = CurrentLeaf();
  if (!leaf || leaf->kind != KindSound) return kExportUnknownText;
  Report report;
  const Buffer ogg = ExtractSoundOgg(leaf->content(), report);
  Tell(session_.ui(), report);
  if (ogg && HasExtension(typed, "wav")) {
    // A name ending in .wav writes the decoded sound.
    bool chainChanges = false;
    const Buffer wav = DecodeVorbisToWav(ogg.span(), &chainChanges);
    if (chainChanges) return kOggChainChangesText;
    if (!wav) return kSoundNotDecodableText;
    if (!WriteFileReplacing(session_.files(), typed, wav.data(), wav.size())) return kFileWriteFailedText;
    return nullptr;
  }
  if (ogg && !WriteFileReplacing(session_.files(), WithExtension(typed, "ogg"), ogg.data(), ogg.size()))
    return kFileWriteFailedText;
  return nullptr;
}

}  // namespace qv
