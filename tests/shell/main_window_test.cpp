// The main window driven as a user drives it: keys, menus, the tree, the context
// menu and the dialogs, on a generated package.
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "package/byte_order.h"

#include "shell/block_list_dock.h"
#include "shell/game_folder_tree.h"
#include "shell/main_window.h"
#include "shell/package_view.h"
#include "shell/sound_player.h"
#include "shell/structure_panel.h"
#include "shell_fixture.h"

namespace qv::shelltest {
namespace {

// Builds the title the window shows for a position; for example PositionTitle(3, 0, 0) gives block
// 3 of kBlockCount with "帧 0/0", the form a block with no frames takes.
std::string PositionTitle(int block, int frame, int frames) {
  return "Quorvel:    数据包 " + std::to_string(block) + "/" + std::to_string(kBlockCount) + "  帧 " +
         std::to_string(frame) + "/" + std::to_string(frames);
}

// The command names of a menu's or toolbar's items in order, "-" for a separator.
constexpr char kSep[] = "-";
// Reads the items of a menu or toolbar in order and turns each into its command name or a
// separator mark, so whole menus can be compared as vectors.
std::vector<std::string> CommandNames(const QList<QAction*>& actions) {
  std::vector<std::string> names;
  for (QAction* action : actions) {
    if (action->isSeparator()) {
      // Every separator goes in at first; the branch for additions below may take it back out.
      names.push_back(kSep);
    } else if (action->objectName().startsWith(QStringLiteral("command"))) {
      // Drops the seven characters of the "command" prefix, so an object named "commandOpen" reads
      // as "Open"; each such name must also be a command the table knows.
      const std::string name = action->objectName().mid(7).toStdString();
      EXPECT_TRUE(CommandNamed(name)) << name;
      names.push_back(name);
    } else if (!names.empty() && names.back() == kSep) {
      names.pop_back();  // a separator that only sets off an addition
    }
  }
  return names;
}

// Builds the full map that Enabling() is compared against: every table command starts disabled and
// the listed ones are set enabled. ForcedImport is left out because the frame has no action for
// it; it lives only in the view's context menu.
std::map<Command, bool> Expect(std::initializer_list<Command> enabled) {
  std::map<Command, bool> all;
  for (const CommandInfo& info : CommandTable())
    if (info.id != Command::ForcedImport) all[info.id] = false;
  for (Command id : enabled) all[id] = true;
  return all;
}

// The commands the start-up test expects enabled with nothing open.
constexpr Command kAlways[] = {Command::Open, Command::Exit, Command::About};

TEST_F(ShellTest, StartsWithEmptyTreeBackgroundAndDefaultTitle) {
  Start();
  // With no package open, the title is the bare program name and version.
  EXPECT_EQ(Title(), "Quorvel 1.70");
  EXPECT_EQ(frame().folderTree()->topLevelItemCount(), 0);
  EXPECT_TRUE(frame().view()->showingBackground());
  // The empty view shows its background at 800 by 600 until a picture takes its place.
  EXPECT_EQ(frame().view()->canvas()->size(), QSize(800, 600));
  EXPECT_EQ(SizePane(), "");
  // With nothing open, only the three kAlways commands and the two folder conversions are enabled.
  EXPECT_EQ(Enabling(), Expect({kAlways[0], kAlways[1], kAlways[2], Command::BatchG1lToOgg, Command::BatchOggToG1l}));
  // The tree pane starts 200 pixels wide, the view takes the rest.
  EXPECT_EQ(frame().splitter()->sizes().front(), 200);
  // Starting alone writes no settings file into the tool folder.
  EXPECT_FALSE(std::filesystem::exists(toolFolder_ / "Quorvel.ini"));
}

TEST_F(ShellTest, MenusToolbarAndStatusBarFollowTheCommandTable) {
  Start();
  // The four popups of the command table, in order; the picture's own menu
  // "视图(&W)" stands between them, and items of no command id (the undo of an
  // import, the pending-edit list) are not the table's.
  QList<QAction*> menus = frame().menuBar()->actions();
  // The picture's own menu is dropped before counting, so only the command table's popups are
  // left.
  menus.removeIf([](QAction* a) { return a->text() == QStringLiteral("视图(&W)"); });
  // Exactly four popups must remain once the view menu is gone.
  ASSERT_EQ(menus.size(), 4);
  const char* titles[] = {"文件(&F)", "浏览(&V)", "批量(&B)", "帮助(&H)"};
  const std::vector<std::vector<std::string>> items = {
      {"Open", kSep, "ChangeFolder", kSep, "Exit"},  // the patch items and recent folders are additions
      {"Import", "Export", "Save", "Restore", kSep, "PreviousBlock", "NextBlock", "FirstBlock", "LastBlock",
       "GoToBlock", "PreviousFrame", "NextFrame", "GoToFrame"},
      {"BatchImport", "BatchExport", "BatchG1lToOgg", "BatchOggToG1l"},
      {"About"}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(menus[i]->text().toStdString(), titles[i]);
    // Each popup's items are compared as names, with additions and the separators before them
    // already taken out by CommandNames.
    EXPECT_EQ(CommandNames(menus[i]->menu()->actions()), items[std::size_t(i)]) << titles[i];
  }
  // Every item's text, key and prompt as the table has them.
  for (const CommandInfo& info : CommandTable()) {
    QAction* action = frame().action(info.id);
    if (info.id == Command::ForcedImport) {
      // ForcedImport has no frame action; it is reached only through the view's context menu.
      EXPECT_EQ(action, nullptr);
      continue;
    }
    ASSERT_NE(action, nullptr);
    std::string text = action->text().toStdString();
    // The table's menuText carries the shortcut after a tab, so the action's text and its key in
    // portable form are joined the same way before comparing.
    if (!info.key.empty()) text += "\t" + action->shortcut().toString(QKeySequence::PortableText).toStdString();
    EXPECT_EQ(text, info.menuText);
    const std::string prompt(info.prompt);
    // The status tip is only the prompt's first line; with no newline, find gives npos and substr
    // keeps the whole prompt.
    EXPECT_EQ(action->statusTip().toStdString(), prompt.substr(0, prompt.find('\n')));
  }
  // About shows its own short tooltip.
  EXPECT_EQ(frame().action(Command::About)->toolTip().toStdString(), "关于");

  QToolBar* bar = frame().toolBar();
  EXPECT_EQ(bar->windowTitle().toStdString(), "标准");
  // The toolbar holds a subset of the menu commands, with separators grouping the open, block,
  // frame, import and export, and save and restore buttons.
  EXPECT_EQ(CommandNames(bar->actions()),
            (std::vector<std::string>{"Open", kSep, "PreviousBlock", "NextBlock", "FirstBlock", "LastBlock", kSep,
                                      "PreviousFrame", "NextFrame", kSep, "Import", "Export", kSep, "Save",
                                      "Restore"}));
  // Each toolbar button carries an icon.
  for (QAction* action : bar->actions()) EXPECT_TRUE(action->isSeparator() || !action->icon().isNull());

  QLabel* pane = frame().sizePane();
  // The size pane on the status bar has a fixed width of 128 pixels.
  EXPECT_EQ(pane->width(), 128);
  // The size pane's text is drawn in pure blue.
  EXPECT_EQ(pane->palette().color(QPalette::WindowText), QColor(0, 0, 255));
}

TEST_F(ShellTest, OpenReadsTheSettingsFileAndListsTheGameFolder) {
  // The stored path ends in a separator. PackMode is 0 and LOGOUT is 1, so the checks below show
  // how each value is read.
  WriteSettings(gameFolder_.string() + "/", "[TOOLSET]\nLOGOUT=1\nPackMode=0\n");
  Start();
  // Open runs from the tree's shortcut. With a usable stored folder, it lists the folder without
  // asking.
  Key(frame().folderTree(), Qt::Key_O);
  QTreeWidgetItem* root = frame().folderTree()->rootItem();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->text(0).toStdString(), "文件目录");
  // Only the index DATA0.VLK is listed; its data file DATA1.VLK is not.
  ASSERT_EQ(root->childCount(), 1);  // the data file is not listed
  EXPECT_EQ(root->child(0)->text(0).toStdString(), "DATA0.VLK");
  EXPECT_TRUE(root->isExpanded());
  EXPECT_EQ(open().gameFolder, gameFolder_);
  // The stored path keeps its trailing separator.
  EXPECT_EQ(StoredGamePath(), gameFolder_.string() + "/");
  EXPECT_TRUE(app_->session().settings.logOut);
  // Any PackMode other than "1", including "0", gives mode 2.
  EXPECT_EQ(app_->session().settings.packMode, 2);  // only "1" selects the full rewrite
  EXPECT_TRUE(Enabling()[Command::ChangeFolder]);
  // A folder that exists raises no message box.
  EXPECT_TRUE(script_->boxes.empty());

