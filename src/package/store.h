// The package store's share of the program's state: the platform services it
// talks through, the package byte order, the bound codec library and the open
// package's index. The program holds one inside its session; each test builds its
// own.
#pragma once

#include <filesystem>
#include <memory>

#include "lwcodec/brelcodec.h"
#include "package/package_index.h"
#include "platform/files.h"
#include "platform/library.h"
#include "platform/ui.h"

namespace qv {

class BlockReader;

// Entry points of the codec library, empty until BindCodecLibrary has found them.
struct CodecBinding {
  std::unique_ptr<DynamicLibrary> library;
  LW_MemoryDecodeFn decode = nullptr;
  LW_MemoryEncodeFn encode = nullptr;
  LW_FreeFn release = nullptr;
  // Optional: measures a stream's length without making it (faster packing of
  // content that does not shrink).
  LW_MemoryEncodeLengthFn measure = nullptr;
  bool missingReported = false;  // the user is told once per run that "LWC" is unavailable
};

struct Store {
  Store(Ui& ui, FileSystem& files, std::filesystem::path folder)
      : toolFolder(std::move(folder)), ui_(&ui), files_(&files) {}

  Ui& ui() { return *ui_; }
  // Tells through `ui` from now on (which must outlive its use): a job that must
  // see every box before it is told puts itself in between for its duration.
  void ReplaceUi(Ui& ui) { ui_ = &ui; }
  FileSystem& files() { return *files_; }

  std::filesystem::path toolFolder;
  // Decided by every index read (ReadPackageIndex); a loose file opened on its own
  // is read in the order of the last index.
  bool packageBigEndian = false;
  CodecBinding codec;
  PackageIndex packageIndex;
  // While a job that reads many blocks runs: the reader that LoadBlockTree goes
  // through (kept-open data files, blocks loaded ahead). Not owned; null otherwise.
  BlockReader* blockReader = nullptr;
  // The last RewritePackages refused because another Save of the package held it.
  bool saveRefusedBusy = false;

 private:
  Ui* ui_;
  FileSystem* files_;
};

// What a store made beside a job's own (on a loader or writer thread, or for a look
// that must tell nothing) takes from it: the package's byte order and the codec's
// entry points (the library stays loaded by the job's store) and whether the codec's
// absence was told. Taken once, so the other threads never read the job's store.
struct SideStoreSettings {
  explicit SideStoreSettings(const Store& from)
      : bigEndian(from.packageBigEndian),
        decode(from.codec.decode),
        encode(from.codec.encode),
        release(from.codec.release),
        measure(from.codec.measure),
        missingReported(from.codec.missingReported) {}

  void ApplyTo(Store& side) const {
    side.packageBigEndian = bigEndian;
    side.codec.decode = decode;
    side.codec.encode = encode;
    side.codec.release = release;
    side.codec.measure = measure;
    side.codec.missingReported = missingReported;
  }

  bool bigEndian;
  LW_MemoryDecodeFn decode;
  LW_MemoryEncodeFn encode;
  LW_FreeFn release;
  LW_MemoryEncodeLengthFn measure;
  bool missingReported;
};

}  // namespace qv
