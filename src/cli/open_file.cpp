// Opening a game file for the commands that browse one.
#include <mutex>
#include <set>
#include <system_error>

#include "browser/session.h"
#include "cli/cli_commands.h"
#include "package/lwc_container.h"
#include "platform/copied_views.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace qv::cli {
namespace {

// The file system with one exception: the sound scratch files that showing a sound
// frame writes into Plugins (temp.ogg, temp.wav) are neither flushed nor renamed
// over the previous one (the old one is removed first, since a rename that
// replaces a file makes the file system write the new one out at once). They only
// feed the player, which the command line does not have, and are rewritten by the
// next sound; doing either for each of them costs more than the rest of a batch
// export. A batch export creates and closes its files on writer threads of its
// own: the set of scratch descriptors is guarded. Block reads copy small views
// instead of mapping them (CopiedViewFileSystem).
class CliFileSystem : public CopiedViewFileSystem {
 public:
  explicit CliFileSystem(std::filesystem::path scratchFolder) : scratch_(std::move(scratchFolder)) {}

  int Create(const std::filesystem::path& path) override {
    const int fd = FileSystem::Create(path);
    if (fd >= 0 && IsScratch(path)) {
      std::lock_guard lock(mutex_);
      unflushed_.insert(fd);
    }
    return fd;
  }
  bool Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (IsScratch(to)) FileSystem::Remove(to);
    return FileSystem::Rename(from, to);
  }
  bool Sync(int fd) override {
    {
      std::lock_guard lock(mutex_);
      if (unflushed_.count(fd)) return true;
    }
    return FileSystem::Sync(fd);
  }
  void Close(int fd) override {
    {
      std::lock_guard lock(mutex_);
      unflushed_.erase(fd);
    }
    FileSystem::Close(fd);
  }

 private:
  bool IsScratch(const std::filesystem::path& path) const {
    return path.parent_path() == scratch_ && PathToUtf8(path.filename()).rfind("temp.", 0) == 0;
  }

  std::filesystem::path scratch_;
  std::mutex mutex_;
  std::set<int> unflushed_;
};

}  // namespace

std::optional<int> ParseCount(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

int OpenGameFile(CliContext& context, const std::string& path, bool closeGame, OpenFile& opened) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path file = PathFromUtf8(path);
  if (!fs::is_regular_file(file, ec)) {
    context.host.Note("找不到文件：" + path);
    return kExitNoInput;
  }
  opened.files = std::make_unique<CliFileSystem>(context.toolFolder / "Plugins");
  opened.session = std::make_unique<Session>(context.host, *opened.files, context.toolFolder);
  opened.browser = std::make_unique<Browser>(*opened.session);
  Session& session = *opened.session;
  BindCodecLibrary(session.store);
  ApplyToolSettings(session.settings, context.toolFolder / "Quorvel.ini");
  context.host.answerYes = closeGame;

  const fs::path absolute = fs::absolute(file, ec);
  session.open.selectedPath = ec ? file : absolute;
  session.open.selectedName = PathToUtf8(session.open.selectedPath.filename());
  session.open.gameFolder = session.open.selectedPath.parent_path();
  opened.browser->OpenSelectedFile();
  // An index without blocks, or one that cannot be read, has been told.
  return session.open.blockCount >= 1 ? kExitOk : kExitRefused;
}

}  // namespace qv::cli
