/*
 * Builds a throwaway game folder holding a generated package: an index file of 32-byte records and
 * a data file with a texture set, a sound container and an empty block. It also sets up one
 * offscreen QApplication whose per-user settings live in a temporary home. ModalScript answers the
 * modal dialogs that block the test code, using queued responders in order or a default answer.
 * ShellTest::SetUp writes the package before Start creates the application, and OpenPackage then
 * writes the settings that point at that folder before it runs the Open command.
 */
#include "shell_fixture.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#ifdef _WIN32
#include <process.h>

#include <atomic>
#include <string>
#else
#include <unistd.h>
#endif

#include "block_builder.h"
#include "package/byte_order.h"
#include "platform/ini.h"
#include "sound/sound_leaf.h"
#include "shell/game_folder_tree.h"
#include "shell/main_window.h"
#include "shell/package_view.h"
#include "shell/picture_picker_dialog.h"

#ifdef QV_HAVE_VORBIS_WRITER
#include "vorbis_writer.h"
#endif

namespace qv::shelltest {
namespace {

// A new folder of the given name prefix under the temporary folder.
std::filesystem::path MakeTempFolder(const char* prefix) {
#ifdef _WIN32
  // No mkdtemp: the process and a count make the name; create_directory says whether
  // it was new.
  static std::atomic<int> made{0};
  // Loops until create_directory reports a folder it really created; the atomic count keeps names
  // within one process apart, and the process id keeps separate runs apart.
  for (;;) {
    const auto path = std::filesystem::temp_directory_path() /
                      (std::string(prefix) + std::to_string(::_getpid()) + "_" + std::to_string(made++));
    if (std::filesystem::create_directory(path)) return path;
  }
#else
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern needs writable storage;
  // std::string::data() gives it since C++17.
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
#endif
}

// One QApplication for the whole test program, on the offscreen platform, with
// Qt's per-user settings in a folder of its own.
class QtEnvironment : public ::testing::Environment {
 public:
  // Sets the platform only when it is unset, so a caller's choice wins. The XDG variables point
  // Qt's per-user settings and runtime folder into the temporary home, so a test never reads or
  // writes the real user's settings.
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    home_ = MakeTempFolder("qv_shell_home_");
    std::filesystem::create_directories(home_ / "config");
    std::filesystem::create_directories(home_ / "runtime");
    // The runtime folder is made owner-only, as Qt expects of a runtime directory.
    std::filesystem::permissions(home_ / "runtime", std::filesystem::perms::owner_all);
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home_ / "config").string()));
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((home_ / "runtime").string()));
    SetApplicationIdentity();
    // Created last: the platform variable, the XDG folders and the identity must be in place
    // before QApplication reads them.
    application_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override {
    // The application goes before its home folder is removed, so nothing writes into a folder that
    // has already been deleted.
    application_.reset();
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

 private:
  // QApplication keeps references to argc and argv, so they are members that live as long as
  // application_.
  int argc_ = 1;
  char name_[16] = "qv_shell_tests";
  char* argv_[2] = {name_, nullptr};
  std::filesystem::path home_;
  std::unique_ptr<QApplication> application_;
};

// Registered during static initialisation; googletest takes ownership of the environment and runs
// its SetUp before the first test.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Each record is four little-endian 64-bit fields: offset in the data file, unpacked size, stored
// size, and a fixed 0x5A5A.
Bytes IndexRecord(std::uint64_t offset, std::uint64_t unpacked, std::uint64_t stored) {
  Bytes b(32, 0);
  StoreLE64(b.data(), offset);
  StoreLE64(b.data() + 8, unpacked);
  StoreLE64(b.data() + 16, stored);
  StoreLE64(b.data() + 24, 0x5A5A);
  return b;
}

Bytes MakeSoundOgg() {
#ifdef QV_HAVE_VORBIS_WRITER
  return qv::test::EncodeVorbis(qv::test::VorbisStreamSpec(1, 8000, 1600));
#else
  // Without the writer, 64 bytes that only begin like an Ogg page; HaveRealOgg lets tests skip
  // checks of the sound's facts.
  Bytes fake = {'O', 'g', 'g', 'S'};
  fake.resize(64, 0x11);
  return fake;
#endif
}

}  // namespace

