// The two key schemes: which key runs which command in each, which one a new and
// an old settings file give, the 快捷键 list, and copy and paste of the picture.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>

#include "platform/ini.h"
#include "shell/game_folder_tree.h"
#include "shell/main_window.h"
#include "shell/package_view.h"
#include "shell/shortcuts_dialog.h"
#include "shell_fixture.h"

namespace qv::shelltest {
namespace {

class KeySchemeTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    classicKeys_ = false;
  }
  std::pair<int, int> Position() { return {open().currentBlock, open().currentFrame}; }
  std::string KeptScheme() const { return GetPrivateProfileString("Keys", "Scheme", "<none>", toolFolder_ / "Quorvel.ini"); }
};

TEST_F(KeySchemeTest, NewSettingsGetStandardOldOnesKeepClassicAndTheChoiceIsKept) {
  struct Case {
    const char* name;
    std::optional<std::string> ini;  // nullopt: no settings file
    KeyScheme expected;
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, KeyScheme::Standard},
      {"file without a game folder", "[TOOLSET]\nLOGOUT=0\n", KeyScheme::Standard},
      {"file from before the schemes", "[GamePath]\nPATH_Velk=" + gameFolder_.string() + "\n", KeyScheme::Classic},
      {"kept standard", "[GamePath]\nPATH_Velk=x\n[Keys]\nScheme=standard\n", KeyScheme::Standard},
      {"kept classic", "[Keys]\nScheme=classic\n", KeyScheme::Classic},
      {"unknown name", "[GamePath]\nPATH_Velk=x\n[Keys]\nScheme=emacs\n", KeyScheme::Classic},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(toolFolder_ / "Quorvel.ini");
    if (c.ini) WriteFile(toolFolder_ / "Quorvel.ini", *c.ini);
    EXPECT_EQ(MainWindow::StoredKeyScheme(toolFolder_ / "Quorvel.ini"), c.expected) << c.name;
  }

  // A new user: standard, and once the game folder is written the file says so,
  // so the next start does not take it for an old file.
  std::filesystem::remove(toolFolder_ / "Quorvel.ini");
  Start();
  EXPECT_EQ(frame().keyScheme(), KeyScheme::Standard);
  EXPECT_FALSE(std::filesystem::exists(toolFolder_ / "Quorvel.ini"));
  OpenPackage();
  EXPECT_EQ(KeptScheme(), "standard");
  EXPECT_EQ(MainWindow::StoredKeyScheme(toolFolder_ / "Quorvel.ini"), KeyScheme::Standard);

  // The menu's choice is applied at once and kept.
  QAction* classic = frame().findChild<QAction*>(QStringLiteral("keySchemeclassic"));
  ASSERT_NE(classic, nullptr);
  classic->trigger();
  EXPECT_EQ(frame().keyScheme(), KeyScheme::Classic);
  EXPECT_TRUE(classic->isChecked());
  EXPECT_EQ(KeptScheme(), "classic");
  EXPECT_EQ(frame().action(Command::PreviousBlock)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
}