  // Options only switch on within a run.
  WriteSettings(gameFolder_.string(), "[TOOLSET]\nLOGOUT=0\nImportMode=1\n");
  frame().OnCommand(Command::Open);
  EXPECT_TRUE(app_->session().settings.logOut);
  EXPECT_TRUE(app_->session().settings.importMode);
}

TEST_F(ShellTest, OpenWithoutAUsableFolderAsksUntilAnExistingOneIsChosen) {
  // Points the settings at a folder that does not exist, so Open must fall back to asking.
  WriteSettings((temp_ / "gone").string());
  Start();
  std::string pickerTitle;
  // Responders run in queue order, one per modal: the error for the stored folder, the cancelled
  // picker, the error again, then the picker that chooses the game folder.
  script_->Then(ClickButton(QMessageBox::Ok));  // the stored folder is gone
  script_->Then([&](QWidget* w) {
    pickerTitle = w->windowTitle().toStdString();
    EXPECT_EQ(w->parentWidget(), nullptr);  // the picker has no owner window
    CancelDialog()(w);
  });
  script_->Then(ClickButton(QMessageBox::Ok));
  script_->Then(ChooseFile(gameFolder_));
  frame().OnCommand(Command::Open);
  // Idle means every queued responder was used, so the exact number of modals is also checked.
  EXPECT_TRUE(script_->Idle());
  EXPECT_EQ(pickerTitle, "请设置Velk的游戏目录");
  // Once for the stored folder, once for the cancelled picker.
  EXPECT_EQ(script_->boxes, (std::vector<std::string>(2, "出错啦|无法访问指定目录，请重新选择游戏目录！")));
  // The chosen folder is stored as picked, without a trailing separator.
  EXPECT_EQ(StoredGamePath(), gameFolder_.string());
  ASSERT_NE(frame().folderTree()->FindItem("DATA0.VLK"), nullptr);
  EXPECT_TRUE(app_->browser().display().changeFolderEnabled);
}

// ChangeFolder opens the picker even when the stored folder is valid, and it does not read the
// settings file again.
TEST_F(ShellTest, ChangeGameFolderAlwaysAsksAndLeavesTheOptionsAlone) {
  WriteSettings(gameFolder_.string());
  Start();
  frame().OnCommand(Command::Open);
  const auto other = temp_ / "other";
  // A g1l file two levels down in the new folder must show up in the listing.
  std::filesystem::create_directories(other / "deep");
  WriteFile(other / "deep" / "x.g1l", std::string("g"));
  // LOGOUT=1 is written after the first Open, so if ChangeFolder read the options again, logOut
  // would turn on.
  WriteSettings(gameFolder_.string(), "[TOOLSET]\nLOGOUT=1\n");
  script_->Then(ChooseFile(other));
  frame().OnCommand(Command::ChangeFolder);
  EXPECT_TRUE(script_->Idle());
  EXPECT_EQ(open().gameFolder, other);
  EXPECT_EQ(StoredGamePath(), other.string());
  EXPECT_FALSE(app_->session().settings.logOut);
  // FindItem takes a slash-separated path from the root.
  EXPECT_NE(frame().folderTree()->FindItem("deep/x.g1l"), nullptr);
  // Changing the folder closes the package, and the title falls back to the default.
  EXPECT_EQ(Title(), "Quorvel 1.70");
}

TEST_F(ShellTest, AcceleratorsStepBlocksAndFramesFromTheTreeAndFromTheView) {
  Start();
  // Block 1 of the generated package has two frames, and its first frame is 8 by 4.
  OpenPackage();
  EXPECT_EQ(Title(), PositionTitle(1, 1, 2));
  EXPECT_EQ(SizePane(), "图片大小:  8 X 4");
  EXPECT_EQ(frame().view()->canvas()->size(), QSize(8, 4));
  EXPECT_FALSE(frame().view()->showingBackground());

  struct Step {
    int key;
    std::string title;
  };
  // V steps to the next frame and C to the previous one, Z and X step blocks, Home and End jump to
  // the ends, and each step stops at its limit. Block 2 has one frame and block 3 none. The list
  // ends back at block 1 frame 1, so the second pass starts from the same place.
  const std::vector<Step> steps = {
      {Qt::Key_V, PositionTitle(1, 2, 2)},     {Qt::Key_V, PositionTitle(1, 2, 2)},
      {Qt::Key_C, PositionTitle(1, 1, 2)},     {Qt::Key_C, PositionTitle(1, 1, 2)},
      {Qt::Key_Z, PositionTitle(1, 1, 2)},     {Qt::Key_X, PositionTitle(2, 1, 1)},
      {Qt::Key_X, PositionTitle(3, 0, 0)},     {Qt::Key_End, PositionTitle(kBlockCount, 1, 2)},
      {Qt::Key_X, PositionTitle(kBlockCount, 1, 2)}, {Qt::Key_Home, PositionTitle(1, 1, 2)},
  };
  // The same keys must give the same titles whether the tree or the view has the focus.
  for (bool fromTree : {true, false}) {
    if (fromTree)
      FocusTree();
    else
      FocusView();
    QWidget* target = fromTree ? static_cast<QWidget*>(frame().folderTree()) : frame().view();
    for (const Step& step : steps) {
      Key(target, step.key);
      EXPECT_EQ(Title(), step.title) << (fromTree ? "tree " : "view ") << QKeySequence(step.key).toString().toStdString();
    }
  }
  EXPECT_EQ(SizePane(), "图片大小:  8 X 4");
  // Frame 2 of block 1 is 4 by 4, so the size pane and the canvas follow the frame.
  Key(frame().view(), Qt::Key_V);
  EXPECT_EQ(SizePane(), "图片大小:  4 X 4");
  EXPECT_EQ(frame().view()->canvas()->size(), QSize(4, 4));
  // No step raised a message box, even at the limits.
  EXPECT_TRUE(script_->boxes.empty());
}

TEST_F(ShellTest, EachMenuItemIsEnabledByItsRuleForThePaneWithTheFocus) {
  Start();
  // The folder conversions need nothing open; batch import and export need a file.
  const auto notOpen = Expect({Command::Open, Command::ChangeFolder, Command::Exit, Command::About, Command::BatchG1lToOgg, Command::BatchOggToG1l});
  const auto onPictures = Expect({Command::Open, Command::ChangeFolder, Command::Exit, Command::About, Command::Import, Command::Export, Command::PreviousBlock, Command::NextBlock, Command::FirstBlock, Command::LastBlock, Command::GoToBlock,
                                  Command::PreviousFrame, Command::NextFrame, Command::GoToFrame, Command::BatchImport, Command::BatchExport, Command::BatchG1lToOgg, Command::BatchOggToG1l});
  // On a block with no frames, the view turns off Import, Export and every frame command.
  const auto noFramesView =
      Expect({Command::Open, Command::ChangeFolder, Command::Exit, Command::About, Command::PreviousBlock, Command::NextBlock, Command::FirstBlock, Command::LastBlock, Command::GoToBlock, Command::BatchImport, Command::BatchExport, Command::BatchG1lToOgg, Command::BatchOggToG1l});
  // The tree differs from the view only by keeping GoToFrame enabled, as the tree relays it.
  const auto noFramesTree =
      Expect({Command::Open, Command::ChangeFolder, Command::Exit, Command::About, Command::PreviousBlock, Command::NextBlock, Command::FirstBlock, Command::LastBlock, Command::GoToBlock, Command::GoToFrame, Command::BatchImport, Command::BatchExport, Command::BatchG1lToOgg, Command::BatchOggToG1l});

  OpenPackage();
  FocusView();
  EXPECT_EQ(Enabling(), onPictures);
  Key(frame().view(), Qt::Key_X);
  // Two X presses from block 1 reach block 3, which has no frames.
  Key(frame().view(), Qt::Key_X);  // block 3: no frames
  EXPECT_EQ(Enabling(), noFramesView);
  // Go to frame with no frame: the tree relays it by fileOpen, the view holds it back.
  FocusTree();
  EXPECT_EQ(Enabling(), noFramesTree);
  // No responder is queued and the title is unchanged, so the relayed GoToFrame shows no dialog.
  Key(frame().folderTree(), Qt::Key_L);  // relayed; the browser does nothing without frames
  EXPECT_EQ(Title(), PositionTitle(3, 0, 0));

  // The batch items follow their rules once the batch commands are there.
  std::vector<Command> batchCommands;
  // The handler records which batch command reaches it.
  frame().SetBatchHandler([&](Command command) { batchCommands.push_back(command); });
  auto withBatch = noFramesTree;
  // Sets the four batch commands on in the expected map; noFramesTree already enables them, so the
  // map still matches once the handler is installed.
  for (Command id : {Command::BatchImport, Command::BatchExport, Command::BatchG1lToOgg, Command::BatchOggToG1l}) withBatch[id] = true;
  EXPECT_EQ(Enabling(), withBatch);
  frame().action(Command::BatchExport)->trigger();
  // Triggering a batch action passes its command to the handler and nothing else.
  EXPECT_EQ(batchCommands, std::vector<Command>{Command::BatchExport});

  // Open resets the view: nothing is open until a file is selected again.
  frame().OnCommand(Command::Open);
  EXPECT_EQ(Enabling(), notOpen);
  EXPECT_TRUE(frame().view()->showingBackground());
  EXPECT_EQ(Title(), "Quorvel 1.70");
}

TEST_F(ShellTest, GoToBlockAndFrameTakeTheNumberFromTheDialog) {
  Start();
  OpenPackage();
  FocusView();
  struct Case {
    int key;
    QString typed;
    std::string title;
    QString start;  // the field starts at the current block or frame
  };
  // Each case starts where the previous one left off, which the start field checks. "0" lands on
  // block 1 and "99999" on block 19999. "-5" leaves the last block, and an empty entry goes to
  // block 1. For frames on the two-frame block, "7" leaves frame 2.
  const std::vector<Case> cases = {
      {Qt::Key_P, "3", PositionTitle(3, 0, 0), "1"},
      {Qt::Key_P, "0", PositionTitle(1, 1, 2), "3"},
      {Qt::Key_P, "99999", PositionTitle(kBlockCount, 1, 2), "1"},
      {Qt::Key_P, "-5", PositionTitle(kBlockCount, 1, 2), "19999"},
      {Qt::Key_P, "", PositionTitle(1, 1, 2), "19999"},
      {Qt::Key_L, "2", PositionTitle(1, 2, 2), "1"},
      {Qt::Key_L, "7", PositionTitle(1, 2, 2), "2"},
      {Qt::Key_L, "1", PositionTitle(1, 1, 2), "2"},
  };
  for (const Case& c : cases) {
    // EnterNumber types the number and also checks the field's starting text.
    script_->Then(EnterNumber(c.typed, c.start));
    Key(frame().view(), c.key);
    EXPECT_TRUE(script_->Idle());
    EXPECT_EQ(Title(), c.title) << c.typed.toStdString();
  }
  // The dialogs name their ranges: the package's blocks, the block's frames.
  for (const auto& [key, range] : {std::pair{Qt::Key_P, "范围 1 - 19999"}, std::pair{Qt::Key_L, "范围 1 - 2"}}) {
    QString shown;
    script_->Then([&shown](QWidget* widget) {
      if (auto* label = widget->findChild<QLabel*>(QStringLiteral("rangeText"))) shown = label->text();
      CancelDialog()(widget);
    });
    Key(frame().view(), key);
    EXPECT_EQ(shown.toStdString(), range);
  }
  EXPECT_EQ(Title(), PositionTitle(1, 1, 2));
}

TEST_F(ShellTest, ContextMenuOffersForcedImportOnPortraitBlocksOnly) {
  Start();
  OpenPackage();
  FocusView();
  QMenu* menu = frame().view()->contextMenu();
  // Sends a mouse context-menu event to the canvas at (2, 2) and processes events so the popup is
  // shown before its items are checked.
  auto popUp = [&] {
    QWidget* canvas = frame().view()->canvas();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), canvas->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(canvas, &event);
    QCoreApplication::processEvents();
    EXPECT_TRUE(menu->isVisible());
  };
  std::vector<std::string> texts;
  for (QAction* action : menu->actions()) texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  // The menu repeats the view's commands with their shortcuts, adds undo-import, copy and
  // paste-as-import, and ends with forced import after a separator.
  EXPECT_EQ(texts, (std::vector<std::string>{"导入(&I)\tCtrl+I", "导出(&E)\tCtrl+E", "保存(&S)\tCtrl+S",
                                             "还原(&R)\tCtrl+R", "-", "撤消导入(&U)", "复制图片", "粘贴为导入",
                                             "上一个数据块(&Z)\tCtrl+Z",
                                             "下一个数据块(&X)\tCtrl+X", "第一个数据块(&Home)\tCtrl+Home",
                                             "最后一个数据块(&End)\tCtrl+End", "转到数据块...(&P)\tCtrl+P",
                                             "前一帧(&C)\tCtrl+C", "下一帧(&V)\tCtrl+V", "转到帧...(&L)\tCtrl+L",
                                             "-", "强制导入"}));
  QAction* forced = frame().view()->contextAction(Command::ForcedImport);
  popUp();
  // Block 1 is not a portrait, so forced import is disabled there.
  EXPECT_FALSE(forced->isEnabled());
  menu->hide();

