// export and import: the batch jobs over a whole range of blocks.
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <system_error>

#include "batch/batch_procedures.h"
#include "cli/cli_commands.h"
#include "cli/cli_file_system.h"
#include "model/batch_job_settings.h"
#include "package/package_rewrite.h"
#include "platform/utf8_path.h"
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

// A block number as given on the command line: decimal digits only. Anything else
// (a sign, a blank, a letter, nothing) gives 0 and more than nine digits INT_MAX,
// neither of them a block, so the check refuses them by the argument's name.
int ParseBlockNumber(const std::string& text) {
  if (text.size() > 9 && text.find_first_not_of("0123456789") == std::string::npos) return INT_MAX;
  return ParseCount(text).value_or(0);
}

// "--first abc: 不是数据块编号（1-20）", or for a reversed range "--first 5 --last 2:
// 起始数据块在结束数据块之后（1-20）".
std::string RangeRefusal(const JobCheck& check, const std::string& first, const std::string& last, int blockCount) {
  char text[160];
  switch (check.problem) {
    case JobCheck::FirstOutside:
    case JobCheck::LastOutside:
      // English: "not a block number (1-%d)"
      std::snprintf(text, sizeof text, Tr("不是数据块编号（1-%d）"), blockCount);
      return (check.problem == JobCheck::FirstOutside ? "--first " + OneLine(first) : "--last " + OneLine(last)) +
             ": " + text;
    default:
      // English: "the first block comes after the last (1-%d)"
      std::snprintf(text, sizeof text, Tr("起始数据块在结束数据块之后（1-%d）"), blockCount);
      return "--first " + first + " --last " + last + ": " + text;
  }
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

  BatchJobSettings settings;
  settings.direction = JobDirection::Export;
  settings.media = args.Has("sounds") ? JobMedia::Sounds : JobMedia::Pictures;
  settings.format = format.value_or("");
  settings.folder = PathFromUtf8(StripTrailingSeparators(*args.Value("out")));
  const std::string firstText = args.Value("first").value_or("1");
  const std::string lastText = args.Value("last").value_or(std::to_string(session.open.blockCount));
  settings.range = BlockRange{ParseBlockNumber(firstText), ParseBlockNumber(lastText)};
  if (const JobCheck check = CheckBatchJob(settings, session.open.blockCount, RangeFit::Refuse)) {
    if (check.text) {
      host.Tell(check.text);
      return kExitNoInput;
    }
    host.Note(RangeRefusal(check, firstText, lastText, session.open.blockCount));
    return kExitUsage;
  }
  ApplyBatchJob(settings, session);
  PrepareBatchJob(session);

  const int before = host.messages;
  const BatchOutcome outcome = RunJob(context, opened, ImportVisit::EveryBlock);

  std::printf(Tr("导出 %d 个%s文件（数据块 %d-%d）到 %s\n"), outcome.filesWritten, job.soundJob ? TrIn("in a sentence", "声音") : TrIn("in a sentence", "图片"),
              job.firstBlock, job.lastBlock, PathToUtf8(job.folder).c_str());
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
  std::optional<PackMode> packMode;
  if (const auto mode = args.Value("pack-mode")) {
    if (*mode == "append")
      packMode = PackMode::Append;
    else if (*mode == "full")
      packMode = PackMode::Full;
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
  CliHost& host = context.host;
  if (quality) session.settings.oggQuality = *quality;
  // The pack folder holds another game's edits (told at the open): nothing is changed.
  if (opened.model->TempPacksOfOtherGame()) return kExitCannotCreate;

  BatchJobSettings settings;
  settings.direction = JobDirection::Import;
  settings.media = args.Has("sounds") ? JobMedia::Sounds : JobMedia::Pictures;
  settings.folder = PathFromUtf8(StripTrailingSeparators(*args.Value("from")));
  settings.packMode = packMode;
  if (const JobCheck check = CheckBatchJob(settings, session.open.blockCount, RangeFit::Refuse)) {
    host.Tell(check.text);
    return kExitNoInput;
  }
  ApplyBatchJob(settings, session);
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
    // The pack's name holds the block number minus one; the user counts from 1.
    const std::string name = pack.filename().string();
    const auto index = ParseCount(name.substr(0, 8));
    host.SetPlace(index ? BlockPlace(*index + 1) : name);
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
  // Edits that waited from before the run go with its save: said, so that a save of
  // them is never "0 blocks changed" alone.
  std::string earlier;
  if (outcome.earlierEdits > 0 && !outcome.packageChanged) {
    char text[256];
    // English: ", and the unsaved edits of %d more blocks from before"
    std::snprintf(text, sizeof text, Tr("，另有 %d 个数据块此前未保存的修改"), outcome.earlierEdits);
    earlier = text;
  }
  std::printf(Tr("导入 %d 帧，%d 个数据块已修改%s\n"), outcome.framesReplaced, outcome.blocksChanged,
              (earlier + end).c_str());
  // Another Save came between: running the import again is all it takes.
  if (outcome.packageChanged) return kExitLocked;
  if (outcome.cancelled) return kExitInterrupted;
  if (!outcome.saved) return session.store.saveRefusedBusy ? kExitLocked : kExitIoError;
  return host.messages > before ? kExitProblems : kExitOk;
}

}  // namespace qv::cli