TEST_F(KeySchemeTest, EachSchemeRunsItsKeys) {
  struct Step {
    int key;
    Qt::KeyboardModifiers modifiers;
    std::pair<int, int> at;  // block, frame after the key
  };
  struct Scheme {
    KeyScheme scheme;
    std::vector<Step> steps;
  };
  const std::vector<Scheme> schemes = {
      {KeyScheme::Standard,
       {{Qt::Key_V, Qt::NoModifier, {1, 2}},
        {Qt::Key_C, Qt::NoModifier, {1, 1}},
        {Qt::Key_Right, Qt::NoModifier, {1, 2}},
        {Qt::Key_Left, Qt::NoModifier, {1, 1}},
        {Qt::Key_X, Qt::NoModifier, {2, 1}},
        {Qt::Key_Z, Qt::NoModifier, {1, 1}},
        {Qt::Key_PageDown, Qt::NoModifier, {2, 1}},
        {Qt::Key_PageUp, Qt::NoModifier, {1, 1}},
        {Qt::Key_Down, Qt::NoModifier, {2, 1}},
        {Qt::Key_Up, Qt::NoModifier, {1, 1}},
        {Qt::Key_End, Qt::NoModifier, {kBlockCount, 1}},
        {Qt::Key_Home, Qt::NoModifier, {1, 1}},
        // The old keys no longer move: Ctrl+X and Ctrl+V are nothing here.
        {Qt::Key_X, Qt::ControlModifier, {1, 1}},
        {Qt::Key_V, Qt::ControlModifier, {1, 1}}}},
      {KeyScheme::Classic,
       {{Qt::Key_V, Qt::ControlModifier, {1, 2}},
        {Qt::Key_C, Qt::ControlModifier, {1, 1}},
        {Qt::Key_X, Qt::ControlModifier, {2, 1}},
        {Qt::Key_Z, Qt::ControlModifier, {1, 1}},
        {Qt::Key_End, Qt::ControlModifier, {kBlockCount, 1}},
        {Qt::Key_Home, Qt::ControlModifier, {1, 1}},
        // Plain letters are nothing in the classic scheme.
        {Qt::Key_X, Qt::NoModifier, {1, 1}},
        {Qt::Key_V, Qt::NoModifier, {1, 1}}}},
  };
  Start();
  OpenPackage();
  for (const Scheme& s : schemes) {
    frame().ApplyKeyScheme(s.scheme);
    FocusView();
    for (const Step& step : s.steps) {
      Key(frame().view(), step.key, step.modifiers);
      EXPECT_EQ(Position(), step.at) << KeySchemeName(s.scheme) << " "
                                     << QKeySequence(int(step.modifiers) | step.key).toString().toStdString();
    }
  }
  // In the standard scheme a focused list keeps its arrows.
  frame().ApplyKeyScheme(KeyScheme::Standard);
  FocusTree();
  Key(frame().folderTree(), Qt::Key_Down, Qt::NoModifier);
  EXPECT_EQ(Position(), std::make_pair(1, 1));
  EXPECT_TRUE(script_->boxes.empty()) << script_->boxes.front();
}

TEST_F(KeySchemeTest, StandardCtrlZUndoesTheImportClassicMoves) {
  Start();
  OpenPackage();
  const QImage original = frame().view()->canvas()->image();
  const auto red = temp_ / "red.bmp";
  WriteFile(red, SolidBmp(8, 4, 10, 20, 200));
  for (KeyScheme scheme : {KeyScheme::Standard, KeyScheme::Classic}) {
    frame().ApplyKeyScheme(scheme);
    FocusView();
    app_->browser().ImportFile(red.string());
    ASSERT_EQ(frame().view()->canvas()->image().pixelColor(0, 0), QColor(200, 20, 10));
    frame().UpdateCommandUI();
    Key(frame().view(), Qt::Key_Z, Qt::ControlModifier);
    if (scheme == KeyScheme::Standard) {
      EXPECT_EQ(frame().view()->canvas()->image(), original);
    } else {
      EXPECT_EQ(Position(), std::make_pair(1, 1));  // block 1 has no previous one: stays, import kept
      EXPECT_EQ(frame().view()->canvas()->image().pixelColor(0, 0), QColor(200, 20, 10));
      Key(frame().view(), Qt::Key_Backspace, Qt::AltModifier);
      EXPECT_EQ(frame().view()->canvas()->image(), original);
    }
  }
}

