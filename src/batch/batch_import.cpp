// Batch import: every frame with a file of its name replaced, each changed block
// kept as its temporary pack, then everything saved into the game's files.
#include "batch/batch_job.h"
#include "package/alloc.h"
#include "picture/bitmap.h"
#include "picture/texture.h"
#include "picture/texture_import.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "sound/sound_leaf.h"
#include "platform/utf8_path.h"

namespace qv {
namespace {

// Room the sound leaf is built in: the file's bytes and more than the header needs.
constexpr std::uint64_t kSoundLeafRoom = 2048;

class ImportRun {
 public:
  ImportRun(PackageModel& model, BatchController& controller, bool sounds)
      : model_(model),
        controller_(controller),
        session_(model.session()),
        store_(session_.store),
        job_(session_.batch),
        open_(session_.open),
        sounds_(sounds),
        folder_(PathFromUtf8(job_.folder)) {}

  BatchOutcome Run() {
    Open();
    for (int n = 1; n <= open_.blockCount; ++n) Block(n);
    Close();
    return outcome_;
  }

 private:
  std::filesystem::path ChangeLog() const { return session_.toolFolder() / kChangeLogName; }

  void Status(const char* text) {
    job_.statusLine = text;
    controller_.StatusChanged();
  }

  void Open() {
    open_.busy = true;
    Status(kStatusStarting);
    // The log lists the blocks of the last import only, whether or not it is kept.
    store_.files().Remove(ChangeLog());
    open_.fileOpen = false;
    open_.frameShown = false;
    open_.canSave = false;
    open_.canRestore = false;
    Status(kStatusWorking);
  }

  void Block(int n) {
    open_.currentBlock = n;
    open_.currentFrame = 0;
    controller_.LoadCurrentBlock();
    ++outcome_.blocksVisited;
    const int total = sounds_ ? open_.soundCount : open_.frameCount;
    job_.total = total;
    job_.done = 0;
    controller_.BarChanged();
    for (int f = 1; f <= total; ++f) {
      open_.currentFrame = f;
      if (sounds_)
        SoundFrame(n, f);
      else
        PictureFrame(n, f);
      ++job_.done;
      controller_.BarChanged();
    }
    if (session_.tree.root.modified) KeepBlock(n);
  }

  // The block's edit goes to its temporary pack before the next block replaces the tree.
  void KeepBlock(int n) {
    store_.files().CreateDirectories(model_.TempPackFolderPath());
    if (!SaveTempPack(store_, session_.tree, model_.TempPackOf(n))) return;
    model_.NoteTempPack(n, true);
    ++outcome_.blocksChanged;
    if (session_.settings.logOut)
      WritePrivateProfileString(open_.selectedName, std::to_string(n), "1", ChangeLog());
  }

  void SoundFrame(int n, int f) {
    FileSystem& files = store_.files();
    Ui& ui = session_.ui();
    const auto path = folder_ / BatchFileName(n, f, true);
    if (!files.Exists(path)) return;
    ReadFileResult file = ReadWholeFile(files, path);
    if (file.status == ReadFileStatus::NoMemory) {
      ShowAllocFailure(ui, file.size);
      return;
    }
    if (file.status != ReadFileStatus::Ok) {
      ui.Tell(kFileReadFailedText);
      return;
    }
    Buffer out = AllocBlockBuffer(ui, file.size + kSoundLeafRoom);
    if (!out) return;
    // The bytes are wrapped as they are; a file too long for the leaf's length
    // field cannot be wrapped.
    const std::size_t length = OggToG1l({file.bytes.data(), std::size_t(file.size)}, out.span(),
                                        LoopValueForBlock(std::uint32_t(n)));
    if (length == 0) {
      ui.Tell(kFileReadFailedText);
      return;
    }
    if (std::size_t(f) <= session_.tree.sounds.size() &&
        ReplaceLeafData(store_, session_.tree, session_.tree.sounds[std::size_t(f) - 1], {out.data(), length}))
      ++outcome_.framesReplaced;
  }

  void PictureFrame(int n, int f) {
    const auto path = folder_ / BatchFileName(n, f, false);
    if (!store_.files().Exists(path)) return;
    if (std::size_t(f) > session_.tree.frames.size()) return;
    const FrameEntry entry = session_.tree.frames[std::size_t(f) - 1];
    BlockNode* leaf = FindNode(session_.tree, entry);
    if (!leaf || leaf->kind != KindTexture) return;
    const auto layout = TextureLayout::Read(leaf->content(), store_.packageBigEndian);
    if (!layout) return;
    // The leaf counts its header and top level only; a mipmap chain stored by an
    // earlier import is dropped, as decoding does.
    if (leaf->length >= layout->storedSize) leaf->length = std::uint32_t(layout->storedSize);

    // Any size passes: the texture takes the picture's size.
    auto picture = ReadImportBitmap(store_, path, std::nullopt);
    if (picture) {
      const Buffer data = BuildTextureData(store_, leaf->content(), picture->pixels.span(), picture->width,
                                           picture->height, session_.settings.importMode);
      if (data && ReplaceLeafData(store_, session_.tree, entry, data.span())) ++outcome_.framesReplaced;
    }
    controller_.ShowFrame();
  }

  // Every pack of the file reaches the game's files; the packs are deleted only
  // after that succeeded, otherwise they stay (the user is told) for the next Save.
  void Close() {
    Status(kStatusSaving);
    outcome_.saved = model_.CommitTempPacks();
    Status(kStatusDeleting);
    open_.busy = false;
    controller_.OpenSelectedFile();
  }

  PackageModel& model_;
  BatchController& controller_;
  Session& session_;
  Store& store_;
  BatchJob& job_;
  OpenState& open_;
  const bool sounds_;
  const std::filesystem::path folder_;
  BatchOutcome outcome_;
};

}  // namespace

BatchOutcome BatchImportPictures(PackageModel& model, BatchController& controller) {
  return ImportRun(model, controller, false).Run();
}

BatchOutcome BatchImportSounds(PackageModel& model, BatchController& controller) {
  return ImportRun(model, controller, true).Run();
}

}  // namespace qv