  // End jumps to the last block, which is a portrait.
  Key(frame().view(), Qt::Key_End);  // block 19999, a portrait block
  popUp();
  EXPECT_TRUE(forced->isEnabled());
  menu->hide();

  // A picture of any size replaces the portrait, and the texture takes its size.
  const auto bmp = temp_ / "face.bmp";
  // SolidBmp takes its colour bytes in BMP order, blue first, so the pixel reads back with the
  // three values reversed: QColor(0x90, 0x60, 0x30).
  WriteFile(bmp, SolidBmp(16, 16, 0x30, 0x60, 0x90));
  script_->Then(ChooseFile(bmp));
  forced->trigger();
  EXPECT_TRUE(script_->Idle());
  // The 16 by 16 picture is accepted, although it does not match the old size.
  EXPECT_EQ(SizePane(), "图片大小:  16 X 16");
  EXPECT_EQ(frame().view()->canvas()->image().pixelColor(5, 5), QColor(0x90, 0x60, 0x30));
  // The forced import counts as an edit, so Save is enabled.
  EXPECT_TRUE(Enabling()[Command::Save]);

  // Items of the context menu run as the view's commands.
  frame().view()->contextAction(Command::FirstBlock)->trigger();
  EXPECT_EQ(Title(), PositionTitle(1, 1, 2));
}

