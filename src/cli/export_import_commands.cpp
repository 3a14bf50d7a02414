// export and import: the batch jobs over a whole range of blocks.
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <system_error>

#include "batch/batch_procedures.h"
#include "cli/cli_commands.h"
#include "cli/cli_file_system.h"
#include "package/package_rewrite.h"
#include "text/translate.h"

namespace qv::cli {
namespace {

// The job's cancel flag while Ctrl+C stops the job (lock-free, so the signal
// handler may set it).
std::atomic<bool>* gCancel = nullptr;
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
  if (gCancel) gCancel->store(true);
  // A second Ctrl+C ends the program at once.
  std::signal(SIGINT, SIG_DFL);
}

DirectBatchController::Progress ShowProgress(CliContext& context, Session& session) {
  return [&context, &session](DirectBatchController::Change) {
    const BatchJob& job = session.batch;
    if (job.mode == 1) {
      const int block = session.open.currentBlock;
      context.progress.Update(std::uint64_t(block), std::uint64_t(session.open.blockCount),
                              BatchStatusText(job) + Tr("  数据块 ") + std::to_string(block) + "/" +
                                  std::to_string(session.open.blockCount));
    } else {
      context.progress.Update(std::uint64_t(job.done.load()), std::uint64_t(job.total.load()),
                              BatchStatusText(job));
    }
  };
}

// The command line's controller: the model's, with each box line starting with its
// place, and an import's temporary packs completed before its closing save.
class CliBatchController : public DirectBatchController {
 public:
  CliBatchController(PackageModel& model, CliFileSystem& files, Progress progress, Place place)
      : DirectBatchController(model, std::move(progress), std::move(place)), files_(files) {}

  // The packs flushed on the file system's own thread all carry their names before
  // the closing save looks for them.
  void FinishPacks() override { files_.DeferPackFlushes(false); }

 private:
  CliFileSystem& files_;
};

// Runs the job with Ctrl+C setting its cancel flag (a second Ctrl+C ends the
// program at once), then writes the summary of its boxes.
BatchOutcome RunJob(CliContext& context, OpenFile& opened, ImportVisit visit) {
  Session& session = *opened.session;
  CliHost& host = context.host;
  CliBatchController controller(*opened.model, *opened.files, ShowProgress(context, session),
                                [&host](const std::string& place) { host.SetPlace(place); });
  gCancel = &session.batch.cancel;
  const auto previous = std::signal(SIGINT, OnInterrupt);
  const BatchOutcome outcome = RunBatchJob(*opened.model, controller, visit);
  std::signal(SIGINT, previous);
  gCancel = nullptr;
  host.SetPlace({});
  context.progress.Clear();
  host.WriteSummary();
  return outcome;
}

}  // namespace

int RunExport(CliContext& context, const ParsedArgs& args) {
  if (!args.Value("out")) {
    context.host.Note(Tr("缺少 --out DIR"));
    return kExitUsage;
  }
  const auto format = args.Value("format");
  if (format) {
    const bool sounds = args.Has("sounds");
    const bool known = sounds ? *format == "ogg" || *format == "wav"
                              : *format == "bmp" || *format == "png" || *format == "tga" || *format == "dds";
    if (!known) {
      context.host.Note(sounds ? Tr("声音的 --format 只能是 ogg 或 wav") : Tr("图片的 --format 只能是 bmp、png、tga 或 dds"));
      return kExitUsage;
    }
  }
  OpenFile opened;
  if (const int status = OpenGameFile(context, args.positionals[0], args.Has("close-game"), opened))
    return status;
  Session& session = *opened.session;
  BatchJob& job = session.batch;
  CliHost& host = context.host;

  job.soundJob = args.Has("sounds") ? 1 : 0;
  if (format) (job.soundJob ? job.soundExtension : job.pictureExtension) = *format;
  job.rangeStartText = args.Value("first").value_or("1");
  job.rangeEndText = args.Value("last").value_or(std::to_string(session.open.blockCount));
  job.folder = StripTrailingSeparators(args.Value("out").value_or(""));
  if (const char* refusal = CheckExportJob(job)) {
    host.Tell(refusal);
    return refusal == kBatchRangeEmptyText ? kExitUsage : kExitNoInput;
  }
  job.mode = 0;
  PrepareBatchJob(session);

  const int before = host.messages;
  const BatchOutcome outcome = RunJob(context, opened, ImportVisit::EveryBlock);

  std::printf(Tr("导出 %d 个%s文件（数据块 %d-%d）到 %s\n"), outcome.filesWritten, job.soundJob ? TrIn("in a sentence", "声音") : TrIn("in a sentence", "图片"),
              job.firstBlock, job.lastBlock, job.folder.c_str());
  if (outcome.cancelled) {
    host.Note(Tr("导出已中止"));
    return kExitInterrupted;
  }
  return host.messages > before ? kExitProblems : kExitOk;
}

