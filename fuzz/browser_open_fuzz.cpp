// Fuzz target for a whole game folder opened through the browser controller, as
// the windowed program and the command line open one: the package index and its
// first data file (or a loose file) from the input, opened, every block loaded,
// every frame shown (textures decoded, sounds extracted and decoded), and the
// go-to commands fed the input's own text.
//
// Input: a flags byte (bit 0: a loose file of one block instead of a package; bit
// 1: a big-endian package known to the run), for a package two bytes of index length, the index, then
// the data file (or the loose file). At most 16 blocks and 16 frames a block are
// visited.
//
// Checked besides the sanitizers: the open never leaves more blocks than records,
// the position stays within the blocks and frames, nothing is marked modified,
// and no file of the game folder changes.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#define QV_FUZZ_LINKED_CODEC
#include "presenter/browser.h"
#include "fuzz_support.h"
#include "package/byte_order.h"
#include "platform/files.h"
#include "platform/processes.h"

using namespace qv;
using namespace qv::fuzz;
namespace fs = std::filesystem;

namespace {

class QuietHost : public Host {
 public:
  void ShowMessage(const std::string&, const std::string&) override { ++messages; }
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> PickFolder(const std::string&) override { return std::nullopt; }
  void SetTitle(const std::string&) override {}
  void ShowPicture(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height) override {
    Expect(width >= 1 && height >= 1 && bgra.size() == 4ull * width * height, "a picture of the wrong size");
  }
  void ShowBackground() override {}
  void ShowNothing() override {}
  void SetStatusText(const std::string&) override {}
  void StopSound() override {}
  void PlaySound(const std::string&) override {}
  std::optional<std::string> AskOpenFile(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<std::string> AskSaveFile(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<std::string> AskNumber() override { return number; }
  void Repaint() override {}

  int messages = 0;
  std::string number;
};

class NoGame : public ProcessTable {
 public:
  int FindGameProcess(std::string_view) override { return 0; }
  bool TerminateProcess(int, std::chrono::milliseconds, std::chrono::milliseconds) override { return false; }
};

std::map<std::string, Bytes> Take(const fs::path& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadFile(entry.path());
  return files;
}

void CheckPosition(const Session& session) {
  const OpenState& o = session.open;
  Expect(o.currentBlock >= 0 && o.currentBlock <= o.blockCount, "the position left the blocks");
  Expect(o.frameCount == int(session.tree.frames.size()), "the frame count disagrees with the tree");
  Expect(o.currentFrame >= 0 && o.currentFrame <= std::max(o.frameCount, 1), "the position left the frames");
  Expect(!session.tree.root.modified, "a block was marked modified without an edit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const std::uint8_t flags = data[0];
  ++data;
  --size;

  const auto& scratch = ScratchFolder("browser_open");
  const fs::path game = scratch / "game", tool = scratch / "tool";
  std::error_code ec;
  fs::remove_all(game, ec);
  fs::remove_all(tool / "temppacks", ec);
  fs::create_directories(game);
  fs::create_directories(tool / "Plugins");

  fs::path open;
  if (flags & 1) {
    open = game / "event.bin";
    WriteFile(open, data, size);
  } else {
    if (size < 2) return 0;
    const std::size_t indexLength = std::min<std::size_t>(LoadLE16(data), size - 2);
    open = game / "DATA0.VLK";
    WriteFile(open, data + 2, indexLength);
    WriteFile(game / "DATA1.VLK", data + 2 + indexLength, size - 2 - indexLength);
  }
  const auto before = Take(game);

  // One run of the tool opens file after file, as a user does; start-up (which
  // draws the sound picture) happens once.
  static QuietHost host;
  static FileSystem files;
  static NoGame noGame;
  static Session session(host, files, tool, &noGame);
  static PackageModel model(session);
  static Browser browser(model, host);
  static const bool started = [] {
    browser.OnInitialUpdate();
    BindLinkedCodec(session.store);
    return true;
  }();
  (void)started;
  host.number.clear();
  session.store.packageBigEndian = flags & 2;

  session.open.selectedName = open.filename().string();
  session.open.selectedPath = open;
  browser.OpenSelectedFile();
  const int records = (flags & 1) ? 1 : int(session.store.packageIndex.entries.size());
  Expect(session.open.blockCount <= std::max(records, 1) && session.open.blockCount >= 0, "more blocks than records");
  CheckPosition(session);

  const int blocks = std::min(session.open.blockCount, 16);
  for (int n = 1; n <= blocks; ++n) {
    session.open.currentBlock = n;
    browser.LoadCurrentBlock();
    CheckPosition(session);
    const int frames = std::min(session.open.frameCount, 16);
    for (int f = 2; f <= frames; ++f) {
      browser.Run(Command::NextFrame);
      CheckPosition(session);
    }
  }
  if (session.open.blockCount > 0) {
    // The go-to dialogs read their number from text; the tail of the input serves.
    host.number.assign(reinterpret_cast<const char*>(data + size - std::min<std::size_t>(size, 12)),
                       std::min<std::size_t>(size, 12));
    browser.Run(Command::GoToBlock);
    CheckPosition(session);
    browser.Run(Command::GoToFrame);
    CheckPosition(session);
    browser.Run(Command::LastBlock);
    browser.Run(Command::PreviousBlock);
    CheckPosition(session);
  }
  Expect(Take(game) == before, "a file of the game folder changed");
  return 0;
}