TEST_F(ShellTest, ExportAndImportGoThroughTheFileDialogs) {
  Start();
  OpenPackage();
  FocusView();
  const QImage original = frame().view()->canvas()->image();

  // The browser appends the extension the dialog did not.
  std::string filter;
  // Checks that the export dialog saves, records its filters, and answers with a name that has no
  // extension.
  script_->Then([&](QWidget* w) {
    filter = qobject_cast<QFileDialog*>(w)->nameFilters().join("|").toStdString();
    EXPECT_EQ(qobject_cast<QFileDialog*>(w)->acceptMode(), QFileDialog::AcceptSave);
    ChooseFile(temp_ / "out")(w);
  });
  Key(frame().view(), Qt::Key_E);
  // The bitmap filter comes first and is the one in effect, so "out" is written as "out.bmp".
  EXPECT_EQ(filter, "位图文件(*.bmp)|PNG图片(*.png)|TGA图片(*.tga)|DDS纹理(*.dds)|所有文件(*)");
  const Bytes exported = ReadFile(temp_ / "out.bmp");
  // 54 bytes is the 14-byte file header plus the 40-byte info header of a BMP.
  ASSERT_GE(exported.size(), 54u);
  // Offset 18 holds the info header's width, which is 8 for block 1's first frame.
  EXPECT_EQ(LoadLE32(exported.data() + 18), 8u);

  // A picture of the wrong size is refused and the frame stays.
  const auto small = temp_ / "small.bmp";
  WriteFile(small, SolidBmp(4, 4, 1, 2, 3));
  script_->Then(ChooseFile(small));
  // The refused import shows one box, which the OK responder closes.
  script_->Then(ClickButton(QMessageBox::Ok));
  Key(frame().view(), Qt::Key_I);
  EXPECT_EQ(script_->boxes.size(), 1u);
  EXPECT_EQ(frame().view()->canvas()->image(), original);
  // The package tree's root is not marked modified, so the refused picture left no edit behind.
  EXPECT_FALSE(app_->session().tree.root.modified);

  const auto bmp = temp_ / "red.bmp";
  WriteFile(bmp, SolidBmp(8, 4, 10, 20, 200));
  script_->Then(ChooseFile(bmp));
  Key(frame().view(), Qt::Key_I);
  EXPECT_TRUE(script_->Idle());
  // The 8 by 4 picture matches the frame and is imported. The pixel shows the colour bytes
  // reversed, as with the portrait.
  EXPECT_EQ(frame().view()->canvas()->image().pixelColor(0, 0), QColor(200, 20, 10));
  EXPECT_EQ(Title(), PositionTitle(1, 1, 2));
  EXPECT_TRUE(Enabling()[Command::Save]);
  // After the import, both Save and Restore are enabled.
  EXPECT_TRUE(Enabling()[Command::Restore]);
}

