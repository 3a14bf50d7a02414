#include "shell/main_window.h"
#include "shell/tool_paths.h"

#include <QAction>
#include <QAbstractItemView>
#include <QActionGroup>
#include <QKeyEvent>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <optional>

#include "shell/about_dialog.h"
#include "platform/ini.h"
#include "shell/game_folder.h"
#include "shell/shortcuts_dialog.h"
#include "shell/batch_commands.h"
#include "shell/block_list_dock.h"
#include "shell/artwork.h"
#include "shell/game_folder_tree.h"
#include "shell/patch_menu.h"
#include "shell/qt_host.h"
#include "shell/package_view.h"
#include "shell/recent_folders.h"
#include "shell/translator.h"
#include "shell/view_drop_target.h"

namespace qv {
namespace {


bool IsBatchCommand(Command command) {
  return command == Command::BatchImport || command == Command::BatchExport ||
         command == Command::BatchG1lToOgg || command == Command::BatchOggToG1l;
}

constexpr int kTreeWidth = 200;
constexpr int kDefaultWidth = 1240;
constexpr int kDefaultHeight = 780;
constexpr int kSizePaneWidth = 128;
constexpr char kSettingsKey[] = "Quorvel";
constexpr char kKeysSection[] = "Keys";
constexpr char kSchemeKey[] = "Scheme";

QList<QKeySequence> KeyList(std::string_view keys) {
  return QKeySequence::listFromString(QString::fromUtf8(keys.data(), qsizetype(keys.size())),
                                      QKeySequence::PortableText);
}

}  // namespace

MainWindow::MainWindow(Browser& browser, QtHost& host, QWidget* parent)
    : QMainWindow(parent), session_(browser.session()), browser_(browser), host_(host) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowIcon(ProgramIcon());
  setWindowTitle(QString::fromUtf8(kDefaultTitle));
  CreateActions();
  CreateMenus();
  CreateToolBar();
  CreateStatusBar();
  CreateClientArea();
  view_->InstallMenus(menuBar());
  blockList_ = new BlockListDock(browser_, *this, this);
  addDockWidget(Qt::BottomDockWidgetArea, blockList_);
  resizeDocks({blockList_}, {240}, Qt::Vertical);
  // A closed dock comes back through 视图; whether it shows is kept with the window state.
  if (QMenu* viewMenu = view_->viewMenu()) viewMenu->addAction(blockList_->toggleViewAction());
  new ViewDropTarget(browser_, *this, *view_);
  if (QMenu* viewMenu = view_->viewMenu()) {
    // English: "Keys", "Standard (Ctrl+Z undoes, Ctrl+C copies)", "Classic (Ctrl+Z..Ctrl+V move)"
    QMenu* keys = viewMenu->addMenu(QTr("按键"));
    keys->setObjectName(QStringLiteral("keySchemeMenu"));
    schemeGroup_ = new QActionGroup(this);
    const std::pair<const char*, KeyScheme> schemes[] = {
        {"标准（Ctrl+Z 撤消，Ctrl+C 复制）", KeyScheme::Standard},
        {"经典（Ctrl+Z…Ctrl+V 浏览）", KeyScheme::Classic}};
    for (const auto& [text, scheme] : schemes) {
      QAction* a = keys->addAction(QTr(text));
      a->setObjectName(QStringLiteral("keyScheme") + QLatin1String(KeySchemeName(scheme)));
      a->setCheckable(true);
      a->setData(int(scheme));
      schemeGroup_->addAction(a);
      connect(a, &QAction::triggered, this, [this, s = scheme] { SetKeyScheme(s); });
    }
  }
  ApplyKeyScheme(StoredKeyScheme(folderTree_->SettingsFilePath()));
  // Once the settings file names a game folder it also says which scheme its user
  // has, so a later start does not take it for a file from before the schemes.
  connect(folderTree_, &GameFolderTree::folderOpened, this, [this] {
    const std::filesystem::path ini = folderTree_->SettingsFilePath();
    if (GetPrivateProfileString(kKeysSection, kSchemeKey, "", ini).empty()) KeepKeyScheme();
  });
  qApp->installEventFilter(this);
  connect(folderTree_, &GameFolderTree::folderOpened, recentFolders_, &RecentFolders::Add);
  browser_.display().changeFolderEnabled = false;
  // Room for the tree, the picture and the structure panel side by side, within
  // the screen on a small one.
  QSize size(kDefaultWidth, kDefaultHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableSize() * 9 / 10);
  resize(size);
  batchCommands_ = new BatchCommands(browser_, *this);
  batchHandler_ = [this](Command command) { batchCommands_->Run(command); };

