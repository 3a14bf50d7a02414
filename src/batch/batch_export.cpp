// Batch export: every picture or sound frame of a range of blocks to named files.
#include "batch/batch_procedures.h"

#include <cstring>
#include <deque>
#include <memory>

#include "batch/export_writers.h"
#include "block/block_reader.h"
#include "package/alloc.h"
#include "picture/picture_file.h"
#include "picture/png_file.h"
#include "picture/texture.h"
#include "picture/texture_file.h"
#include "picture/tga_file.h"
#include "platform/cores.h"
#include "platform/files.h"
#include "sound/sound_leaf.h"
#include "platform/utf8_path.h"
#include "sound/vorbis_codec.h"

namespace qv {
namespace {

// Why a sound's WAV could not be made (decoding, on a writer thread).
enum class SoundExportProblem { None, NotDecodable, ChainChanges };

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

// Queues the file of a picture in the job's format (by its path's extension):
// BMP and TGA are a header and the pixels, PNG is encoded from the pixels on the
// writer thread, DDS holds the texture's stored levels. False when no file can be
// made of it (a size the format's header cannot state).
bool QueuePicture(ExportWriters& writers, std::filesystem::path path, PendingPicture& picture,
                  std::span<const std::uint8_t> stored) {
  const std::uint32_t w = picture.layout.width, h = picture.layout.height;
  const auto format = PictureFormatOfExtension(path).value_or(PictureFormat::Bmp);
  if (format == PictureFormat::Dds) {
    Buffer dds = TextureDdsFile(stored, picture.layout);
    if (!dds) return false;
    writers.Queue(std::move(path), {}, std::move(dds));
  } else if (format == PictureFormat::Png) {
    writers.Queue(std::move(path), {}, std::move(picture.pixels), std::move(picture.decode),
                  [w, h](std::span<const std::uint8_t> pixels) { return EncodePng(pixels, w, h); });
  } else if (format == PictureFormat::Tga) {
    std::vector<std::uint8_t> header(kTgaHeaderBytes);
    if (!WriteTgaHeader(header.data(), w, h)) return false;
    writers.Queue(std::move(path), std::move(header), std::move(picture.pixels), std::move(picture.decode));
  } else {
    const auto header = BatchBitmapHeader(w, h);
    if (!header) return false;
    writers.Queue(std::move(path), std::vector<std::uint8_t>(header->begin(), header->end()),
                  std::move(picture.pixels), std::move(picture.decode));
  }
  return true;
}
// The blocks of an export's range are loaded through one reader for the whole
// job: the data files are opened once, and the next blocks are read and parsed on
// loader threads while this one takes frames out of the current block. The
// controller still loads each block (LoadBlockTree hands it the tree loaded ahead),
// so what is shown and every message stay as they were. A block that has a
// temporary pack is asked for from its pack, which the reader was not told of, and
// loaded as before.
class ReadAheadScope {
 public:
  ReadAheadScope(Store& store, int first, int last)
      : store_(store), reader_(store, UsableCores()) {
    std::vector<BlockReader::Span> spans;
    for (auto& span : BlockReader::PackageSpans(store.packageIndex, first, last))
      if (span) spans.push_back(std::move(*span));
    reader_.ReadAhead(std::move(spans), std::size_t(reader_.wantedThreads()) * 8);
    store_.blockReader = &reader_;
  }
  ~ReadAheadScope() { store_.blockReader = nullptr; }
  ReadAheadScope(const ReadAheadScope&) = delete;
  ReadAheadScope& operator=(const ReadAheadScope&) = delete;