int RunImport(CliContext& context, const ParsedArgs& args) {
  if (!args.Value("from")) {
    context.host.Note(Tr("缺少 --from DIR"));
    return kExitUsage;
  }
  std::optional<int> packMode;
  if (const auto mode = args.Value("pack-mode")) {
    if (*mode == "append")
      packMode = kPackModeAppend;
    else if (*mode == "full")
      packMode = kPackModeFull;
    else {
      context.host.Note(Tr("--pack-mode 只能是 append 或 full"));
      return kExitUsage;
    }
  }
  std::optional<float> quality;
  if (const auto text = args.Value("quality")) {
    char* end = nullptr;
    const float q = std::strtof(text->c_str(), &end);
    if (text->empty() || *end != '\0' || !(q >= -0.1f && q <= 1.0f)) {
      context.host.Note(Tr("--quality 须是 -0.1 至 1 之间的数"));
      return kExitUsage;
    }
    quality = q;
  }
  OpenFile opened;
  if (const int status = OpenGameFile(context, args.positionals[0], args.Has("close-game"), opened))
    return status;
  Session& session = *opened.session;
  BatchJob& job = session.batch;
  CliHost& host = context.host;
  if (packMode) session.settings.packMode = *packMode;
  if (quality) session.settings.oggQuality = *quality;
  // The pack folder holds another game's edits (told at the open): nothing is changed.
  if (opened.model->TempPacksOfOtherGame()) return kExitCannotCreate;

  job.soundJob = args.Has("sounds") ? 1 : 0;
  job.folder = StripTrailingSeparators(args.Value("from").value_or(""));
  if (const char* refusal = CheckImportJob(job)) {
    host.Tell(refusal);
    return kExitNoInput;
  }
  job.mode = 1;
  // The closing save writes the game's files, which come read-only; the window
  // clears the index's bit when it opens the file.
  opened.files->ClearReadOnly(session.open.selectedPath);
  session.open.busy = true;
  PrepareBatchJob(session);

  const int before = host.messages;
  // The job goes on while each block's temporary pack is flushed.
  opened.files->DeferPackFlushes(true);
  // Only the blocks that the import's files name are loaded.
  const BatchOutcome outcome = RunJob(context, opened, ImportVisit::ListedBlocks);
  opened.files->DeferPackFlushes(false);
  // A pack that could not be flushed never took its name: its block's edit did not
  // reach the save, which has said so.
  for (const auto& pack : opened.files->TakeFailedPacks()) {
    host.SetPlace(pack.filename().string());
    host.Tell(kTempPackWriteFailedText);
  }
  host.SetPlace({});

  // English: "%d frames imported, %d blocks changed" and then one of: ", saved to
  // the game's files"; ", nothing to save, the game's files were not written";
  // ", import stopped, the changes are kept in temporary packs"; ", saving failed,
  // the changes are kept in temporary packs"; ", the game's files changed meanwhile,
  // nothing was saved".
  const char* end = outcome.packageChanged  ? Tr("，游戏文件已被另一个保存改动，未保存")
                    : outcome.cancelled     ? Tr("，导入已中止，修改保留在临时文件中")
                    : outcome.nothingToSave ? Tr("，没有要保存的修改，未写入游戏文件")
                    : outcome.saved         ? Tr("，已保存到游戏文件")
                                            : Tr("，保存失败，修改保留在临时文件中");
  std::printf(Tr("导入 %d 帧，%d 个数据块已修改%s\n"), outcome.framesReplaced, outcome.blocksChanged, end);
  // Another Save came between: running the import again is all it takes.
  if (outcome.packageChanged) return kExitLocked;
  if (outcome.cancelled) return kExitInterrupted;
  if (!outcome.saved) return session.store.saveRefusedBusy ? kExitLocked : kExitIoError;
  return host.messages > before ? kExitProblems : kExitOk;
}

}  // namespace qv::cli