  connect(qApp, &QApplication::focusChanged, this, [this] {
    UpdateCommandUI();
    // The selected file's blue frame follows the tree's focus.
    if (folderTree_) folderTree_->viewport()->update();
  });
  // The batch worker changes the enabling flags from its own thread; the timer
  // brings the menus and the toolbar up to date as an idle update would.
  auto* idle = new QTimer(this);
  idle->setInterval(250);
  connect(idle, &QTimer::timeout, this, &MainWindow::UpdateCommandUI);
  idle->start();
  UpdateCommandUI();
}

MainWindow::~MainWindow() {
  // Closing the window moves the focus; the panes are going and must not be asked.
  disconnect(qApp, nullptr, this, nullptr);
  qApp->removeEventFilter(this);
}

KeyScheme MainWindow::StoredKeyScheme(const std::filesystem::path& ini) {
  std::error_code ec;
  if (!std::filesystem::exists(ini, ec)) return KeyScheme::Standard;
  if (const auto kept = KeySchemeNamed(GetPrivateProfileString(kKeysSection, kSchemeKey, "", ini))) return *kept;
  // A file from before the schemes: its user knows the classic keys.
  return GetPrivateProfileString(kGamePathSection, kGamePathKey, "", ini).empty() ? KeyScheme::Standard
                                                                                    : KeyScheme::Classic;
}

void MainWindow::SetKeyScheme(KeyScheme scheme) {
  ApplyKeyScheme(scheme);
  KeepKeyScheme();
}

void MainWindow::KeepKeyScheme() const {
  WritePrivateProfileString(kKeysSection, kSchemeKey, std::string(KeySchemeName(keyScheme_)),
                            folderTree_->SettingsFilePath());
}

void MainWindow::ApplyKeyScheme(KeyScheme scheme) {
  keyScheme_ = scheme;
  for (auto& [id, action] : actions_) action->setShortcuts(KeyList(CommandKeys(id, scheme)));
  view_->ApplyKeyScheme(scheme);
  if (schemeGroup_)
    for (QAction* a : schemeGroup_->actions()) a->setChecked(a->data().toInt() == int(scheme));
}

