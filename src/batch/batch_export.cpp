// Batch export: every picture or sound frame of a range of blocks to named files.
#include "batch/batch_job.h"

#include "picture/texture.h"
#include "platform/files.h"
#include "sound/sound_leaf.h"

namespace qv {
namespace {

// Writes the pieces one after the other into a new (or emptied) file. A file that
// could not be written whole is removed, so no cut-off picture is left behind.
bool WriteExportFile(FileSystem& files, const std::filesystem::path& path,
                     std::initializer_list<std::span<const std::uint8_t>> pieces) {
  const int fd = files.Create(path);
  if (fd < 0) return false;
  std::uint64_t at = 0;
  bool ok = true;
  for (const auto& piece : pieces) {
    if (!files.WriteAt(fd, piece.data(), piece.size(), at)) {
      ok = false;
      break;
    }
    at += piece.size();
  }
  files.Close(fd);
  if (!ok) files.Remove(path);
  return ok;
}

// Step 1 of both exports: the counter over the range.
void StartCounting(BatchJob& job, BatchController& controller) {
  job.total = job.lastBlock - job.firstBlock + 1;
  job.done = 0;
  controller.BarChanged();
}

}  // namespace

BatchOutcome BatchExportPictures(Browser& browser, BatchController& controller) {
  Session& session = browser.session();
  BatchJob& job = session.batch;
  OpenState& open = session.open;
  Store& store = session.store;
  FileSystem& files = store.files();
  const std::filesystem::path folder(job.folder);
  BatchOutcome outcome;

  StartCounting(job, controller);
  for (int n = job.firstBlock; n <= job.lastBlock; ++n) {
    ++job.done;
    open.currentBlock = n;
    controller.LoadCurrentBlock();
    ++outcome.blocksVisited;
    if (open.blockHasFrames) {
      for (job.frameNumber = 1; job.frameNumber <= open.frameCount; ++job.frameNumber) {
        if (job.cancel) {
          outcome.cancelled = true;
          break;
        }
        const int frame = job.frameNumber;
        open.currentFrame = frame;
        BlockNode* leaf = std::size_t(frame) <= session.tree.frames.size()
                              ? FindNode(session.tree, session.tree.frames[std::size_t(frame) - 1])
                              : nullptr;
        if (leaf && leaf->kind == KindTexture) {
          DecodedTexture decoded = DecodeFrameTexture(store, *leaf);
          if (decoded.status == DecodeStatus::Ok) {
            const auto header = BatchBitmapHeader(decoded.layout.width, decoded.layout.height);
            if (header && WriteExportFile(files, folder / BatchFileName(n, frame, false),
                                          {std::span<const std::uint8_t>(*header), decoded.pixels.span()}))
              ++outcome.filesWritten;
            else
              session.host().Tell(kBatchExportFailedText);
          } else if (decoded.status != DecodeStatus::NoMemory) {
            // A texture whose bytes cannot be decoded gives no picture to write.
            session.host().Tell(kBatchExportFailedText);
          }
        } else if (!leaf || leaf->kind != KindSound) {
          session.host().Tell(kBatchUnknownPictureText);
        }
        controller.StatusChanged();
      }
    }
    controller.BarChanged();
  }
  return outcome;
}

BatchOutcome BatchExportSounds(Browser& browser, BatchController& controller) {
  Session& session = browser.session();
  BatchJob& job = session.batch;
  OpenState& open = session.open;
  Store& store = session.store;
  const std::filesystem::path folder(job.folder);
  BatchOutcome outcome;

  StartCounting(job, controller);
  for (int n = job.firstBlock; n <= job.lastBlock; ++n) {
    ++job.done;
    open.currentBlock = n;
    controller.LoadCurrentBlock();
    ++outcome.blocksVisited;
    for (job.frameNumber = 1; job.frameNumber <= open.soundCount; ++job.frameNumber) {
      if (job.cancel) {
        outcome.cancelled = true;
        break;
      }
      const int frame = job.frameNumber;
      open.currentFrame = frame;
      const BlockNode* leaf = std::size_t(frame) <= session.tree.sounds.size()
                                  ? FindNode(session.tree, session.tree.sounds[std::size_t(frame) - 1])
                                  : nullptr;
      if (leaf) {
        // A leaf that states more bytes than it holds is told and passed over.
        const Buffer ogg = ExtractSoundOgg(store, leaf->content());
        if (ogg && WriteExportFile(store.files(), folder / BatchFileName(n, frame, true), {ogg.span()}))
          ++outcome.filesWritten;
      }
      controller.StatusChanged();
    }
    controller.BarChanged();
  }
  return outcome;
}

}  // namespace qv
