#include "shell/patch_menu.h"

#include <QAction>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QWidget>

#include "presenter/browser.h"
#include "patch/patch_apply.h"
#include "patch/patch_ops.h"
#include "patch/patch_texts.h"
#include "platform/files.h"
#include "shell/qt_host.h"
#include "shell/translator.h"
#include "text/translate.h"

namespace qv {
namespace {

// English: "Patch files(*.qvpatch)|*.qvpatch|All files(*.*)|*.*||"
constexpr char kPatchFilter[] = "补丁文件(*.qvpatch)|*.qvpatch|所有文件(*.*)|*.*||";
// English: "Create patch..."
constexpr char kCreatePatchItem[] = "制作补丁...";
// English: "Apply patch..."
constexpr char kApplyPatchItem[] = "应用补丁...";
// English: "Restore originals"
constexpr char kRestoreOriginalsItem[] = "还原原始数据";
// English: "Make the patch from the edits not saved yet? (No: from the saved edits)"
constexpr char kUsePendingQuestion[] = "用未保存的修改制作补丁吗？（否：用已保存的修改）";
// English: "Patch name:"
constexpr char kPatchNameLabel[] = "补丁名称：";
// English: "Patch written: %1 blocks."
constexpr char kPatchWrittenText[] = "补丁已写入：%1 个数据块。";
// English: "Blocks of the patch:"
constexpr char kPatchBlocksText[] = "补丁中的数据块：";
// English: "Apply the %1 blocks that fit and save to the game's files?"
constexpr char kApplyQuestion[] = "应用其中可以应用的 %1 个数据块并保存到游戏文件吗？";
// English: "%1 blocks conflict and stay as they are."
constexpr char kConflictsNote[] = "%1 个数据块冲突，不会改动。";
// English: "Nothing in this patch can be applied."
constexpr char kNothingToApplyText[] = "补丁中没有可以应用的数据块。";
// English: "Give the game's files back as they were before the first save? Edits saved since are lost."
constexpr char kRestoreQuestion[] = "把游戏文件还原为第一次保存前的样子吗？之后保存的修改将丢失。";
// English: "The original data has been restored."
constexpr char kRestoredText[] = "已还原原始数据。";


}  // namespace

PatchMenu::PatchMenu(Browser& browser, QtHost& host, QWidget* window)
    : QObject(window), browser_(browser), host_(host), window_(window) {}

bool PatchMenu::PackageOpen() const {
  const OpenState& o = browser_.session().open;
  return FileOpen() && !o.singleFileMode;
}

bool PatchMenu::FileOpen() const {
  const OpenState& o = browser_.session().open;
  return o.fileOpen && !o.busy;
}

void PatchMenu::AddTo(QMenu* menu, QAction* before) {
  QAction* items[3];
  const char* texts[] = {kCreatePatchItem, kApplyPatchItem, kRestoreOriginalsItem};
  const char* names[] = {"createPatch", "applyPatch", "restoreOriginals"};
  void (PatchMenu::*runs[])() = {&PatchMenu::CreatePatch, &PatchMenu::ApplyPatch, &PatchMenu::RestoreOriginals};
  for (int i = 0; i < 3; ++i) {
    items[i] = new QAction(QTr(texts[i]), menu);
    items[i]->setObjectName(QString::fromLatin1(names[i]));
    connect(items[i], &QAction::triggered, this, runs[i]);
    menu->insertAction(before, items[i]);
  }
  menu->insertSeparator(before);
  connect(menu, &QMenu::aboutToShow, this, [this, items] {
    // A loose file keeps its original too; patches are made only of packages.
    items[0]->setEnabled(PackageOpen());
    items[1]->setEnabled(PackageOpen());
    items[2]->setEnabled(FileOpen());
  });
}

void PatchMenu::CreatePatch() {
  if (!PackageOpen()) return;
  PackageModel& model = browser_.model();
  Store& store = browser_.session().store;
  // The loaded block's edit reaches its pack first, as Save does.
  if (!browser_.SaveCurrentTempPack()) return;
  const bool pending = !model.TempPacksOfOtherGame() && !model.ExistingTempPacks().empty() && host_.AskYesNo(kUsePendingQuestion, kProgramTitle);
  const auto path = host_.AskSaveFile({kPatchFilter, "", "qvpatch"});
  if (!path) return;
  bool ok = false;
  const QString name = QInputDialog::getText(window_, Utf8(kProgramTitle), QTr(kPatchNameLabel),
                                             QLineEdit::Normal, QString(), &ok);
  if (!ok) return;
  OriginalsStore originals(store.files(), store.toolFolder, store.packageIndex.indexPath);
  const char* refusal = nullptr;
  auto patch = pending ? MakePatchFromPacks(store, originals, model.TempPackFolderPath(), refusal)
                       : MakePatchFromEdits(store, originals, refusal);
  if (!patch) {
    host_.Tell(refusal);
    return;
  }
  patch->manifest.name = name.toStdString();
  patch->manifest.toolVersion = QV_TOOL_VERSION;
  const std::size_t count = patch->entries.size();
  const auto bytes = WritePatch(std::move(*patch));
  if (!WriteFileReplacing(store.files(), *path, bytes.data(), bytes.size())) {
    host_.Tell("文件写入失败！\n ");
    return;
  }
  host_.Tell(QTr(kPatchWrittenText).arg(count).toStdString());
}

void PatchMenu::ApplyPatch() {
  if (!PackageOpen()) return;
  PackageModel& model = browser_.model();
  Store& store = browser_.session().store;
  const auto path = host_.AskOpenFile({kPatchFilter, "", "qvpatch"});
  if (!path) return;
  const ReadFileResult file = ReadWholeFile(store.files(), *path);
  if (file.status != ReadFileStatus::Ok) {
    host_.Tell("文件读取失败！\n ");
    return;
  }
  const PatchReadResult read = ReadPatch({file.bytes.data(), std::size_t(file.size)});
  if (!read.ok) {
    host_.Tell(read.refusal);
    return;
  }
  bool busy = false;
  const std::vector<EntryFit> fits = CheckPatch(store, read.patch, &busy);
  if (busy) {
    host_.Tell(kPackageBusyText);
    return;
  }
  std::size_t fitting = 0, conflicts = 0;
  QString list;
  for (const EntryFit& f : fits) {
    fitting += f.fit == Fit::Fits;
    conflicts += f.fit == Fit::Conflict || f.fit == Fit::Missing;
    list += QTr("数据块 %1：%2\n").arg(f.block).arg(QTr(FitText(f.fit)));
  }
  // The list of blocks with fit or conflict is shown before anything is done.
  QMessageBox box(QMessageBox::Question, Utf8(kProgramTitle), QString(), QMessageBox::NoButton, window_);
  box.setObjectName(QStringLiteral("applyPatchBox"));
  QString text = Utf8(read.patch.manifest.name) + QLatin1Char('\n') + QTr(kPatchBlocksText) + QLatin1Char('\n');
  if (conflicts) text += QTr(kConflictsNote).arg(conflicts) + QLatin1Char('\n');
  text += fitting ? QTr(kApplyQuestion).arg(fitting) : QTr(kNothingToApplyText);
  box.setText(text);
  box.setDetailedText(list);
  box.setStandardButtons(fitting ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
  if (box.exec() != QMessageBox::Yes) return;

  if (!browser_.SaveCurrentTempPack()) return;
  if (!model.ExistingTempPacks().empty()) {
    host_.Tell(kPendingEditsText);
    return;
  }
  // The packs go to a folder of the apply's own and are saved from there alone,
  // the fit checked again under the Save's lock: a refused apply leaves nothing
  // that a later Save would merge unchecked.
  OpenState& o = browser_.session().open;
  const int block = o.currentBlock;
  o.busy = true;
  qv::ApplyPatch(store, read.patch, fits, browser_.session().settings.packMode);
  o.busy = false;
  browser_.OpenSelectedFile();
  o.currentBlock = block;
  browser_.LoadCurrentBlock();
  if (o.frameCount > 0) browser_.ShowFrame();
}

void PatchMenu::RestoreOriginals() {
  if (!FileOpen()) return;
  PackageModel& model = browser_.model();
  Store& store = browser_.session().store;
  if (!browser_.SaveCurrentTempPack()) return;
  if (!model.ExistingTempPacks().empty()) {
    host_.Tell(kPendingEditsText);
    return;
  }
  if (!host_.AskBeforeDestroying(kRestoreQuestion, kProgramTitle)) return;
  OpenState& o = browser_.session().open;
  if (o.singleFileMode) {
    RestoreLooseFile();
    return;
  }
  OriginalsStore originals(store.files(), store.toolFolder, store.packageIndex.indexPath);
  const int block = o.currentBlock;
  o.busy = true;
  std::string detail;  // what a refusal names: the file and the reason, the block
  const char* refusal = RestoreAllOriginals(store, originals, model.TempPackFolderPath(), &detail);
  o.busy = false;
  browser_.OpenSelectedFile();
  o.currentBlock = block;
  browser_.LoadCurrentBlock();
  if (o.frameCount > 0) browser_.ShowFrame();
  if (!originals.notice().empty()) host_.Tell(originals.notice());
  if (refusal && !detail.empty())
    host_.Tell(std::string(Tr(refusal)) + "\n" + detail);
  else
    host_.Tell(refusal ? refusal : kRestoredText);
}

// A loose file's one block is the file whole: its original goes in as the pack of
// block 1, and the Save puts the file back byte for byte in one rename.
void PatchMenu::RestoreLooseFile() {
  PackageModel& model = browser_.model();
  Store& store = browser_.session().store;
  OriginalsStore originals(store.files(), store.toolFolder, browser_.session().open.selectedPath);
  const auto loaded = originals.Load();
  if (loaded != OriginalsStore::Loaded::Ok) {
    host_.Tell(loaded == OriginalsStore::Loaded::None ? kNoOriginalsText : kOriginalsDamagedText);
    return;
  }
  std::vector<int> restored, noOriginal;
  if (!model.EnsureTempPackFolder()) return;
  if (!WriteRestorePacks(store, originals, {1}, model.TempPackFolderPath(), restored, noOriginal)) {
    host_.Tell(kOriginalsDamagedText);
    return;
  }
  if (!noOriginal.empty()) {
    host_.Tell(kNoOriginalsText);
    return;
  }
  if (!restored.empty()) {
    model.NoteTempPack(1, true);
    browser_.Save();
    if (model.ExistingTempPacks().count(1)) return;  // the Save told why it failed
  }
  host_.Tell(kRestoredText);
}

}  // namespace qv
