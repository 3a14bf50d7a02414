/*
 * Prepares and dispatches batch jobs, and builds their file names, status text and BMP header.
 * PrepareBatchJob resets the job's progress before a run. RunBatchJob keeps job.running raised for
 * the run's length, refuses an import while temporary packs of another game exist, and picks one
 * of the four procedures by mode and soundJob.
 */
#include "batch/batch_procedures.h"

#include <cstdio>

#include "package/byte_order.h"
#include "text/translate.h"

namespace qv {

void PrepareBatchJob(Session& session) {
  BatchJob& job = session.batch;
  const int count = session.open.blockCount;
  job.cancel = false;
  job.SetStatusLine({});
  job.done = 0;
  job.total = 0;
  job.frameNumber = 0;
  // An import always spans every block; an export keeps the range already set.
  if (job.mode == 1) {
    job.firstBlock = 1;
    job.lastBlock = count;
  }
}

std::string BatchStatusText(const BatchJob& job) {
  if (job.mode == 1) return Tr(job.StatusLine());
  return Tr("导出  ") + std::to_string(job.done.load()) + "/" + std::to_string(job.total.load());
}

std::string BatchFileName(int block, int frame, bool sound) {
  char name[48];
  // Zero-padded: block 12, frame 3 gives "00000012_00003.bmp".
  std::snprintf(name, sizeof name, sound ? "%.8d_%.5d.ogg" : "%.8d_%.5d.bmp", block, frame);
  return name;
}

std::string BatchFileNameWithExtension(int block, int frame, const std::string& extension) {
  char name[48];
  std::snprintf(name, sizeof name, "%.8d_%.5d.", block, frame);
  return name + extension;
}

std::optional<std::array<std::uint8_t, kBatchBitmapHeaderSize>> BatchBitmapHeader(std::uint32_t width,
                                                                                   std::uint32_t height) {
  // Computed in 64 bits so 4·w·h cannot wrap: 1024×1024 gives 4194304, and a file size of 4194358.
  const std::uint64_t image = 4ull * width * height;
  // The height is stored negated as a signed 32-bit value, so it must not exceed INT32_MAX.
  if (image + kBatchBitmapHeaderSize > UINT32_MAX || height > INT32_MAX) return std::nullopt;
  std::array<std::uint8_t, kBatchBitmapHeaderSize> h{};
  h[0] = 'B';
  h[1] = 'M';
  StoreLE32(h.data() + 2, std::uint32_t(image + kBatchBitmapHeaderSize));
  StoreLE32(h.data() + 10, kBatchBitmapHeaderSize);
  StoreLE32(h.data() + 14, 40);
  StoreLE32(h.data() + 18, width);
  // Negative height: rows run from the top down, as the decoder gives them.
  StoreLE32(h.data() + 22, std::uint32_t(-std::int64_t(height)));
  // Compression, resolutions and colour counts stay zero from the value-initialised array.
  h[26] = 1;
  h[28] = 32;
  StoreLE32(h.data() + 34, std::uint32_t(image));
  return h;
}

std::string BlockPlace(int block) { return Tr("数据块 ") + std::to_string(block); }

BatchOutcome RunBatchJob(PackageModel& model, BatchController& controller, ImportVisit visit) {
  BatchJob& job = model.session().batch;
  // The guard clears job.running on every return, the refusal included.
  struct Running {
    std::atomic<bool>& flag;
    explicit Running(std::atomic<bool>& f) : flag(f) { flag = true; }
    ~Running() { flag = false; }
  } running(job.running);
  if (job.mode == 1 && model.TempPacksOfOtherGame()) {
    // Its packs could neither be kept beside another game's nor saved without them.
    BatchOutcome refused;
    // The refusal reports nothing visited or changed, and no save.
    refused.saved = false;
    return refused;
  }
  if (job.mode == 1)
    return job.soundJob ? BatchImportSounds(model, controller, visit) : BatchImportPictures(model, controller, visit);
  return job.soundJob ? BatchExportSounds(model, controller) : BatchExportPictures(model, controller);
}

}  // namespace qv
