// Opening a game file for the commands that browse one.
#include <system_error>

#include "model/package_model.h"
#include "cli/cli_commands.h"
#include "cli/cli_file_system.h"
#include "package/lwc_container.h"
#include "package/package_index.h"
#include "package/store.h"
#include "platform/files.h"
#include "platform/utf8_path.h"
#include "sound/sound_leaf.h"
#include "text/translate.h"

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

void LoadOpenedBlock(CliContext& context, PackageModel& model) {
  model.LoadCurrentBlock();
  if (!model.session().open.blockHasFrames) return;
  // The window shows frame 1 of every block it loads; what showing it tells, and
  // what it does to the leaf, the command line says and does too, without the
  // picture and the sound.
  if (model.PrepareCurrentFrame().kind != PackageModel::PreparedFrame::Sound) return;
  const BlockNode* leaf = model.CurrentLeaf();
  if (leaf && !SoundLeafOggLength(leaf->content())) context.host.Tell(kSoundDataDamagedText);
}

int OpenGameFile(CliContext& context, const std::string& path, bool closeGame, OpenFile& opened) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path file = PathFromUtf8(path);
  if (fs::is_directory(file, ec)) {
    // A game folder opens its index (named in any case).
    fs::path index = file / "DATA0.VLK";
    for (const std::string& name : DefaultFileSystem().ListFolder(file))
      if (IsIndexFileName(name)) index = file / PathFromUtf8(name);
    if (!fs::is_regular_file(index, ec)) {
      // English: "Not found: %s (a game folder holds its index DATA0.VLK)"
      context.host.Note(Tr("找不到文件：") + PathToUtf8(index) + Tr("（游戏文件夹中应有索引 DATA0.VLK）"));
      return kExitNoInput;
    }
    file = index;
  } else if (!fs::is_regular_file(file, ec)) {
    context.host.Note(Tr("找不到文件：") + path);
    return kExitNoInput;
  }
  // Block reads copy small views instead of mapping them (CopiedViewFileSystem); an
  // import's temporary packs may be flushed on a thread of their own.
  opened.files = std::make_unique<CliFileSystem>(context.toolFolder);
  opened.processes = std::make_unique<ProcessTableScannedOnce>();
  opened.session = std::make_unique<Session>(context.host, *opened.files, context.toolFolder, opened.processes.get());
  opened.model = std::make_unique<PackageModel>(*opened.session);
  Session& session = *opened.session;
  BindCodecLibrary(session.store);
  ApplyToolSettings(session.settings, context.toolFolder / "Quorvel.ini");
  context.host.answerYes = closeGame;

  const fs::path absolute = fs::absolute(file, ec);
  session.open.selectedPath = ec ? file : absolute;
  session.open.selectedName = PathToUtf8(session.open.selectedPath.filename());
  session.open.gameFolder = session.open.selectedPath.parent_path();
  opened.model->CheckRunningGame();
  if (const char* text = opened.model->Open()) context.host.Tell(text);
  // An index without blocks, or one that cannot be read, has been told.
  if (session.open.blockCount < 1) return kExitRefused;
  if (!session.open.singleFileMode) {
    // A data file the index needs and the folder lacks is named, not left to the
    // first block read from it.
    const PackageIndex& index = session.store.packageIndex;
    for (int k = 0; k < index.dataFileCount; ++k)
      if (!opened.files->Exists(DataFileName(index, k)))
        // English: "The game's data file is missing: %s"
        context.host.Tell(Tr("缺少游戏的数据文件：") + PathToUtf8(DataFileName(index, k)));
  }
  LoadOpenedBlock(context, *opened.model);
  return kExitOk;
}

}  // namespace qv::cli
