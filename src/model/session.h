// Everything one run of the tool holds about its package: the store (Ui, files,
// tool folder, byte order, codec, package index), the loaded block's tree, what is
// open, the options and the batch job record. The package model (PackageModel)
// works on it; the presenter (Browser) keeps its display state apart.
#pragma once

#include <filesystem>

#include "block/block_tree.h"
#include "model/batch_job.h"
#include "model/open_state.h"
#include "model/tool_settings.h"
#include "package/store.h"
#include "platform/ui.h"
#include "sound/sound_preview.h"

namespace qv {

class ProcessTable;

// The program owns one; each test builds its own. Not copyable. The Ui, file
// system and process table must outlive it. Not thread-safe; see OpenState for
// what a batch worker may touch.
class Session {
 public:
  // `ui`: where the model and the layers below it tell the user (boxes and
  // questions only). `toolFolder`: where Plugins, temppacks, Cache, facetemp and
  // Quorvel.ini live. `processes` null: the system's process table.
  Session(Ui& ui, FileSystem& files, std::filesystem::path toolFolder, ProcessTable* processes = nullptr);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Ui& ui() { return store.ui(); }
  FileSystem& files() { return store.files(); }
  ProcessTable& processes() { return *processes_; }
  const std::filesystem::path& toolFolder() const { return store.toolFolder; }

  Store store;
  BlockTree tree;
  OpenState open;
  ToolSettings settings;
  BatchJob batch;
  VorbisBinding vorbis;

 private:
  ProcessTable* processes_;
};

}  // namespace qv
