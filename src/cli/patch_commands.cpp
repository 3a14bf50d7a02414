// status, restore and patch: the originals kept at Save, and patch files.
#include <cstdio>
#include <system_error>

#include "batch/batch_procedures.h"
#include "model/package_model.h"
#include "cli/cli_commands.h"
#include "package/package_commit.h"
#include "package/store.h"
#include "patch/patch_apply.h"
#include "patch/patch_ops.h"
#include "patch/patch_texts.h"
#include "platform/files.h"
#include "platform/utf8_path.h"
#include "text/translate.h"

namespace qv::cli {
namespace {

// A patch file larger than this is not read (a patch holds changed blocks only).
constexpr std::uint64_t kMaxPatchFile = std::uint64_t(4) << 30;

// Opens the package or loose file at `path`. Patches name their game by its index,
// so they take only a package; originals are kept for loose files too.
int OpenGame(CliContext& context, const ParsedArgs& args, OpenFile& opened, bool packageOnly) {
  if (const int status = OpenGameFile(context, args.positionals[0], args.Has("close-game"), opened)) return status;
  if (packageOnly && opened.session->open.singleFileMode) {
    // English: "Only a package index DATA0.VLK makes and takes patches"
    context.host.Note(Tr("只有数据包索引 DATA0.VLK 才能制作和应用补丁"));
    return kExitRefused;
  }
  return kExitOk;
}

OriginalsStore OriginalsOf(CliContext& context, OpenFile& opened) {
  const OpenState& o = opened.session->open;
  return OriginalsStore(*opened.files, context.toolFolder,
                        o.singleFileMode ? o.selectedPath : opened.session->store.packageIndex.indexPath);
}

// Edits that wait in temporary packs would be merged by the Save that restoring
// or applying ends with; they are the user's to save or throw away first.
bool RefusePendingEdits(CliContext& context, PackageModel& model) {
  // Another game's packs in the shared pack folder were told at the open.
  if (model.TempPacksOfOtherGame()) return true;
  if (model.ExistingTempPacks().empty()) return false;
  context.host.Tell(kPendingEditsText);
  // English: "quorvel-cli pending lists them; --save saves them, --drop drops them"
  context.host.Note(Tr("quorvel-cli pending 列出这些修改；--save 保存，--drop 丢弃"));
  return true;
}

// The Save of the game, as import ends: the index made writable, the packs merged.
int SavePacks(OpenFile& opened, const BeforeWriting& packsStillApply = {}) {
  opened.files->ClearReadOnly(opened.session->open.selectedPath);
  if (opened.model->CommitTempPacks({}, packsStillApply)) return kExitOk;
  return opened.session->store.saveRefusedBusy ? kExitLocked : kExitIoError;
}

// The file-write failure box, naming the file or folder and the system's reason.
std::string WriteFailureText(const std::filesystem::path& path) {
  const std::string reason = SystemErrorText();
  return Tr("文件写入失败！\n ") + PathToUtf8(path) + (reason.empty() ? std::string() : Tr("：") + reason);
}

std::string RealPathText(const std::filesystem::path& path) {
  std::error_code ec;
  const auto real = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return PathToUtf8(ec ? path : real);
}

// `path` is `folder` or lies below it, as the platform compares names.
bool Within(const std::string& path, const std::string& folder) {
  if (folder.empty() || path.size() < folder.size() || !SameFileName(path.substr(0, folder.size()), folder))
    return false;
  return path.size() == folder.size() || path[folder.size()] == '/' || path[folder.size()] == '\\' ||
         folder.back() == '/';
}

// True when writing a patch to `out` would replace one of the game's files (the
// index, a data file, or what a Save writes beside them), or a file of the tool's
// kept originals or temporary packs. Compared as real paths (links followed, case
// ignored where the platform ignores it), and as the same file when both exist.
bool OutputClashes(CliContext& context, OpenFile& opened, const std::filesystem::path& out) {
  const PackageFiles game = ResolvePackageFiles(*opened.files, opened.session->store.packageIndex.indexPath);
  std::vector<std::filesystem::path> own{game.index, game.Journal(), PackageFiles::Suffixed(game.index, ".new")};
  for (int k = 0; k < opened.session->store.packageIndex.dataFileCount; ++k) {
    own.push_back(game.data[std::size_t(k)]);
    own.push_back(PackageFiles::Suffixed(game.data[std::size_t(k)], ".new"));
  }
  const std::string real = RealPathText(out);
  std::error_code ec;
  for (const auto& file : own)
    if (SameFileName(real, RealPathText(file)) || std::filesystem::equivalent(out, file, ec)) return true;
  return Within(real, RealPathText(context.toolFolder / "originals")) ||
         Within(real, RealPathText(opened.model->TempPackFolderPath()));
}

}  // namespace

int RunStatus(CliContext& context, const ParsedArgs& args) {
  OpenFile opened;
  if (const int status = OpenGame(context, args, opened, false)) return status;
  OriginalsStore originals = OriginalsOf(context, opened);
  const GameStatus status = ReadGameStatus(opened.session->store, originals);
  if (!originals.notice().empty()) context.host.Note(originals.notice());
  if (status.loaded == OriginalsStore::Loaded::None) {
    std::printf("%s\n", Tr(kNoOriginalsText));
    return kExitOk;
  }
  if (status.loaded == OriginalsStore::Loaded::Damaged) {
    context.host.Tell(std::string(Tr(kOriginalsDamagedText)) + "\n" + PathToUtf8(originals.folder()));
    return kExitRefused;
  }
  if (status.packageBusy) {
    context.host.Tell(kPackageBusyText);
    return kExitLocked;
  }
  // English: "Originals kept for %zu blocks; %zu differ from them:"
  std::printf(Tr("已保留 %zu 个数据块的原始数据，其中 %zu 个与原始数据不同%s\n"), status.keptBlocks,
              status.changed.size(), status.changed.empty() ? "" : Tr("："));
  for (const ChangedBlock& c : status.changed)
    // English: "block %d: original %llu bytes, now %llu bytes"
    std::printf(Tr("数据块 %d：原始 %llu 字节，现在 %llu 字节\n"), c.block, (unsigned long long)c.originalLength,
                (unsigned long long)c.currentLength);
  for (const int n : status.outside)
    // English: "block %d: changed by another program since the originals were kept (no original of it)"
    std::printf(Tr("数据块 %d：保留原始数据后已被其他程序改动（没有它的原始数据）\n"), n);
  const std::size_t pending = opened.model->ExistingTempPacks().size();
  // English: "%zu blocks have unsaved edits"
  if (pending) std::printf(Tr("%zu 个数据块有未保存的修改\n"), pending);
  if (!status.damage.empty()) {
    // The kept originals of those blocks are lost: said every time, never passed over.
    context.host.Tell(std::string(Tr(kOriginalsDamagedText)) + "\n" + status.damage);
    return kExitRefused;
  }
  if (status.unreadable) {
    std::string blocks;
    for (const int n : status.unreadableBlocks) blocks += (blocks.empty() ? "" : ", ") + std::to_string(n);
    // English: "block %s"
    context.host.Tell(std::string(Tr(kBlockUnreadableText)) + "\n" + Tr("数据块 ") + blocks);
    return kExitProblems;
  }
  return kExitOk;
}

int RunRestore(CliContext& context, const ParsedArgs& args) {
  OpenFile opened;
  if (const int status = OpenGame(context, args, opened, false)) return status;
  Store& store = opened.session->store;
  const int blockCount = opened.session->open.blockCount;
  const bool loose = opened.session->open.singleFileMode;
  std::optional<std::set<int>> blocks;
  if (const auto list = args.Value("blocks")) {
    blocks = ParseBlockList(*list, blockCount);
    if (!blocks) {
      // English: "--blocks takes block numbers and ranges such as 1,5,10-20 within 1 … %d"
      context.host.Note(Tr("--blocks 须为 1 到 ") + std::to_string(blockCount) +
                        Tr(" 之间的数据块号或范围，例如 1,5,10-20"));
      return kExitUsage;
    }
  }
  if (RefusePendingEdits(context, *opened.model)) return kExitRefused;
  OriginalsStore originals = OriginalsOf(context, opened);

  if (!blocks && !loose) {
    opened.files->ClearReadOnly(opened.session->open.selectedPath);
    std::string detail;
    const char* refusal = RestoreAllOriginals(store, originals, opened.model->TempPackFolderPath(), &detail);
    if (!originals.notice().empty()) context.host.Note(originals.notice());
    if (refusal) {
      context.host.Tell(detail.empty() ? std::string(Tr(refusal)) : Tr(refusal) + std::string("\n") + detail);
      if (refusal == kRestoreBusyText) return kExitLocked;
      return refusal == kRestoreFailedText || refusal == kRestoreUnfinishedText || refusal == kSaveRepairFailedText
                 ? kExitIoError
                 : kExitRefused;
    }
    // English: "All original data restored: the index and the data files are as before the first save"
    std::printf(Tr("已还原全部原始数据：索引和数据文件与第一次保存前相同\n"));
    return kExitOk;
  }

  const auto loaded = originals.Load();
  if (!originals.notice().empty()) context.host.Note(originals.notice());
  if (loaded != OriginalsStore::Loaded::Ok) {
    if (loaded == OriginalsStore::Loaded::None)
      context.host.Tell(kNoOriginalsText);
    else
      context.host.Tell(std::string(Tr(kOriginalsDamagedText)) + "\n" + PathToUtf8(originals.folder()));
    return kExitRefused;
  }
  // A damaged record may have held any of the blocks asked for.
  if (!originals.damaged().empty()) {
    context.host.Tell(std::string(Tr(kOriginalsDamagedText)) + "\n" + originals.DamageText());
    return kExitRefused;
  }
  // A loose file's one block is the file whole: restoring it gives the file back
  // byte for byte, through the Save's one rename.
  const bool whole = !blocks;
  if (!blocks) blocks = std::set<int>{1};
  std::vector<int> restored, noOriginal;
  if (!opened.model->EnsureTempPackFolder()) return kExitRefused;
  if (!WriteRestorePacks(store, originals, *blocks, opened.model->TempPackFolderPath(), restored, noOriginal)) {
    if (!originals.damaged().empty()) {
      context.host.Tell(std::string(Tr(kOriginalsDamagedText)) + "\n" + originals.DamageText());
      return kExitRefused;
    }
    // English: "Restoring failed: the temporary packs could not be written in %s"
    context.host.Tell(Tr("还原失败：临时数据包无法写入 ") + PathToUtf8(opened.model->TempPackFolderPath()) + Tr("：") +
                      SystemErrorText());
    return kExitCannotCreate;
  }
  // One line per block, the rest counted by cause as every job's boxes are.
  for (const int n : noOriginal) {
    context.host.SetPlace(BlockPlace(n));
    // English: "No original data kept; left as it is"
    context.host.Tell("没有保留的原始数据，未改动");
  }
  context.host.SetPlace({});
  context.host.WriteSummary();
  if (!restored.empty())
    if (const int status = SavePacks(opened)) return status;
  if (whole)
    // English: "The original file restored: it is as before the first save"
    std::printf(Tr("已还原原始文件：与第一次保存前相同\n"));
  else
    // English: "%zu blocks restored"
    std::printf(Tr("已还原 %zu 个数据块\n"), restored.size());
  return kExitOk;
}

int RunPatchCreate(CliContext& context, const ParsedArgs& args) {
  const auto out = args.Value("out");
  if (!out) {
    context.host.Note(Tr("缺少 --out FILE"));
    return kExitUsage;
  }
  OpenFile opened;
  if (const int status = OpenGame(context, args, opened, true)) return status;
  Store& store = opened.session->store;
  if (OutputClashes(context, opened, *out)) {
    // English: "A patch is not written over the game's own files or the tool's kept data: %s"
    context.host.Tell(Tr("补丁不能写到游戏自己的文件或工具保留的数据上：") + RealPathText(*out));
    return kExitCannotCreate;
  }
  OriginalsStore originals = OriginalsOf(context, opened);
  const char* refusal = nullptr;
  // Another game's packs (told at the open) are not this game's edits.
  if (args.Has("pending") && opened.model->TempPacksOfOtherGame()) return kExitRefused;
  auto patch = args.Has("pending")
                   ? MakePatchFromPacks(store, originals, opened.model->TempPackFolderPath(), refusal)
                   : MakePatchFromEdits(store, originals, refusal);
  if (!originals.notice().empty()) context.host.Note(originals.notice());
  if (!patch) {
    context.host.Tell(refusal);
    return refusal == kPackageBusyText ? kExitLocked : kExitRefused;
  }
  patch->manifest.name = args.Value("name").value_or("");
  patch->manifest.author = args.Value("author").value_or("");
  patch->manifest.description = args.Value("description").value_or("");
  patch->manifest.toolVersion = QV_TOOL_VERSION;
  const std::size_t count = patch->entries.size();
  const std::vector<std::uint8_t> bytes = WritePatch(std::move(*patch));
  if (!WriteFileReplacing(*opened.files, *out, bytes.data(), bytes.size())) {
    context.host.Tell(WriteFailureText(*out));
    return kExitCannotCreate;
  }
  // English: "Patch written to %s: %zu blocks, %zu bytes"
  std::printf(Tr("补丁已写入 %s：%zu 个数据块，%zu 字节\n"), out->c_str(), count, bytes.size());
  return kExitOk;
}

int RunPatchApply(CliContext& context, const ParsedArgs& args) {
  const std::string& file = args.positionals[1];
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    context.host.Note(Tr("找不到文件：") + file);
    return kExitNoInput;
  }
  OpenFile opened;
  if (const int status = OpenGame(context, args, opened, true)) return status;
  Store& store = opened.session->store;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxPatchFile) {
    context.host.Tell(kPatchNotPatchText);
    return kExitRefused;
  }
  const ReadFileResult read = ReadWholeFile(*opened.files, file);
  if (read.status != ReadFileStatus::Ok) {
    context.host.Tell(Tr("文件读取失败！\n "));
    return kExitNoInput;
  }
  const PatchReadResult patch = ReadPatch({read.bytes.data(), std::size_t(read.size)});
  if (!patch.ok) {
    context.host.Tell(patch.refusal);
    return kExitRefused;
  }
  const PatchManifest& m = patch.patch.manifest;
  // English: "Patch \"%s\" (author %s, %zu blocks, made with tool version %s)"
  std::printf(Tr("补丁“%s”（%s%s%zu 个数据块，工具版本 %s）\n"), m.name.c_str(), m.author.empty() ? "" : Tr("作者 "),
              m.author.empty() ? "" : (m.author + Tr("，")).c_str(), patch.patch.entries.size(), m.toolVersion.c_str());
  if (!m.description.empty()) std::printf("%s\n", m.description.c_str());
  if (m.gameBlockCount != std::uint32_t(store.packageIndex.blockCount()))
    // English: "The patch was made for a game of %u blocks; this one has %d"
    std::printf(Tr("补丁为 %u 个数据块的游戏制作，本游戏有 %d 个\n"), m.gameBlockCount, store.packageIndex.blockCount());

  bool busy = false;
  const std::vector<EntryFit> fits = CheckPatch(store, patch.patch, &busy);
  if (busy) {
    context.host.Tell(kPackageBusyText);
    return kExitLocked;
  }
  std::size_t fitting = 0, conflicts = 0, done = 0;
  for (const EntryFit& f : fits) {
    fitting += f.fit == Fit::Fits;
    done += f.fit == Fit::AlreadyApplied;
    conflicts += f.fit == Fit::Conflict || f.fit == Fit::Missing;
    if (f.fit != Fit::Fits || args.Has("dry-run")) std::printf(Tr("数据块 %d：%s\n"), f.block, Tr(FitText(f.fit)));
  }
  const bool force = args.Has("force");
  if (conflicts && !force) {
    // English: "%zu blocks conflict; nothing was applied (--force applies the ones that fit)"
    std::printf(Tr("%zu 个数据块冲突，未应用任何修改（--force 只应用可以应用的数据块）\n"), conflicts);
    return kExitRefused;
  }
  if (args.Has("dry-run")) {
    // English: "Dry run: %zu blocks would be applied, nothing was changed"
    std::printf(Tr("试运行：将应用 %zu 个数据块，未做任何修改\n"), fitting);
    return kExitOk;
  }
  if (fitting == 0) {
    // English: "Nothing to apply"
    std::printf(Tr("没有要应用的数据块\n"));
    return conflicts ? kExitProblems : kExitOk;
  }
  if (RefusePendingEdits(context, *opened.model)) return kExitRefused;
  // The packs go to a folder of the apply's own and are saved from there alone: a
  // refused or killed apply leaves nothing that a later Save would merge unchecked.
  opened.files->ClearReadOnly(opened.session->open.selectedPath);
  switch (ApplyPatch(store, patch.patch, fits, opened.session->settings.packMode)) {
    case ApplyOutcome::Applied: break;
    case ApplyOutcome::Overtaken: return kExitRefused;
    case ApplyOutcome::Busy: return kExitLocked;
    case ApplyOutcome::CannotWritePacks: return kExitCannotCreate;
    case ApplyOutcome::Failed: return kExitIoError;
  }
  // English: "%zu blocks applied and saved to the game's files"
  std::printf(Tr("已应用 %zu 个数据块并保存到游戏文件%s\n"), fitting, conflicts ? Tr("（冲突的数据块未改动）") : "");
  return conflicts ? kExitProblems : kExitOk;
}

}  // namespace qv::cli
