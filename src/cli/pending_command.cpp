// pending: the edits that wait in temporary packs, listed, saved or thrown away.
#include <cstdio>
#include <set>
#include <string>

#include "model/package_model.h"
#include "cli/cli_commands.h"
#include "package/package_rewrite.h"
#include "text/translate.h"

namespace qv::cli {
namespace {

// "3, 10-12, 40": rising block numbers, runs as ranges.
std::string BlockRanges(const std::set<int>& blocks) {
  std::string text;
  for (auto it = blocks.begin(); it != blocks.end();) {
    const int first = *it;
    int last = first;
    while (++it != blocks.end() && *it == last + 1) ++last;
    if (!text.empty()) text += ", ";
    text += std::to_string(first);
    if (last != first) text += "-" + std::to_string(last);
  }
  return text;
}

}  // namespace

int RunPending(CliContext& context, const ParsedArgs& args) {
  const bool save = args.Has("save"), drop = args.Has("drop");
  if (save && drop) {
    // English: "--save and --drop cannot be given together"
    context.host.Note(Tr("--save 和 --drop 不能同时使用"));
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
  OpenFile opened;
  if (const int status = OpenGameFile(context, args.positionals[0], args.Has("close-game"), opened)) return status;
  PackageModel& model = *opened.model;
  // Another game's packs in the shared folder were told at the open; they are not
  // this game's to list, save or drop.
  if (model.TempPacksOfOtherGame()) return kExitRefused;
  const std::set<int> pending = model.ExistingTempPacks();
  if (pending.empty()) {
    // English: "No unsaved edits"
    std::printf("%s\n", Tr("没有未保存的修改"));
    return kExitOk;
  }
  if (!save && !drop) {
    // English: "%zu blocks have unsaved edits: %s"
    std::printf(Tr("%zu 个数据块有未保存的修改：%s\n"), pending.size(), BlockRanges(pending).c_str());
    return kExitOk;
  }
  if (drop) {
    if (!model.DeleteTempPacks()) {
      // English: "Some temporary packs could not be deleted; %zu blocks still have unsaved edits"
      std::printf(Tr("有临时包无法删除，%zu 个数据块仍有未保存的修改\n"), model.ExistingTempPacks().size());
      return kExitIoError;
    }
    // English: "The unsaved edits of %zu blocks were dropped; the game's files are unchanged"
    std::printf(Tr("已丢弃 %zu 个数据块的未保存修改，游戏文件未改动\n"), pending.size());
    return kExitOk;
  }
  if (packMode) opened.session->settings.packMode = *packMode;
  opened.files->ClearReadOnly(opened.session->open.selectedPath);
  // The Save of the window: originals kept first, every pack of the game merged.
  if (!model.CommitTempPacks()) return opened.session->store.saveRefusedBusy ? kExitLocked : kExitIoError;
  // English: "The edits of %zu blocks were saved to the game's files"
  std::printf(Tr("已把 %zu 个数据块的修改保存到游戏文件\n"), pending.size());
  return kExitOk;
}

}  // namespace qv::cli