TEST_F(ShellTest, SaveWritesThePackageAndRestoreDropsTheEdits) {
  Start();
  OpenPackage();
  FocusView();
  const QImage original = frame().view()->canvas()->image();
  const auto bmp = temp_ / "red.bmp";
  WriteFile(bmp, SolidBmp(8, 4, 10, 20, 200));
  const QColor red(200, 20, 10);
  // Temporary packs are kept under the tool folder, in a folder named after the package's index
  // file.
  const auto packs = toolFolder_ / "temppacks" / "DATA0.VLK";

  // Leaving the edited block writes its temporary pack; coming back shows the edit.
  script_->Then(ChooseFile(bmp));
  Key(frame().view(), Qt::Key_I);
  // Stepping away from the edited block writes that block's temporary pack, 00000000.sbd.
  Key(frame().view(), Qt::Key_X);
  EXPECT_TRUE(std::filesystem::exists(packs / "00000000.sbd"));
  Key(frame().view(), Qt::Key_Z);
  // Coming back reads the edit from the temporary pack.
  EXPECT_EQ(frame().view()->canvas()->image().pixelColor(0, 0), red);

  // Restore asks first; dropping edits is not the default answer.
  script_->Then(ExpectDefaultThenClick(QMessageBox::No, QMessageBox::Yes));
  Key(frame().view(), Qt::Key_R);
  ASSERT_EQ(script_->boxes.size(), 1u);
  // The prompt counts the blocks with unsaved edits.
  EXPECT_EQ(script_->boxes[0], "Quorvel|还原将丢弃 1 个数据块未保存的修改，确定吗？");
  script_->boxes.clear();
  EXPECT_EQ(frame().view()->canvas()->image(), original);
  // Restore deletes the temporary pack and shows the original picture.
  EXPECT_FALSE(std::filesystem::exists(packs / "00000000.sbd"));
  EXPECT_FALSE(Enabling()[Command::Save]);
  EXPECT_FALSE(Enabling()[Command::Restore]);

  const auto dataBefore = ReadFile(gameFolder_ / "DATA1.VLK");
  script_->Then(ChooseFile(bmp));
  Key(frame().view(), Qt::Key_I);
  // The edit is made on frame 1 and the view then moves to frame 2, so the title check shows that
  // Save returns to the frame that was current.
  Key(frame().view(), Qt::Key_V);  // frame 2: Save comes back to it
  Key(frame().view(), Qt::Key_S);
  // The stream only runs when the check fails, and it shows the first box.
  EXPECT_TRUE(script_->boxes.empty()) << script_->boxes.front();
  // Save rewrites the data file, and the temporary pack is no longer needed.
  EXPECT_NE(ReadFile(gameFolder_ / "DATA1.VLK"), dataBefore);
  EXPECT_FALSE(std::filesystem::exists(packs / "00000000.sbd"));
  EXPECT_EQ(Title(), PositionTitle(1, 2, 2));
  EXPECT_FALSE(Enabling()[Command::Save]);
  EXPECT_EQ(frame().statusBar()->currentMessage().toStdString(), "已保存 1 个数据块到游戏文件");
  Key(frame().view(), Qt::Key_C);
  // After saving, frame 1 shows the edit read from the game file.
  EXPECT_EQ(frame().view()->canvas()->image().pixelColor(0, 0), red);
}

