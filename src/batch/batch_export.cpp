// Batch export: every picture or sound frame of a range of blocks to named files.
#include "batch/batch_job.h"

#include <cstring>
#include <deque>
#include <memory>

#include "batch/export_writers.h"
#include "package/alloc.h"
#include "picture/texture.h"
#include "platform/files.h"
#include "sound/sound_leaf.h"
#include "platform/utf8_path.h"

namespace qv {
namespace {

// A texture frame taken as DecodeFrameTexture takes it (the pixel buffer asked for
// and its failure told), with the decoding of compressed pixels left to the writer
// thread. The leaf's bytes are gone once the next block loads, so the compressed
// data (a quarter or an eighth of the pixels) is copied for it.
struct PendingPicture {
  DecodeStatus status = DecodeStatus::NotATexture;
  TextureLayout layout;
  Buffer pixels;
  ExportWriters::Fill decode;  // empty when the pixels are already in place
};

PendingPicture TakePicture(Store& store, BlockNode& leaf) {
  PreparedTexture prepared = PrepareFrameTexture(store, leaf);
  PendingPicture picture;
  picture.status = prepared.texture.status;
  picture.layout = prepared.texture.layout;
  picture.pixels = std::move(prepared.texture.pixels);
  if (picture.status != DecodeStatus::Ok) return picture;
  const TextureLayout& layout = picture.layout;
  const auto data = prepared.data;
  std::shared_ptr<Buffer> copy;
  if (layout.mode != kModeUncompressed) copy = std::make_shared<Buffer>(Buffer::TryAllocate(data.size()));
  if (!copy || !*copy) {
    // Uncompressed pixels are only copied; without room for a copy the pixels are
    // decoded here, which gives the same picture.
    FillTexturePixels(picture.pixels.span(), data, layout);
    return picture;
  }
  std::memcpy(copy->data(), data.data(), data.size());
  picture.decode = [copy, layout](std::span<std::uint8_t> out) { FillTexturePixels(out, copy->span(), layout); };
  return picture;
}

// Step 1 of both exports: the counter over the range.
void StartCounting(BatchJob& job, BatchController& controller) {
  job.total = job.lastBlock - job.firstBlock + 1;
  job.done = 0;
  controller.BarChanged();
}

}  // namespace

BatchOutcome BatchExportPictures(PackageModel& model, BatchController& controller) {
  Session& session = model.session();
  BatchJob& job = session.batch;
  OpenState& open = session.open;
  Store& store = session.store;
  const std::filesystem::path folder = PathFromUtf8(job.folder);
  BatchOutcome outcome;
  ExportWriters writers(store.files(), ExportWriterThreadCount());
  // Names of the files queued and not yet reported (reports come in queue order),
  // so that a failure is told with its file's name as place.
  std::deque<std::string> queued;
  std::string blockPlace;
  const auto tellAbout = [&](const std::string& place, const char* text) {
    controller.PlaceChanged(place);
    session.ui().Tell(text);
    controller.PlaceChanged(blockPlace);
  };
  const ExportWriters::Report report = [&](bool written) {
    const std::string name = std::move(queued.front());
    queued.pop_front();
    if (written)
      ++outcome.filesWritten;
    else
      tellAbout(name, kBatchExportFailedText);
  };
  // The job's own messages come after those of every picture queued before them.
  const auto tell = [&](const std::string& place, const char* text) {
    writers.Finish(report);
    tellAbout(place, text);
  };

  StartCounting(job, controller);
  controller.VisitBlocks(job.firstBlock, job.lastBlock, [&](int n) {
    ++job.done;
    blockPlace = BlockPlace(n);
    controller.PlaceChanged(blockPlace);
    open.currentBlock = n;
    controller.LoadCurrentBlock();
    ++outcome.blocksVisited;
    if (open.blockHasFrames) {
      for (job.frameNumber = 1; job.frameNumber <= open.frameCount; ++job.frameNumber) {
        if (job.cancel) {
          // The files of frames reached before the cancel are finished now; none
          // is queued after it.
          writers.Finish(report);
          outcome.cancelled = true;
          break;
        }
        const int frame = job.frameNumber;
        open.currentFrame = frame;
        BlockNode* leaf = std::size_t(frame) <= session.tree.frames.size()
                              ? FindNode(session.tree, session.tree.frames[std::size_t(frame) - 1])
                              : nullptr;
        if (leaf && leaf->kind == KindTexture) {
          PendingPicture picture = TakePicture(store, *leaf);
          const std::string name = BatchFileName(n, frame, false);
          const auto header = BatchBitmapHeader(picture.layout.width, picture.layout.height);
          if (picture.status == DecodeStatus::Ok && header) {
            queued.push_back(name);
            writers.Queue(folder / name, std::vector<std::uint8_t>(header->begin(), header->end()),
                          std::move(picture.pixels), std::move(picture.decode));
          } else if (picture.status != DecodeStatus::NoMemory) {
            // A texture whose bytes cannot be decoded gives no picture to write.
            tell(name, kBatchExportFailedText);
          }
        } else if (!leaf || leaf->kind != KindSound) {
          tell(blockPlace, kBatchUnknownPictureText);
        }
        writers.Collect(report);
        controller.StatusChanged();
      }
    }
    controller.BarChanged();
  });
  writers.Finish(report);
  controller.PlaceChanged({});
  return outcome;
}

BatchOutcome BatchExportSounds(PackageModel& model, BatchController& controller) {
  Session& session = model.session();
  BatchJob& job = session.batch;
  OpenState& open = session.open;
  Store& store = session.store;
  const std::filesystem::path folder = PathFromUtf8(job.folder);
  BatchOutcome outcome;
  ExportWriters writers(store.files(), ExportWriterThreadCount());
  const ExportWriters::Report report = [&](bool written) {
    if (written) ++outcome.filesWritten;
  };

  StartCounting(job, controller);
  controller.VisitBlocks(job.firstBlock, job.lastBlock, [&](int n) {
    ++job.done;
    controller.PlaceChanged(BlockPlace(n));
    open.currentBlock = n;
    controller.LoadCurrentBlock();
    ++outcome.blocksVisited;
    for (job.frameNumber = 1; job.frameNumber <= open.soundCount; ++job.frameNumber) {
      if (job.cancel) {
        writers.Finish(report);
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
        Buffer ogg = ExtractSoundOgg(store, leaf->content());
        if (ogg) writers.Queue(folder / BatchFileName(n, frame, true), {}, std::move(ogg));
      }
      writers.Collect(report);
      controller.StatusChanged();
    }
    controller.BarChanged();
  });
  writers.Finish(report);
  controller.PlaceChanged({});
  return outcome;
}

}  // namespace qv