// Each TempFolder owns a new unique folder; the destructor removes it with its contents and
// ignores errors.
TempFolder::TempFolder() {
  path_ = MakeTempFolder("qv_shell_");
}

TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  // Truncates any existing file, and write failures are not reported.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file gives an empty result.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadText(const std::filesystem::path& path) {
  const Bytes b = ReadFile(path);
  return std::string(b.begin(), b.end());
}

// A modal dialog runs its own event loop and blocks the test code, but this timer still fires
// inside that loop, so Poll can answer the dialog every 5 ms.
ModalScript::ModalScript() {
  timer_.setInterval(5);
  QObject::connect(&timer_, &QTimer::timeout, this, &ModalScript::Poll);
  timer_.start();
}

ModalScript::~ModalScript() { timer_.stop(); }

void ModalScript::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) return;
  // handled_ makes each modal widget get exactly one answer. If it is still open after 200 polls
  // (about one second), it is recorded and rejected.
  if (modal == handled_) {
    // A responder that did not close its dialog (a failed check) must not hang the run.
    if (++stuckPolls_ == 200) {
      unexpected.push_back(std::string("left open: ") + modal->metaObject()->className());
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    }
    return;
  }
  handled_ = modal;
  stuckPolls_ = 0;
  auto* box = qobject_cast<QMessageBox*>(modal);
  // Every message box is recorded as "title|text", whether a responder or the default answers it.
  if (box) boxes.push_back(box->windowTitle().toStdString() + "|" + box->text().toStdString());
  // Responders are used first in, first out, one per new modal widget.
  if (!responders_.empty()) {
    Responder next = std::move(responders_.front());
    responders_.pop_front();
    next(modal);
    return;
  }
  if (box) {
    // With no responder queued, a message box gets Ok, or else No; if it has neither, it is left
    // for the stuck check.
    QAbstractButton* button = box->button(QMessageBox::Ok);
    if (!button) button = box->button(QMessageBox::No);
    if (button) button->click();
    return;
  }
  // Any other dialog without a responder is recorded, and TearDown turns the record into a
  // failure.
  unexpected.push_back(modal->metaObject()->className() + std::string(" ") + modal->windowTitle().toStdString());
  if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
}

ModalScript::Responder ChooseFile(std::filesystem::path path) {
  return [path](QWidget* widget) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    ASSERT_NE(dialog, nullptr) << widget->metaObject()->className();
    // In directory mode the dialog is moved to the parent folder and given the file name;
    // otherwise the full path is selected.
    if (dialog->fileMode() == QFileDialog::Directory) {
      dialog->setDirectory(QString::fromStdString(path.parent_path().string()));
      dialog->selectFile(QString::fromStdString(path.filename().string()));
    } else {
      dialog->selectFile(QString::fromStdString(path.string()));
    }
    QMetaObject::invokeMethod(dialog, "accept");
  };
}

ModalScript::Responder CancelDialog() {
  return [](QWidget* widget) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
  };
}

ModalScript::Responder EnterNumber(QString text, QString start) {
  return [text, start](QWidget* widget) {
    auto* dialog = qobject_cast<PicturePickerDialog*>(widget);
    ASSERT_NE(dialog, nullptr) << widget->metaObject()->className();
    // Checks that the field shows `start` when it opens, before typing `text`.
    EXPECT_EQ(dialog->field()->text(), start);  // the current value, every time it opens
    dialog->field()->setText(text);
    dialog->okButton()->click();
  };
}

ModalScript::Responder ClickButton(QMessageBox::StandardButton which) {
  return [which](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    ASSERT_NE(box, nullptr);
    box->button(which)->click();
  };
}