void MainWindow::ShowShortcuts() {
  ShortcutsDialog dialog(ShortcutsDialog::RowsOf(menuBar()), this);
  dialog.exec();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // In the standard scheme the arrows, Page Up/Down and Home/End are commands; a
  // focused list or tree (the block list, the game folder tree) keeps them.
  if (event->type() == QEvent::ShortcutOverride && keyScheme_ == KeyScheme::Standard) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool plainMove = key->modifiers() == Qt::NoModifier &&
                           (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_Left ||
                            key->key() == Qt::Key_Right || key->key() == Qt::Key_PageUp ||
                            key->key() == Qt::Key_PageDown || key->key() == Qt::Key_Home || key->key() == Qt::Key_End);
    if (plainMove && qobject_cast<QAbstractItemView*>(watched)) {
      event->accept();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

QAction* MainWindow::action(Command command) const {
  const auto it = actions_.find(command);
  return it == actions_.end() ? nullptr : it->second;
}

void MainWindow::CreateActions() {
  for (const CommandInfo& info : CommandTable()) {
    if (info.id == Command::ForcedImport) continue;  // the view's context menu only
    const QString menuText = QTr(info.menuText);
    auto* action = new QAction(menuText.section(QLatin1Char('\t'), 0, 0), this);
    action->setObjectName(QStringLiteral("command") + QLatin1String(info.name));
    if (!info.key.empty()) action->setShortcut(QKeySequence(Utf8(info.key)));
    // A prompt's first line is the status-bar text, its second the tooltip.
    const QString prompt = QTr(info.prompt);
    action->setStatusTip(prompt.section(QLatin1Char('\n'), 0, 0));
    const QString tip = prompt.section(QLatin1Char('\n'), 1);
    if (!tip.isEmpty()) action->setToolTip(tip);
    action->setIcon(CommandIcon(info.id));
    if (info.id == Command::Exit) action->setMenuRole(QAction::QuitRole);
    if (info.id == Command::About) action->setMenuRole(QAction::AboutRole);
    const Command id = info.id;
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    actions_[info.id] = action;
  }
}

void MainWindow::CreateMenus() {
  // std::nullopt stands for a separator.
  auto add = [this](QMenu* menu, std::initializer_list<std::optional<Command>> items) {
    for (const auto& item : items) {
      if (!item)
        menu->addSeparator();
      else
        menu->addAction(action(*item));
    }
    connect(menu, &QMenu::aboutToShow, this, &MainWindow::UpdateCommandUI);
  };
  constexpr std::nullopt_t kSeparator = std::nullopt;
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu(QTr("文件(&F)"));
  add(file, {Command::Open, kSeparator, Command::ChangeFolder, kSeparator, Command::Exit});
  (new PatchMenu(browser_, host_, this))->AddTo(file, action(Command::Exit));
  // The folders opened last, above Exit.
  recentFolders_ = new RecentFolders(
      [this](const QString& folder) { folderTree_->OpenFolder(ToolPathBytes(folder)); }, this);
  file->insertMenu(action(Command::Exit), recentFolders_->menu());
  file->insertSeparator(action(Command::Exit));
  add(bar->addMenu(QTr("浏览(&V)")),
      {Command::Import, Command::Export, Command::Save, Command::Restore, kSeparator, Command::PreviousBlock,
       Command::NextBlock, Command::FirstBlock, Command::LastBlock, Command::GoToBlock, Command::PreviousFrame,
       Command::NextFrame, Command::GoToFrame});
  add(bar->addMenu(QTr("批量(&B)")),
      {Command::BatchImport, Command::BatchExport, Command::BatchG1lToOgg, Command::BatchOggToG1l});
  QMenu* help = bar->addMenu(QTr("帮助(&H)"));
  QAction* keys = help->addAction(QTr("快捷键"));  // English: "Keyboard shortcuts"
  keys->setObjectName(QStringLiteral("showShortcuts"));
  connect(keys, &QAction::triggered, this, &MainWindow::ShowShortcuts);
  add(help, {Command::About});
}

void MainWindow::CreateToolBar() {
  toolBar_ = addToolBar(QTr("标准"));
  toolBar_->setObjectName(QStringLiteral("standardToolBar"));
  toolBar_->setIconSize(QSize(16, 16));
  toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  constexpr std::nullopt_t kSeparator = std::nullopt;
  const std::initializer_list<std::optional<Command>> items = {
      Command::Open,       kSeparator,          Command::PreviousBlock, Command::NextBlock, Command::FirstBlock,
      Command::LastBlock,  kSeparator,          Command::PreviousFrame, Command::NextFrame, kSeparator,
      Command::Import,     Command::Export,     kSeparator,             Command::Save,      Command::Restore};
  for (const auto& item : items) {
    if (!item)
      toolBar_->addSeparator();
    else
      toolBar_->addAction(action(*item));
  }
}

void MainWindow::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  idlePane_ = new QLabel(QTr("就绪"), bar);
  idlePane_->setObjectName(QStringLiteral("idlePane"));
  bar->addWidget(idlePane_, 1);

  sizePane_ = new QLabel(bar);
  sizePane_->setObjectName(QStringLiteral("sizePane"));
  sizePane_->setToolTip(QTr("图片大小"));
  sizePane_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // Fixed both ways: a new text (once per block in a batch job) then does not lay
  // the status bar and the window out again.
  sizePane_->setFixedSize(kSizePaneWidth, sizePane_->sizeHint().height());
  QPalette blue = sizePane_->palette();
  blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
  sizePane_->setPalette(blue);
  bar->addPermanentWidget(sizePane_);

  emptyPane_ = new QLabel(bar);
  emptyPane_->setObjectName(QStringLiteral("emptyPane"));
  emptyPane_->setFixedWidth(24);
  emptyPane_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  bar->addPermanentWidget(emptyPane_);
}

void MainWindow::CreateClientArea() {
  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setObjectName(QStringLiteral("splitter"));
  splitter_->setChildrenCollapsible(false);
  view_ = new PackageView(browser_, *this);
  folderTree_ = new GameFolderTree(browser_, *this);
  splitter_->addWidget(folderTree_);
  splitter_->addWidget(view_);
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({kTreeWidth, kDefaultWidth - kTreeWidth});
  setCentralWidget(splitter_);
}

bool MainWindow::TreeHasFocus() const {
  const QWidget* focus = QApplication::focusWidget();
  return focus && folderTree_ && (focus == folderTree_ || folderTree_->isAncestorOf(focus));
}

bool MainWindow::IsCommandEnabled(Command command) const {
  if (IsBatchCommand(command) && !batchHandler_) return false;
  return browser_.IsEnabled(command, TreeHasFocus());
}

void MainWindow::UpdateCommandUI() {
  for (auto& [id, action] : actions_) action->setEnabled(IsCommandEnabled(id));
  // In the current language, as the host showed it: a text of record such as the
  // sound frame's is kept untranslated in the display state.
  const QString status = QTr(browser_.display().statusText);
  if (sizePane_->text() != status) SetSizePaneText(status);
  view_->RefreshPanels();
}

void MainWindow::OnCommand(Command command) {
  if (command == Command::Exit) {
    close();
    return;
  }
  if (command == Command::About) {
    AboutDialog about(this);
    about.exec();
    return;
  }
  // Keys reach disabled commands too; their rule is checked at the moment they run.
  if (!IsCommandEnabled(command)) return;
  view_->OnCommand(command);
}

void MainWindow::EnableChangeFolder() {
  browser_.display().changeFolderEnabled = true;
  UpdateCommandUI();
}

void MainWindow::SetSizePaneText(const QString& text) {
  sizePane_->setText(text);
  // Wide enough for its text ("图片大小:  2048 X 1024" included); it only grows, so
  // a batch job's new text once per block does not lay the bar out again.
  const int width = std::max(kSizePaneWidth, sizePane_->fontMetrics().horizontalAdvance(text) + 12);
  if (width > sizePane_->width()) sizePane_->setFixedWidth(width);
}

void MainWindow::SetBatchHandler(BatchHandler handler) {
  batchHandler_ = std::move(handler);
  UpdateCommandUI();
}

void MainWindow::RunBatchCommand(Command command) {
  if (batchHandler_) batchHandler_(command);
}

void MainWindow::RestoreLayout() {
  QSettings settings(QString::fromUtf8(kSettingsKey), QString::fromUtf8(kSettingsKey));
  const QByteArray geometry = settings.value(QStringLiteral("MainFrame/Geometry")).toByteArray();
  if (!geometry.isEmpty()) restoreGeometry(geometry);
  const QByteArray state = settings.value(QStringLiteral("MainFrame/State")).toByteArray();
  if (!state.isEmpty()) restoreState(state);
  view_->RestoreViewSettings();
}

void MainWindow::SaveLayout() const {
  QSettings settings(QString::fromUtf8(kSettingsKey), QString::fromUtf8(kSettingsKey));
  settings.setValue(QStringLiteral("MainFrame/Geometry"), saveGeometry());
  settings.setValue(QStringLiteral("MainFrame/State"), saveState());
  view_->SaveViewSettings();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A batch worker waits on this window's thread until its job ends.
  if (batchCommands_ && batchCommands_->Active()) {
    // The close box asks a running job to stop; the window stays.
    if (batchCommands_->Running() && batchCommands_->progressDialog()) batchCommands_->progressDialog()->close();
    event->ignore();
    return;
  }
  if (!session_.open.busy && !view_->ConfirmClose()) {
    event->ignore();
    return;
  }
  // Closing leaves the loaded block: an edit not yet in its temporary pack goes
  // there, as a block command would put it, so a later run can still save it.
  if (!session_.open.busy && !browser_.SaveCurrentTempPack() &&
      !host_.AskYesNo(kCloseUnsavedQuestion, kProgramTitle)) {
    event->ignore();
    return;
  }
  if (persistLayout_) SaveLayout();
  QMainWindow::closeEvent(event);
}

}  // namespace qv
