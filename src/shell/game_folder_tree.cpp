/*
 * Shows the game folder as a tree of the files the tool can open, and turns a selected file into
 * an opened one. The folder comes from the settings file, the folder picker or a dropped folder;
 * each route ends in AcceptGameFolder, which stores it, rebuilds the tree from ScanFolder and
 * resets the open state and the title. Items carry their raw name bytes, so ItemRelativePath can
 * join them back into a path under the game folder. Selections are refused while
 * session_.open.busy is set, and a selected file is handed to the package view through
 * session_.open.
 */
#include "shell/game_folder_tree.h"
#include "platform/utf8_path.h"
#include "shell/tool_paths.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <functional>

#include "platform/ini.h"
#include "shell/main_window.h"
#include "shell/qt_host.h"
#include "shell/package_view.h"
#include "shell/translator.h"

namespace qv {
namespace {

const QColor kSelectedBackground(160, 160, 240);
const QColor kUnfocusedFrame(0, 0, 255);

// Items keep the name's own bytes beside the text they show: a name that is not
// valid UTF-8 still leads back to its file.
constexpr int kNameBytesRole = Qt::UserRole;

// Builds one item per node, depth first, in the listing's order.
void AddNodes(QTreeWidgetItem* parent, const GameFileNode& node) {
  for (const GameFileNode& child : node.children) {
    auto* item = new QTreeWidgetItem(parent, QStringList(QString::fromStdString(child.name)));
    item->setData(0, kNameBytesRole, QByteArray::fromStdString(child.name));
    AddNodes(item, child);
  }
}

std::string NameBytes(const QTreeWidgetItem* item) {
  const QVariant bytes = item->data(0, kNameBytesRole);
  // Items without the role, such as the root, fall back to the bytes of their shown text.
  return bytes.isValid() ? bytes.toByteArray().toStdString() : ToolPathBytes(item->text(0));
}

}  // namespace

void TreeItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  const bool selected = option.state & QStyle::State_Selected;
  const bool enabled = option.state & QStyle::State_Enabled;
  // Unselected or disabled rows use the default painting, minus the focus frame.
  if (!selected || !enabled) {
    QStyleOptionViewItem plain(option);
    plain.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, plain, index);
    return;
  }
  const QString text = index.data(Qt::DisplayRole).toString();
  const QFontMetrics metrics(option.font);
  // The highlight covers only the text plus 6 px, clipped to the cell, e.g. 40 px of text in a 30
  // px cell fills 30 px; the text sits 3 px in.
  QRect textRect(option.rect.left(), option.rect.top(), metrics.horizontalAdvance(text) + 6, option.rect.height());
  textRect = textRect.intersected(option.rect);
  painter->save();
  painter->fillRect(textRect, kSelectedBackground);
  painter->setPen(Qt::black);
  painter->setFont(option.font);
  painter->drawText(textRect.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
  const auto* tree = qobject_cast<const QWidget*>(option.widget);
  // The blue frame marks the selection only while the tree lacks focus.
  if (tree && !tree->hasFocus()) {
    painter->setPen(QPen(kUnfocusedFrame, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(textRect.adjusted(0, 0, -1, -1));
  }
  painter->restore();
}

GameFolderTree::GameFolderTree(Browser& browser, MainWindow& frame, QWidget* parent)
    : QTreeWidget(parent), browser_(browser), session_(browser.session()), frame_(frame) {
  setObjectName(QStringLiteral("gameFolderTree"));
  setHeaderHidden(true);
  setColumnCount(1);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setRootIsDecorated(false);
  setItemDelegate(new TreeItemDelegate(this));
  // The delegate draws the selection behind the text only; the row and the branch
  // marks keep the plain background.
  QPalette plain = palette();
  // Highlight colours are made equal to the normal ones, so the default selection painting adds
  // nothing to what the delegate draws.
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    plain.setColor(group, QPalette::Highlight, plain.color(group, QPalette::Base));
    plain.setColor(group, QPalette::HighlightedText, plain.color(group, QPalette::Text));
  }
  setPalette(plain);
  header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  header()->setStretchLastSection(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  connect(this, &QTreeWidget::itemSelectionChanged, this, &GameFolderTree::OnSelectionChanged);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDropIndicatorShown(false);
}

std::filesystem::path GameFolderTree::SettingsFilePath() const { return session_.toolFolder() / kSettingsFileName; }

// Loops until the candidate names an existing folder. When not asking first, a valid candidate
// passes at once; each failure shows the error and then asks. A cancelled picker leaves the
// candidate unchanged, so the error repeats; only an unattended host gives up, returning false.
bool GameFolderTree::ChooseGameFolder(std::string& candidate, bool askFirst) {
  QtHost& host = frame_.host();
  bool ask = askFirst;
  for (;;) {
    if (ask) {
      if (host.unattended()) return false;
      if (auto picked = host.PickFolder(kFolderPickerTitle)) candidate = *picked;
    }
    if (IsExistingFolder(candidate)) return true;
    host.ShowMessage(kFolderErrorText, kFolderErrorCaption);
    ask = true;
  }
}

void GameFolderTree::AcceptGameFolder(const std::string& candidate) {
  // The folder in use loses its trailing separators, while each caller writes the settings file
  // with the path as given.
  session_.open.gameFolder = StripTrailingBackslashes(candidate);
  RebuildFileTree();
  // The rebuilt tree has no selection, so the open file and shown frame are cleared and the title
  // reset.
  session_.open.fileOpen = false;
  session_.open.frameShown = false;
  browser_.display().title = kDefaultTitle;
  browser_.host().SetTitle(kDefaultTitle);
  emit folderOpened(ToolPathText(PathToUtf8(session_.open.gameFolder)));
}

bool GameFolderTree::OpenFolder(const std::filesystem::path& folder) {
  // A drop while the busy flag is set is refused with the same text as a selection change.
  if (session_.open.busy) {
    browser_.host().Tell(kBusyRefusalText);
    return false;
  }
  const std::string candidate = folder.string();
  if (!IsExistingFolder(candidate)) {
    frame_.host().ShowMessage(kFolderErrorText, kFolderErrorCaption);
    return false;
  }
  browser_.display().pictureShown = false;
  browser_.display().showBackground = true;
  frame_.view()->ResetView();
  // The settings file is written before the folder is taken, so the next start reads this folder.
  WritePrivateProfileString(kGamePathSection, kGamePathKey, candidate, SettingsFilePath());
  frame_.EnableChangeFolder();
  AcceptGameFolder(candidate);
  return true;
}

namespace {

// The one local folder a drag carries, or empty.
std::filesystem::path DraggedFolder(const QMimeData* mime) {
  // Several URLs, a non-local URL or a path that is not a folder all give an empty path, which the
  // drag handlers treat as a refusal.
  if (!mime || !mime->hasUrls() || mime->urls().size() != 1) return {};
  const QUrl url = mime->urls().front();
  if (!url.isLocalFile()) return {};
  const std::filesystem::path path = PathFromUtf8(ToolPathBytes(url.toLocalFile()));
  std::error_code ec;
  return std::filesystem::is_directory(path, ec) ? path : std::filesystem::path();
}

}  // namespace

void GameFolderTree::dragEnterEvent(QDragEnterEvent* event) {
  if (DraggedFolder(event->mimeData()).empty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
}

void GameFolderTree::dragMoveEvent(QDragMoveEvent* event) {
  if (DraggedFolder(event->mimeData()).empty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
}

void GameFolderTree::dropEvent(QDropEvent* event) {
  const std::filesystem::path folder = DraggedFolder(event->mimeData());
  if (folder.empty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  OpenFolder(folder);
}

bool GameFolderTree::OnOpen() {
  browser_.display().pictureShown = false;
  browser_.display().showBackground = true;
  frame_.view()->ResetView();

  const auto ini = SettingsFilePath();
  std::string candidate;
  std::error_code ec;
  const bool haveSettings = std::filesystem::exists(ini, ec);
  if (haveSettings) {
    candidate = GetPrivateProfileString(kGamePathSection, kGamePathKey, "", ini);
    ApplyToolSettings(session_.settings, ini);
  }
  // Asks first unless the settings file exists and names a folder; a stored folder that no longer
  // exists still leads to the error and then the picker.
  if (!ChooseGameFolder(candidate, !(haveSettings && !candidate.empty()))) return false;
  // Kept exactly as chosen; only the folder in use loses its trailing separators.
  WritePrivateProfileString(kGamePathSection, kGamePathKey, candidate, ini);
  frame_.EnableChangeFolder();
  AcceptGameFolder(candidate);
  return true;
}

bool GameFolderTree::OnChangeFolder() {
  browser_.display().pictureShown = false;
  browser_.display().showBackground = true;
  frame_.view()->ResetView();

  std::string candidate;
  // Always asks, starting from an empty candidate; an unattended host returns false before the
  // settings are touched.
  if (!ChooseGameFolder(candidate, true)) return false;
  WritePrivateProfileString(kGamePathSection, kGamePathKey, candidate, SettingsFilePath());
  AcceptGameFolder(candidate);
  return true;
}

void GameFolderTree::RebuildFileTree() {
  // A rebuild is no selection by the user: nothing opens and no refusal shows.
  const QSignalBlocker blocker(this);
  // clear() frees every item, including the old root, so rootItem_ is replaced just below; the
  // root decoration turned off in the constructor is turned on once there is a tree.
  clear();
  setRootIsDecorated(true);
  setItemsExpandable(true);
  rootItem_ = new QTreeWidgetItem(this, QStringList(QTr(kTreeRootText)));
  GameFileNode listing;
  ScanFolder(session_.open.gameFolder, listing);
  AddNodes(rootItem_, listing);
  expandAll();
}

std::filesystem::path GameFolderTree::ItemRelativePath(const QTreeWidgetItem* item) const {
  std::vector<const QTreeWidgetItem*> chain;
  // Collects the item and its ancestors up to, but not including, the root, then joins them from
  // the top: root, then data, then a.bin gives data/a.bin.
  for (const QTreeWidgetItem* at = item; at && at != rootItem_; at = at->parent()) chain.push_back(at);
  std::filesystem::path relative;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    relative /= std::filesystem::path(NameBytes(*it));
  return relative;
}

QTreeWidgetItem* GameFolderTree::FindItem(const std::filesystem::path& relative) const {
  QTreeWidgetItem* found = nullptr;
  std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
    for (int i = 0; i < item->childCount() && !found; ++i) {
      QTreeWidgetItem* child = item->child(i);
      // Matching the whole relative path keeps equal names in different folders apart; each child
      // is checked before its descendants, and later siblings are skipped once a match is found.
      if (ItemRelativePath(child) == relative) found = child;
      walk(child);
    }
  };
  if (rootItem_) walk(rootItem_);
  return found;
}

void GameFolderTree::OnSelectionChanged() {
  if (session_.open.busy) {
    browser_.host().Tell(kBusyRefusalText);
    return;
  }
  const auto selection = selectedItems();
  // Selecting the root, or losing the selection, opens nothing.
  if (selection.isEmpty() || selection.front() == rootItem_) return;
  QTreeWidgetItem* item = selection.front();
  const std::filesystem::path full = session_.open.gameFolder / ItemRelativePath(item);
  std::error_code ec;
  // A folder selection opens nothing; a path whose type cannot be checked is treated as a file.
  if (std::filesystem::is_directory(full, ec)) return;
  session_.open.selectedName = NameBytes(item);
  session_.open.selectedPath = full;
  // Both selection fields are set before the view is asked to open the file.
  frame_.view()->OpenSelectedFile();
}

}  // namespace qv