ModalScript::Responder ExpectDefaultThenClick(QMessageBox::StandardButton expectedDefault,
                                              QMessageBox::StandardButton which) {
  return [expectedDefault, which](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    ASSERT_NE(box, nullptr);
    // Checks which button the box made default before clicking `which`.
    EXPECT_EQ(box->defaultButton(), box->button(expectedDefault)) << box->text().toStdString();
    box->button(which)->click();
  };
}

const Bytes& SoundOgg() {
  // Built once per test program and shared by every package written.
  static const Bytes ogg = MakeSoundOgg();
  return ogg;
}

bool HaveRealOgg() {
#ifdef QV_HAVE_VORBIS_WRITER
  return true;
#else
  return false;
#endif
}

void WriteGamePackage(const std::filesystem::path& folder) {
  namespace b = qv::test::block;
  // The log2 sizes give 8 × 4 and 4 × 4 textures, the two frames of block 1.
  b::Texture wide;
  wide.format = 1;
  wide.log2Width = 3;
  wide.log2Height = 2;
  wide.seed = 0x10;
  b::Texture square;
  square.format = 1;
  square.log2Width = 2;
  square.log2Height = 2;
  square.seed = 0x90;
  const Bytes pictures = b::TextureSet({wide.bytes(), square.bytes()});

  // The leaf buffer is 32 bytes longer than the Ogg data, and OggToG1l fills it from offset 0.
  Bytes leaf(SoundOgg().size() + 32);
  OggToG1l(SoundOgg(), leaf, 0);
  const Bytes sound = b::SoundContainer(leaf);

  // A data file never starts a block at offset 0 here: a record of offset 0 after the
  // first would start the next data file.
  Bytes data(32, 0);
  // Returns where the block starts, then pads to a multiple of 32. Example: a 100-byte block
  // placed at 32 makes the size 132, padded to 160, so the next block starts at 160.
  auto place = [&data](const Bytes& block) {
    const std::uint64_t at = data.size();
    b::Append(data, block);
    data.resize((data.size() + 31) / 32 * 32, 0);
    return at;
  };
  const std::uint64_t picturesAt = place(pictures);
  const std::uint64_t soundAt = place(sound);

  // A 32-byte header of bytes 0xA0 to 0xBF comes first. Then block 1 is the pictures, block 2 the
  // sound, block 3 empty with offset 0, and blocks 4 to kBlockCount repeat block 1's record.
  Bytes index(32);
  for (int i = 0; i < 32; ++i) index[std::size_t(i)] = std::uint8_t(0xA0 + i);
  b::Append(index, IndexRecord(picturesAt, pictures.size(), pictures.size()));
  b::Append(index, IndexRecord(soundAt, sound.size(), sound.size()));
  b::Append(index, IndexRecord(0, 0, 0));
  const Bytes again = IndexRecord(picturesAt, pictures.size(), pictures.size());
  for (int block = 4; block <= kBlockCount; ++block) b::Append(index, again);
  std::filesystem::create_directories(folder);
  WriteFile(folder / "DATA0.VLK", index);
  WriteFile(folder / "DATA1.VLK", data);
}

Bytes SolidBmp(int width, int height, std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
  // A 54-byte header (14 file bytes plus a 40-byte info header), one plane and 32 bits per pixel,
  // each pixel in blue, green, red, alpha order with alpha 255.
  const std::uint32_t pixels = std::uint32_t(width * height * 4);
  Bytes b(54 + pixels, 0);
  auto put32 = [&b](std::size_t at, std::uint32_t v) { StoreLE32(b.data() + at, v); };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, std::uint32_t(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, std::uint32_t(width));
  put32(22, std::uint32_t(height));
  b[26] = 1;
  b[28] = 32;
  put32(34, pixels);
  for (std::uint32_t i = 0; i < pixels; i += 4) {
    b[54 + i] = blue;
    b[55 + i] = green;
    b[56 + i] = red;
    b[57 + i] = 0xFF;
  }
  return b;
}