TEST_F(ShellTest, ClosingKeepsTheLoadedBlocksEditForTheNextRun) {
  Start();
  OpenPackage();
  FocusView();
  const auto bmp = temp_ / "red.bmp";
  WriteFile(bmp, SolidBmp(8, 4, 10, 20, 200));
  script_->Then(ChooseFile(bmp));
  Key(frame().view(), Qt::Key_I);
  // The close prompt is answered No, which keeps the edit for the next run, so the window still
  // closes.
  script_->Then(ClickButton(QMessageBox::No));  // keep the edit for the next run
  EXPECT_TRUE(frame().close());
  ASSERT_EQ(script_->boxes.size(), 1u);
  EXPECT_EQ(script_->boxes[0], "Quorvel|有 1 个数据块的修改尚未保存到游戏文件。");
  script_->boxes.clear();
  // Closing writes the loaded block's edit to its temporary pack.
  EXPECT_TRUE(std::filesystem::exists(toolFolder_ / "temppacks" / "DATA0.VLK" / "00000000.sbd"));

  // Destroys the app, then starts a new one on the same tool folder, which stands for the next
  // run.
  app_.reset();
  Start();
  OpenPackage();
  // The new run shows the edit again from the temporary pack and counts it as unsaved, with no
  // prompt.
  EXPECT_EQ(frame().view()->canvas()->image().pixelColor(0, 0), QColor(200, 20, 10));
  EXPECT_TRUE(Enabling()[Command::Save]);
  EXPECT_TRUE(script_->boxes.empty());
}

TEST_F(ShellTest, ClosingAsksWhenTheEditCannotBeKept) {
  Start();
  OpenPackage();
  FocusView();
  const auto bmp = temp_ / "red.bmp";
  WriteFile(bmp, SolidBmp(8, 4, 10, 20, 200));
  script_->Then(ChooseFile(bmp));
  Key(frame().view(), Qt::Key_I);
  // A file where the temporary packs' folder should be: the pack cannot be written.
  WriteFile(toolFolder_ / "temppacks", std::string("in the way"));
  script_->Then(ClickButton(QMessageBox::No));  // keep the edit for the next run
  script_->Then(ClickButton(QMessageBox::Ok));  // the write failure
  // The queued answers are: keep the edit, acknowledge the write failure, and refuse to quit.
  // Three boxes follow, and close returns false.
  script_->Then(ClickButton(QMessageBox::No));  // stay
  EXPECT_FALSE(frame().close());
  EXPECT_TRUE(frame().isVisible());
  ASSERT_EQ(script_->boxes.size(), 3u);
  EXPECT_EQ(script_->boxes[2], "Quorvel|当前数据块的修改未能写入临时文件，仍要退出吗？");
  // The same sequence again, but answering Yes to quitting lets the close go through.
  script_->Then(ClickButton(QMessageBox::No));
  script_->Then(ClickButton(QMessageBox::Ok));
  script_->Then(ClickButton(QMessageBox::Yes));
  EXPECT_TRUE(frame().close());
}

TEST_F(ShellTest, SoundFrameShowsTheSoundPictureAndPlaysTheScratchFile) {
  Start();
  OpenPackage();
  FocusView();
  // Block 2 holds one sound frame, which shows a 480 by 270 picture and a notice in the size pane.
  Key(frame().view(), Qt::Key_X);
  EXPECT_EQ(Title(), PositionTitle(2, 1, 1));
  EXPECT_EQ(SizePane(), "这是一个声音文件！");
  EXPECT_EQ(frame().view()->canvas()->size(), QSize(480, 270));
  SoundPlayer* player = frame().view()->player();
  // The player checks run only where a real Ogg decoder is present, which HaveRealOgg reports.
  if (HaveRealOgg()) {
    // The sound is decoded to temp.wav in the tool's Plugins folder, and the player loads that
    // file.
    const auto wav = toolFolder_ / "Plugins" / "temp.wav";
    EXPECT_TRUE(std::filesystem::exists(wav));
    EXPECT_TRUE(player->loaded());
    EXPECT_TRUE(player->isVisible());
    EXPECT_EQ(player->source().toStdString(), wav.string());
    player->stopButton()->click();
    player->playButton()->click();
    // The last frame again plays the sound again.
    Key(frame().view(), Qt::Key_V);
    EXPECT_TRUE(player->loaded());
  }
  // A picture frame leaves the player alone; stopping lets go of the file.
  Key(frame().view(), Qt::Key_Z);
  // Moving to a picture frame does not unload the player, so it stays loaded only if the sound was
  // loaded.
  EXPECT_EQ(player->loaded(), HaveRealOgg());
  // StopSound lets go of the file and hides the player.
  frame().view()->StopSound();
  EXPECT_FALSE(player->loaded());
  EXPECT_FALSE(player->isVisible());
  EXPECT_TRUE(script_->boxes.empty());
}

