// Mods as patches on the 20,000-block demo, 100 blocks changed (spread over the
// package, each 1 KiB longer than before). Timed on fresh copies of the demo, in
// the same run:
//   save    the Save of the 100 edits: keeping their originals (the first Save of
//           the game also writes the baseline), then the append rewrite
//   create  the patch of the saved edits: status of the kept blocks, their bytes
//           read, the file written
//   apply   reading and checking the patch against another copy and writing its
//           100 temporary packs, then (apply+save) the same Save as above
//   save with packs  the same Save preceded by writing the edits' packs as the tool
//           writes them (each flushed), which is what an edit costs before Save
// Goal: create + apply (without its closing Save, which is the Save itself) cost
// at most the Save. Prints the median seconds and the ratios. Set QV_BENCH_DIR
// to choose the disk (default: the system's temporary folder).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

#include "demo/make_demo.h"
#include "package/package_rewrite.h"
#include "package/store.h"
#include "patch/patch_ops.h"
#include "platform/files.h"
#include "quiet_ui.h"
#include "whole_runs.h"

namespace fs = std::filesystem;
using namespace qv;
using qv::bench::Clock;
using qv::bench::Seconds;

namespace {

constexpr int kEdits = 100;
constexpr int kRounds = 3;

fs::path PackPath(const fs::path& folder, int block) {
  char name[16];
  std::snprintf(name, sizeof name, "%.8d.sbd", block - 1);
  return folder / name;
}

void CopyGame(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from))
    if (entry.path().extension() == ".VLK") fs::copy_file(entry.path(), to / entry.path().filename());
}

void RemovePacks(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove(entry.path(), ec);
}

// The Save as the package model runs it: originals kept, packs merged, packs gone.
bool Save(Store& store, const fs::path& packs) {
  const bool ok = RewritePackages(store, packs, kPackModeAppend, {}, [&] { return KeepOriginals(store, packs); });
  RemovePacks(packs);
  return ok;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const fs::path root = qv::bench::Root().parent_path() / "qv-patch-bench";
  const fs::path demo = root / "demo";
  if (!fs::exists(demo / "DATA0.VLK")) {
    DemoOptions options;
    options.blocks = 20000;
    options.toolFolder = QV_BUILT_TOOL_FOLDER;
    if (!MakeDemo(demo, options).ok) {
      std::fprintf(stderr, "the demo could not be written\n");
      return 1;
    }
  }
  bench::QuietUi ui;
  std::vector<double> save, saveWithPacks, create, check, apply, applySave;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path a = root / "a", b = root / "b", tool = root / "tool", packs = root / "packs";
    fs::remove_all(tool);
    fs::create_directories(packs);
    CopyGame(demo, a);
    CopyGame(demo, b);
    bench::Warm(a);
    bench::Warm(b);

    Store storeA(ui, DefaultFileSystem(), tool);
    ReadPackageIndex(storeA, a / "DATA0.VLK");
    const int blocks = storeA.packageIndex.blockCount();
    std::vector<std::pair<int, std::vector<std::uint8_t>>> edits;
    for (int i = 0; i < kEdits; ++i) {
      const int n = 1 + int((std::int64_t(i) * 7919 + 13) % blocks);
      auto bytes = ReadStoredBlock(storeA.files(), storeA.packageIndex, n);
      if (!bytes) return 1;
      bytes->insert(bytes->end(), 1024, std::uint8_t(i));
      edits.emplace_back(n, std::move(*bytes));
    }
    // The edits reach their packs as the tool writes them (each flushed), then Save.
    auto t = Clock::now();
    for (const auto& [n, bytes] : edits)
      if (!WriteFileReplacing(storeA.files(), PackPath(packs, n), bytes.data(), bytes.size())) return 1;
    const double packsWritten = Seconds(t);
    if (!Save(storeA, packs)) return 1;
    saveWithPacks.push_back(Seconds(t));
    save.push_back(Seconds(t) - packsWritten);

    t = Clock::now();
    OriginalsStore originalsA(storeA.files(), tool, a / "DATA0.VLK");
    const char* refusal = nullptr;
    auto patch = MakePatchFromEdits(storeA, originalsA, refusal);
    if (!patch || patch->entries.size() != std::size_t(kEdits)) return 1;
    const auto file = WritePatch(std::move(*patch));
    if (!WriteFileReplacing(storeA.files(), root / "mod.qvpatch", file.data(), file.size())) return 1;
    create.push_back(Seconds(t));

    Store storeB(ui, DefaultFileSystem(), tool);
    ReadPackageIndex(storeB, b / "DATA0.VLK");
    t = Clock::now();
    ReadFileResult read = ReadWholeFile(storeB.files(), root / "mod.qvpatch");
    const PatchReadResult loaded = ReadPatch({read.bytes.data(), std::size_t(read.size)});
    if (!loaded.ok) return 1;
    const auto fits = CheckPatch(storeB, loaded.patch);
    check.push_back(Seconds(t));
    if (!WritePatchPacks(storeB, loaded.patch, fits, packs)) return 1;
    apply.push_back(Seconds(t));
    if (!Save(storeB, packs)) return 1;
    applySave.push_back(Seconds(t));
  }
  const double s = Median(save), sp = Median(saveWithPacks), c = Median(create), k = Median(check),
               a = Median(apply), as = Median(applySave);
  std::printf("100 changed blocks of the 20,000-block demo, median of %d rounds\n", kRounds);
  std::printf("  save (keep originals + append rewrite)      %8.4f s\n", s);
  std::printf("  save with the edits' packs written first    %8.4f s\n", sp);
  std::printf("  create patch                                %8.4f s   %.2f x save\n", c, c / s);
  std::printf("  apply: read and check                       %8.4f s   %.2f x save\n", k, k / s);
  std::printf("  apply: read, check, write packs (flushed)   %8.4f s   %.2f x save\n", a, a / s);
  std::printf("  apply including its closing save            %8.4f s   %.2f x save with packs\n", as, as / sp);
  std::printf("  create + apply without its save             %8.4f s   %.2f x save, %.2f x save with packs\n",
              c + a, (c + a) / s, (c + a) / sp);
  return 0;
}