void ShellTest::SetUp() {
  toolFolder_ = temp_ / "tool";
  gameFolder_ = temp_ / "game";
  std::filesystem::create_directories(toolFolder_ / "Plugins");
  WriteGamePackage(gameFolder_);
  // The package is written before any test calls Start, so the application only ever sees a
  // complete game folder.
  script_ = std::make_unique<ModalScript>();
}

void ShellTest::TearDown() {
  // The window is hidden and the application destroyed while the script still exists, so dialogs
  // raised on shutdown are still answered before unexpected is checked.
  if (app_ && app_->mainWindow()) app_->mainWindow()->hide();
  app_.reset();
  EXPECT_TRUE(script_->unexpected.empty()) << script_->unexpected.front();
  script_.reset();
}

void ShellTest::Start() {
  app_ = std::make_unique<QuorvelApp>(toolFolder_);
  app_->InitInstance(/*persistLayout=*/false);
  // The tests of the browser's own keys use the classic scheme, whatever the
  // settings file would give.
  if (classicKeys_) app_->mainWindow()->ApplyKeyScheme(KeyScheme::Classic);
  QApplication::setActiveWindow(app_->mainWindow());
  ASSERT_TRUE(QTest::qWaitForWindowActive(app_->mainWindow()));
  FocusTree();
}

void ShellTest::WriteSettings(const std::string& gamePath, const std::string& extra) {
  WriteFile(toolFolder_ / "Quorvel.ini", "[GamePath]\nPATH_Velk=" + gamePath + "\n" + extra);
}

void ShellTest::OpenPackage() {
  // The settings must name the game folder before Open, which reads the path from Quorvel.ini.
  WriteSettings(gameFolder_.string());
  frame().OnCommand(Command::Open);
  QTreeWidgetItem* index = frame().folderTree()->FindItem("DATA0.VLK");
  ASSERT_NE(index, nullptr);
  frame().folderTree()->setCurrentItem(index);
}

void ShellTest::Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers) {
  // The offscreen platform has no window manager to give the main window back its
  // activation when a dialog closes; keys reach window shortcuts only when it has it.
  if (QApplication::activeWindow() != app_->mainWindow()) QApplication::setActiveWindow(app_->mainWindow());
  QTest::keyClick(target, Qt::Key(key), modifiers);
  // Runs queued events so the effects of the key are in place before the next check.
  QCoreApplication::processEvents();
}

void ShellTest::FocusTree() {
  frame().folderTree()->setFocus(Qt::OtherFocusReason);
  QCoreApplication::processEvents();
  ASSERT_TRUE(frame().TreeHasFocus());
}

void ShellTest::FocusView() {
  frame().view()->setFocus(Qt::OtherFocusReason);
  QCoreApplication::processEvents();
  // The view must hold focus rather than the folder tree; the keys the tests send to the view rely
  // on it.
  ASSERT_FALSE(frame().TreeHasFocus());
}

std::string ShellTest::StoredGamePath() const {
  return GetPrivateProfileString("GamePath", "PATH_Velk", "<none>", toolFolder_ / "Quorvel.ini");
}

std::string ShellTest::Title() const {
  // The mark of pending edits is the window's addition to the browser's title.
  QString title = app_->mainWindow()->windowTitle();
  // Cuts the mark for one block at its '1', which leaves the text before the count, so titles are
  // trimmed whatever the number of pending blocks.
  const QString mark = PackageView::PendingMark(1).section(QLatin1Char('1'), 0, 0);
  if (const qsizetype at = title.indexOf(mark); at >= 0) title.truncate(at);
  return title.toStdString();
}

std::string ShellTest::SizePane() const { return app_->mainWindow()->sizePane()->text().toStdString(); }

std::map<Command, bool> ShellTest::Enabling() const {
  // Refreshes the command UI first so the enabled states are current; commands without an action
  // are left out of the map.
  app_->mainWindow()->UpdateCommandUI();
  std::map<Command, bool> enabled;
  for (const CommandInfo& info : CommandTable())
    if (QAction* action = app_->mainWindow()->action(info.id)) enabled[info.id] = action->isEnabled();
  return enabled;
}

}  // namespace qv::shelltest