TEST_F(ShellTest, TreeOpensFilesRefusesWhileBusyAndIgnoresFolders) {
  std::filesystem::create_directories(gameFolder_ / "sub");
  // A copy of the data file in a subfolder opens as a single loose file.
  WriteFile(gameFolder_ / "sub" / "loose.bin", ReadFile(gameFolder_ / "DATA1.VLK"));
  Start();
  OpenPackage();
  GameFolderTree* tree = frame().folderTree();
  ASSERT_EQ(open().selectedName, "DATA0.VLK");

  // Selecting the root or a folder item opens nothing and keeps the current file and title.
  tree->setCurrentItem(tree->rootItem());
  tree->setCurrentItem(tree->FindItem("sub"));
  EXPECT_EQ(open().selectedName, "DATA0.VLK");
  EXPECT_EQ(Title(), PositionTitle(1, 1, 2));

  // While busy is set, picking another file shows a warning and keeps the current selection.
  open().busy = true;
  tree->setCurrentItem(tree->FindItem("sub/loose.bin"));
  EXPECT_EQ(script_->boxes, std::vector<std::string>{"Quorvel|正在处理数据包中……请勿切换所选文件！"});
  EXPECT_EQ(open().selectedName, "DATA0.VLK");
  EXPECT_EQ(Title(), PositionTitle(1, 1, 2));
  open().busy = false;

  // DATA0.VLK is selected again first, so the next pick is a real change of the current item.
  tree->setCurrentItem(tree->FindItem("DATA0.VLK"));
  tree->setCurrentItem(tree->FindItem("sub/loose.bin"));
  EXPECT_EQ(open().selectedName, "loose.bin");
  EXPECT_EQ(open().selectedPath, gameFolder_ / "sub" / "loose.bin");
  // A loose file opens in single-file mode as a package of one block.
  EXPECT_TRUE(open().singleFileMode);
  // Only the block part of the title is compared.
  EXPECT_EQ(Title().substr(0, Title().find("  帧")), "Quorvel:    数据包 1/1");

#ifndef _WIN32
  // A name that is not UTF-8 still opens its own file (Windows' names are UTF-16:
  // there is no such name).
  const std::string odd = "odd\xff.bin";
  // A byte that is not UTF-8 goes into the file name; Open lists the folder again so the new file
  // shows up.
  WriteFile(gameFolder_ / odd, ReadFile(gameFolder_ / "sub" / "loose.bin"));
  frame().OnCommand(Command::Open);
  QTreeWidgetItem* item = tree->FindItem(odd);
  ASSERT_NE(item, nullptr);
  tree->setCurrentItem(item);
  EXPECT_EQ(open().selectedName, odd);
  // The selected path keeps the file's bytes as they are, so the same file is reached.
  EXPECT_EQ(open().selectedPath, gameFolder_ / odd);
#endif
}

TEST_F(ShellTest, TreeListsWhatTheToolOpensAtAnyDepth) {
  const auto g = temp_ / "listing";
  auto touch = [](const std::filesystem::path& p) {
    std::filesystem::create_directories(p.parent_path());
    WriteFile(p, std::string("x"));
  };
  // Only names the tool opens stay in the listing. DATA1.VLK, the extensionless "bin", text files
  // and the lowercase data0.vlk drop out, and so does any folder left with nothing.
  touch(g / "DATA0.VLK");
  touch(g / "DATA1.VLK");
  touch(g / "a.BIN");
  touch(g / "b.G1l");
  touch(g / "bin");
  touch(g / "notes.txt");
  touch(g / "lower" / "data0.vlk");
  touch(g / "texts" / "readme.txt");
  touch(g / "x" / "y" / "z" / "deep.g1l");
  std::filesystem::path deep = g;
  // Builds a chain of ten nested folders, L1 to L10, under the listing folder.
  for (int level = 1; level <= 10; ++level) deep /= "L" + std::to_string(level);
  WriteFile(g / "loose.bin", ReadFile(gameFolder_ / "DATA1.VLK"));
  std::filesystem::create_directories(deep);
  std::filesystem::copy_file(g / "loose.bin", deep / "far.bin");
  // The symlink points back at the listing folder; the expected listing shows x with only y, so
  // the link is not followed.
  std::filesystem::create_directory_symlink(g, g / "x" / "loop");

  WriteSettings(g.string());
  Start();
  frame().OnCommand(Command::Open);
  // Writes each item as its name, followed by its children in brackets, and checks that every item
  // with children is expanded.
  std::function<std::string(QTreeWidgetItem*)> dump = [&](QTreeWidgetItem* item) {
    std::string s = item->text(0).toStdString();
    if (item->childCount() == 0) return s;
    EXPECT_TRUE(item->isExpanded()) << s;
    s += "(";
    for (int i = 0; i < item->childCount(); ++i) s += (i ? " " : "") + dump(item->child(i));
    return s + ")";
  };
  // a.BIN and b.G1l show that the bin and g1l extensions match in any case. The order mixes files
  // and folders and ignores case.
  EXPECT_EQ(dump(frame().folderTree()->rootItem()),
            "文件目录(a.BIN b.G1l DATA0.VLK L1(L2(L3(L4(L5(L6(L7(L8(L9(L10(far.bin)))))))))) loose.bin "
            "x(y(z(deep.g1l))))");

  // Deeper than eight folders opens like any other file.
  QTreeWidgetItem* far = frame().folderTree()->FindItem("L1/L2/L3/L4/L5/L6/L7/L8/L9/L10/far.bin");
  ASSERT_NE(far, nullptr);
  frame().folderTree()->setCurrentItem(far);
  EXPECT_EQ(open().selectedPath, deep / "far.bin");
  // The copied data file opens as a single block with no frames.
  EXPECT_EQ(Title(), "Quorvel:    数据包 1/1  帧 0/0");
}

