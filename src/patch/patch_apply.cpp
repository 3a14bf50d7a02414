#include "patch/patch_apply.h"

#include <string>
#include <system_error>

#include "package/package_commit.h"
#include "package/store.h"
#include "patch/originals_store.h"
#include "patch/patch_texts.h"
#include "platform/files.h"
#include "platform/utf8_path.h"
#include "text/translate.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The apply's own pack folder under `root`, held by its lock while this lives;
// removed with everything in it at the end.
class OwnPackFolder {
 public:
  OwnPackFolder(FileSystem& files, const fs::path& root) : files_(files) {
    files_.CreateDirectories(root);
    // The root's lock keeps the claiming of a new folder and the test of the others
    // apart: a folder just made is never taken for a killed apply's before its
    // maker holds its lock.
    const int rootLock = files_.LockFolder(root, kSaveLockWait);
    if (rootLock >= 0) RemoveAbandoned(root);
    for (int n = 1; n < 100000; ++n) {
      std::error_code ec;
      const fs::path candidate = root / std::to_string(n);
      if (!fs::create_directory(candidate, ec)) {
        if (ec) break;  // the root cannot take folders
        continue;       // another apply's
      }
      path_ = candidate;
      lock_ = files_.LockFolder(path_, std::chrono::milliseconds(0));
      break;
    }
    if (rootLock >= 0) files_.Unlock(rootLock);
  }
  ~OwnPackFolder() {
    if (path_.empty()) return;
    // Unlocked first: on Windows the lock is a file in the folder.
    files_.Unlock(lock_);
    files_.DeleteFolderTree(path_);
  }
  OwnPackFolder(const OwnPackFolder&) = delete;
  OwnPackFolder& operator=(const OwnPackFolder&) = delete;

  const fs::path& path() const { return path_; }

 private:
  // Folders whose lock nobody holds: their applies were killed.
  void RemoveAbandoned(const fs::path& root) {
    for (const std::string& name : files_.ListFolder(root)) {
      const fs::path folder = root / name;
      std::error_code ec;
      if (!fs::is_directory(fs::symlink_status(folder, ec))) continue;
      const int lock = files_.LockFolder(folder, std::chrono::milliseconds(0));
      if (lock < 0) continue;  // held: an apply that runs
      files_.Unlock(lock);
      files_.DeleteFolderTree(folder);
    }
  }

  FileSystem& files_;
  fs::path path_;
  int lock_ = FileSystem::kLockFailed;
};

// The Save's texts speak of packs that wait for the next Save; an apply's packs go
// with it, so its failures are told in the words of an apply.
class ApplyUi final : public Ui {
 public:
  explicit ApplyUi(Ui& inner) : inner_(inner) {}
  void ShowMessage(const std::string& text, const std::string& caption) override {
    const std::string kept = Tr(kSavePacksKeptText);
    if (text == kSaveBusyText)
      inner_.ShowMessage(kPatchBusyText, caption);
    else if (text.size() >= kept.size() && text.compare(text.size() - kept.size(), kept.size(), kept) == 0)
      inner_.ShowMessage(text.substr(0, text.size() - kept.size()) + Tr(kPatchPacksRemovedText), caption);
    else
      inner_.ShowMessage(text, caption);
  }
  bool AskYesNo(const std::string& text, const std::string& caption) override {
    return inner_.AskYesNo(text, caption);
  }
  std::optional<std::string> PickFolder(const std::string& title) override { return inner_.PickFolder(title); }

 private:
  Ui& inner_;
};

// Puts `ui` in the store's place while it lives.
class UiInPlace {
 public:
  UiInPlace(Store& store, Ui& ui) : store_(store), previous_(store.ui()) { store_.ReplaceUi(ui); }
  ~UiInPlace() { store_.ReplaceUi(previous_); }
  UiInPlace(const UiInPlace&) = delete;
  UiInPlace& operator=(const UiInPlace&) = delete;

 private:
  Store& store_;
  Ui& previous_;
};

}  // namespace

ApplyOutcome ApplyPatch(Store& store, const PatchFile& patch, const std::vector<EntryFit>& fits, int packMode,
                        const RewriteProgress& progress) {
  FileSystem& files = store.files();
  const OwnPackFolder folder(files, store.toolFolder / "applying");
  if (folder.path().empty() || !WritePatchPacks(store, patch, fits, folder.path())) {
    const fs::path named = folder.path().empty() ? store.toolFolder / "applying" : folder.path();
    store.ui().Tell(Tr(kApplyPacksFailedText) + std::string("\n") + PathToUtf8(named));
    return ApplyOutcome::CannotWritePacks;
  }
  bool overtaken = false, keepFailed = false;
  ApplyUi applyUi(store.ui());
  bool saved = false;
  {
    const UiInPlace inPlace(store, applyUi);
    saved = RewritePackages(store, folder.path(), packMode, progress, [&] {
      // Under the Save's lock, on the package as it is now.
      if (!StillFits(store, patch, fits)) {
        overtaken = true;
        store.ui().Tell(kPatchOvertakenText);
        return false;
      }
      keepFailed = !KeepOriginals(store, folder.path());
      if (keepFailed) store.ui().Tell(kKeepOriginalsFailedText);
      return !keepFailed;
    });
  }
  if (saved) return ApplyOutcome::Applied;
  if (overtaken) return ApplyOutcome::Overtaken;
  if (store.saveRefusedBusy) return ApplyOutcome::Busy;
  return ApplyOutcome::Failed;
}

}  // namespace qv