TEST_F(KeySchemeTest, CopyThenPasteGivesTheSamePictureWithUndo) {
  Start();
  OpenPackage();
  PackageView* view = frame().view();
  for (KeyScheme scheme : {KeyScheme::Standard, KeyScheme::Classic}) {
    const QImage original = view->canvas()->image();
    frame().ApplyKeyScheme(scheme);
    FocusView();
    const Qt::KeyboardModifiers copyKeys =
        scheme == KeyScheme::Standard ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier;
    QGuiApplication::clipboard()->clear();
    Key(view, Qt::Key_C, copyKeys);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    ASSERT_TRUE(mime->hasFormat(QStringLiteral("image/png")));
    EXPECT_EQ(QImage::fromData(mime->data(QStringLiteral("image/png")), "PNG").convertToFormat(original.format()),
              original);
    // Another picture in the frame, then the clipboard's back into it.
    // A colour of its own per scheme, unlike the picture the last round left.
    const QColor other = scheme == KeyScheme::Standard ? QColor(200, 20, 10) : QColor(10, 200, 20);
    WriteFile(temp_ / "other.bmp", SolidBmp(8, 4, std::uint8_t(other.blue()), std::uint8_t(other.green()),
                                            std::uint8_t(other.red())));
    app_->browser().ImportFile((temp_ / "other.bmp").string());
    ASSERT_NE(view->canvas()->image(), original);
    Key(view, Qt::Key_V, copyKeys);
    EXPECT_EQ(view->canvas()->image(), original) << KeySchemeName(scheme);
    EXPECT_EQ(Position(), std::make_pair(1, 1));
    // The paste is an import like any: undo gives the other picture back.
    view->undoImportAction()->trigger();
    EXPECT_EQ(view->canvas()->image().pixelColor(0, 0), other);
  }
  // A clipboard with only an image (another program's copy) pastes as that
  // picture saved as PNG and imported would.
  QImage half(8, 4, QImage::Format_ARGB32);
  half.fill(QColor(0, 128, 255, 100));
  ASSERT_TRUE(half.save(QString::fromStdString((temp_ / "half.png").string()), "PNG"));
  app_->browser().ImportFile((temp_ / "half.png").string());
  const QImage imported = view->canvas()->image();
  app_->browser().UndoImport();
  ASSERT_NE(view->canvas()->image(), imported);
  QGuiApplication::clipboard()->setImage(half);
  EXPECT_TRUE(view->PastePicture());
  EXPECT_EQ(view->canvas()->image(), imported);
  // A picture of another size is refused as Import refuses it; nothing changes.
  const QImage before = view->canvas()->image();
  QGuiApplication::clipboard()->setImage(QImage(3, 3, QImage::Format_ARGB32));
  script_->Then(ClickButton(QMessageBox::Ok));
  EXPECT_TRUE(view->PastePicture());
  EXPECT_EQ(script_->boxes.size(), 1u);
  EXPECT_EQ(view->canvas()->image(), before);
  // Nothing to paste: nothing happens.
  QGuiApplication::clipboard()->clear();
  EXPECT_FALSE(view->PastePicture());
}

TEST_F(KeySchemeTest, ShortcutListShowsTheKeysInForce) {
  Start();
  auto keysOf = [this](const QString& item) {
    for (const auto& [text, keys] : ShortcutsDialog::RowsOf(frame().menuBar()))
      if (text == item) return keys;
    return QStringLiteral("<missing>");
  };
  frame().ApplyKeyScheme(KeyScheme::Standard);
  EXPECT_EQ(keysOf(QStringLiteral("下一个数据块")), QKeySequence(QStringLiteral("X")).toString(QKeySequence::NativeText) +
                                                     QStringLiteral(", ") +
                                                     QKeySequence(Qt::Key_PageDown).toString(QKeySequence::NativeText) +
                                                     QStringLiteral(", ") +
                                                     QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText));
  EXPECT_TRUE(keysOf(QStringLiteral("撤消导入")).startsWith(QKeySequence(QStringLiteral("Ctrl+Z")).toString(QKeySequence::NativeText)));
  frame().ApplyKeyScheme(KeyScheme::Classic);
  EXPECT_EQ(keysOf(QStringLiteral("下一个数据块")), QKeySequence(QStringLiteral("Ctrl+X")).toString(QKeySequence::NativeText));
  // Help → 快捷键 opens the list.
  QAction* show = frame().findChild<QAction*>(QStringLiteral("showShortcuts"));
  ASSERT_NE(show, nullptr);
  bool opened = false;
  script_->Then([&opened](QWidget* w) {
    opened = w->objectName() == QStringLiteral("shortcutsDialog");
    static_cast<QDialog*>(w)->accept();
  });
  show->trigger();
  EXPECT_TRUE(opened);
}

}  // namespace
}  // namespace qv::shelltest