TEST_F(ShellTest, WindowLayoutPersistsInQtSettingsNotInTheSettingsFile) {
  // Clears the stored layout first, so a geometry left by another run cannot pass the check.
  QSettings("Quorvel", "Quorvel").clear();
  app_ = std::make_unique<QuorvelApp>(toolFolder_);
  app_->InitInstance(/*persistLayout=*/true);
  frame().resize(900, 650);
  // Closing stores the geometry in QSettings and writes no settings file to the tool folder.
  frame().close();
  EXPECT_TRUE(QSettings("Quorvel", "Quorvel").contains("MainFrame/Geometry"));
  EXPECT_FALSE(std::filesystem::exists(toolFolder_ / "Quorvel.ini"));
  app_ = std::make_unique<QuorvelApp>(toolFolder_);
  app_->InitInstance(/*persistLayout=*/true);
  // A fresh app with persistLayout restores the saved size.
  EXPECT_EQ(frame().size(), QSize(900, 650));
  QSettings("Quorvel", "Quorvel").clear();
}

TEST_F(ShellTest, ClosedDocksComeBackFromTheViewMenuAndStayAsLeft) {
  QSettings("Quorvel", "Quorvel").clear();
  app_ = std::make_unique<QuorvelApp>(toolFolder_);
  app_->InitInstance(/*persistLayout=*/true);
  // The docks are fetched again after each restart, because the old pointers belong to the
  // destroyed window.
  auto docks = [this] {
    return std::pair{static_cast<QDockWidget*>(frame().view()->structurePanel()),
                     static_cast<QDockWidget*>(frame().blockList())};
  };
  // The 视图 menu's toggle of each dock, found by the dock's title as the user reads it.
  auto toggle = [this](const char* title) -> QAction* {
    // Searches the 视图 menu for an action whose text equals the dock's title.
    for (QAction* action : frame().view()->viewMenu()->actions())
      if (action->text() == QString::fromUtf8(title)) return action;
    return nullptr;
  };
  auto [structure, list] = docks();
  ASSERT_NE(toggle("结构"), nullptr);
  ASSERT_NE(toggle("数据块列表"), nullptr);
  EXPECT_TRUE(structure->isVisibleTo(&frame()));
  EXPECT_TRUE(list->isVisibleTo(&frame()));
  EXPECT_TRUE(toggle("数据块列表")->isChecked());

  // Closed by its title bar's button, the list comes back from the menu.
  list->close();
  EXPECT_FALSE(list->isVisibleTo(&frame()));
  EXPECT_FALSE(toggle("数据块列表")->isChecked());
  toggle("数据块列表")->trigger();
  EXPECT_TRUE(list->isVisibleTo(&frame()));

  // A dock left closed stays closed in the next run, and can still be shown.
  structure->close();
  // The structure dock is closed before the window closes, so the saved layout keeps it closed.
  frame().close();
  app_ = std::make_unique<QuorvelApp>(toolFolder_);
  app_->InitInstance(/*persistLayout=*/true);
  std::tie(structure, list) = docks();
  EXPECT_FALSE(structure->isVisibleTo(&frame()));
  EXPECT_TRUE(list->isVisibleTo(&frame()));
  // After the restart, the toggle shows the closed dock as unchecked, and triggering it shows the
  // dock.
  EXPECT_FALSE(toggle("结构")->isChecked());
  toggle("结构")->trigger();
  EXPECT_TRUE(structure->isVisibleTo(&frame()));
  QSettings("Quorvel", "Quorvel").clear();
}

TEST_F(ShellTest, ScreenshotShowsTheFirstTextureOfTheStoredGameFolder) {
  Start();
  QString error;
  // With no stored game folder, TakeScreenshot fails and fills in the error text.
  EXPECT_FALSE(app_->TakeScreenshot(QString::fromStdString((temp_ / "none.png").string()), &error));
  EXPECT_FALSE(error.isEmpty());

  WriteSettings(gameFolder_.string());
  const auto png = temp_ / "shot.png";
  // With a stored folder, the screenshot opens the first texture and writes a picture the size of
  // the window.
  ASSERT_TRUE(app_->TakeScreenshot(QString::fromStdString(png.string()), &error)) << error.toStdString();
  QImage shot(QString::fromStdString(png.string()));
  EXPECT_EQ(shot.size(), frame().size());
  EXPECT_EQ(Title(), PositionTitle(1, 1, 2));
  // The host is not left in unattended mode after the screenshot.
  EXPECT_FALSE(app_->host().unattended());
}

TEST_F(ShellTest, AboutBoxShowsTheProgramAndItsLine) {
  Start();
  std::string caption;
  std::vector<std::string> labels;
  // Records the About dialog's caption and every label text, then accepts the dialog.
  script_->Then([&](QWidget* w) {
    caption = w->windowTitle().toStdString();
    for (QLabel* label : w->findChildren<QLabel*>()) labels.push_back(label->text().toStdString());
    qobject_cast<QDialog*>(w)->accept();
  });
  frame().OnCommand(Command::About);
  EXPECT_EQ(caption, "关于 Quorvel");
  EXPECT_NE(std::find(labels.begin(), labels.end(), "《Velk》图片修改工具"), labels.end());
}

}  // namespace
}  // namespace qv::shelltest