 private:
  Store& store_;
  BlockReader reader_;
};

// Step 1 of both exports: the counter over the range.
void StartCounting(BatchJob& job, BatchController& controller) {
  job.total = job.lastBlock - job.firstBlock + 1;
  job.done = 0;
  controller.BarChanged();
}

// A cancel seen before block n: no further block is loaded and the counter goes to
// the end of the range at once (the remaining visits only return). True when the
// job is cancelled. `finish` completes the files queued before the cancel.
bool StopAtCancel(BatchJob& job, BatchOutcome& outcome, BatchController& controller,
                  const std::function<void()>& finish) {
  if (!job.cancel) return false;
  if (!outcome.cancelled) {
    finish();
    outcome.cancelled = true;
  }
  if (job.done != job.total) {
    job.done = job.total.load();
    controller.StatusChanged();
    controller.BarChanged();
  }
  return true;
}

}  // namespace

BatchOutcome BatchExportPictures(PackageModel& model, BatchController& controller) {
  Session& session = model.session();
  BatchJob& job = session.batch;
  OpenState& open = session.open;
  Store& store = session.store;
  const std::filesystem::path& folder = job.folder;
  BatchOutcome outcome;
  ExportWriters writers(store.files(),
                        job.pictureExtension == "png" ? ExportEncoderThreadCount() : ExportWriterThreadCount());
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
  const ReadAheadScope readAhead(store, job.firstBlock, job.lastBlock);
  controller.VisitBlocks(job.firstBlock, job.lastBlock, [&](int n) {
    if (StopAtCancel(job, outcome, controller, [&] { writers.Finish(report); })) return;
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
          // Every level the leaf holds, for a DDS file (preparing cuts the length only).
          const std::span<const std::uint8_t> stored = leaf->content();
          PendingPicture picture = TakePicture(store, *leaf);
          const std::string name = BatchFileNameWithExtension(n, frame, job.pictureExtension);
          if (picture.status == DecodeStatus::Ok && QueuePicture(writers, folder / name, picture, stored)) {
            queued.push_back(name);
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
  const std::filesystem::path& folder = job.folder;
  BatchOutcome outcome;
  ExportWriters writers(store.files(), ExportWriterThreadCount());
  // Per file queued and not yet reported (in queue order): its name, and why its
  // decoding failed (set on the writer thread before the report).
  struct Queued {
    std::string name;
    std::shared_ptr<SoundExportProblem> problem;
  };
  std::deque<Queued> queued;
  std::string blockPlace;
  const ExportWriters::Report report = [&](bool written) {
    const Queued file = std::move(queued.front());
    queued.pop_front();
    if (written) {
      ++outcome.filesWritten;
      return;
    }
    // Each sound that could not be converted or written is named with why.
    controller.PlaceChanged(file.name);
    session.ui().Tell(*file.problem == SoundExportProblem::ChainChanges ? kOggChainChangesText
                      : *file.problem == SoundExportProblem::NotDecodable ? kSoundNotDecodableText
                                                                          : kBatchExportFailedText);
    controller.PlaceChanged(blockPlace);
  };

  StartCounting(job, controller);
  const ReadAheadScope readAhead(store, job.firstBlock, job.lastBlock);
  controller.VisitBlocks(job.firstBlock, job.lastBlock, [&](int n) {
    if (StopAtCancel(job, outcome, controller, [&] { writers.Finish(report); })) return;
    ++job.done;
    blockPlace = BlockPlace(n);
    controller.PlaceChanged(blockPlace);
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
        // A WAV file is the sound decoded on the writer thread.
        auto problem = std::make_shared<SoundExportProblem>(SoundExportProblem::None);
        ExportWriters::Encode decode;
        if (job.soundExtension == "wav")
          decode = [problem](std::span<const std::uint8_t> bytes) {
            bool chainChanges = false;
            Buffer wav = DecodeVorbisToWav(bytes, &chainChanges);
            if (!wav) *problem = chainChanges ? SoundExportProblem::ChainChanges : SoundExportProblem::NotDecodable;
            return wav;
          };
        if (ogg) {
          const std::string name = BatchFileNameWithExtension(n, frame, job.soundExtension);
          queued.push_back({name, problem});
          writers.Queue(folder / name, {}, std::move(ogg), {}, std::move(decode));
        }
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
