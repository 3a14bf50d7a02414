// Opening a game file for the commands that browse one.
#include <system_error>

#include "browser/session.h"
#include "cli/cli_commands.h"
#include "cli/cli_file_system.h"
#include "package/lwc_container.h"
#include "platform/files.h"

namespace qv::cli {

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
  if (!fs::is_regular_file(path, ec)) {
    context.host.Note("找不到文件：" + path);
    return kExitNoInput;
  }
  opened.files = std::make_unique<CliFileSystem>(context.toolFolder);
  opened.session = std::make_unique<Session>(context.host, *opened.files, context.toolFolder);
  opened.browser = std::make_unique<Browser>(*opened.session);
  Session& session = *opened.session;
  BindCodecLibrary(session.store);
  ApplyToolSettings(session.settings, context.toolFolder / "Quorvel.ini");
  context.host.answerYes = closeGame;

  const fs::path absolute = fs::absolute(path, ec);
  session.open.selectedPath = ec ? fs::path(path) : absolute;
  session.open.selectedName = session.open.selectedPath.filename().string();
  session.open.gameFolder = session.open.selectedPath.parent_path();
  opened.browser->OpenSelectedFile();
  // An index without blocks, or one that cannot be read, has been told.
  return session.open.blockCount >= 1 ? kExitOk : kExitRefused;
}

}  // namespace qv::cli
