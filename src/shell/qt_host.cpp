#include "shell/qt_host.h"
#include "shell/tool_paths.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <cstdio>
#include <cstring>

#include "shell/batch_commands.h"
#include "shell/main_window.h"
#include "shell/package_view.h"
#include "shell/picture_picker_dialog.h"
#include "shell/translator.h"
#include "shell/ui_thread_call.h"

namespace qv {
namespace {

QString Text(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

std::string PathBytes(const QString& path) { return ToolPathBytes(path); }

}  // namespace

QWidget* QtHost::owner() const { return frame_; }

void QtHost::ShowMessage(const std::string& text, const std::string& caption) {
  if (Ui* sink = sink_.load()) return sink->ShowMessage(text, caption);
  // A batch worker's boxes are shown by the user-interface thread while it waits.
  if (!OnUiThread()) return CallOnUiThread([&] { ShowMessage(text, caption); });
  if (unattended_) {
    std::fprintf(stderr, "%s: %s\n", QTr(caption).toUtf8().constData(), QTr(text).toUtf8().constData());
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QTr(caption), QTr(text), QMessageBox::Ok, owner());
  box.button(QMessageBox::Ok)->setText(QTr("确定"));
  box.exec();
}

bool QtHost::AskYesNo(const std::string& text, const std::string& caption) {
  return Ask(text, caption, text != kGameRunningQuestion);
}

bool QtHost::AskBeforeDestroying(const std::string& text, const std::string& caption) {
  return Ask(text, caption, false);
}

bool QtHost::Ask(const std::string& text, const std::string& caption, bool defaultYes) {
  if (!OnUiThread()) {
    bool yes = false;
    CallOnUiThread([&] { yes = Ask(text, caption, defaultYes); });
    return yes;
  }
  if (unattended_) {
    std::fprintf(stderr, "%s: %s\n", QTr(caption).toUtf8().constData(), QTr(text).toUtf8().constData());
    return false;
  }
  QMessageBox box(QMessageBox::Question, QTr(caption), QTr(text), QMessageBox::Yes | QMessageBox::No, owner());
  box.button(QMessageBox::Yes)->setText(QTr("是(&Y)"));
  box.button(QMessageBox::No)->setText(QTr("否(&N)"));
  box.setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

std::optional<std::string> QtHost::PickFolder(const std::string& title) {
  if (!OnUiThread()) {
    std::optional<std::string> picked;
    CallOnUiThread([&] { picked = PickFolder(title); });
    return picked;
  }
  if (unattended_) return std::nullopt;
  // The folder used last, else the desktop.
  QString start = LastFolder();
  if (start.isEmpty()) start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (!QFileInfo(start).isDir()) start = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
  // No owner window: the picker stands on its own, as the game-folder commands want.
  QFileDialog dialog(nullptr, QTr(title), start);
  dialog.setObjectName(QStringLiteral("folderPicker"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  KeepChoice(dialog.selectedFiles().front(), QString());
  return PathBytes(dialog.selectedFiles().front());
}

void QtHost::SetTitle(const std::string& title) {
  if (frame_) frame_->setWindowTitle(Text(title));
}

void QtHost::ShowPicture(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height) {
  if (!frame_) return;
  const std::uint64_t bytes = std::uint64_t(width) * height * 4;
  QImage image;
  if (width > 0 && height > 0 && width <= INT32_MAX / 4 && height <= INT32_MAX && bgra.size() >= bytes) {
    // During a batch job the view keeps the last picture until the window is next
    // painted: its image is filled again when it has the size, since a fresh one
    // costs a page fault per 4 KiB as it is filled, once per block.
    image = frame_->view()->TakeKeptPicture();
    if (image.width() != int(width) || image.height() != int(height) || image.format() != QImage::Format_RGB32)
      image = QImage(int(width), int(height), QImage::Format_RGB32);
  }
  if (image.isNull()) {
    // Too large for a screen image: the picture part of the frame stays empty.
    frame_->view()->ShowNothing();
    return;
  }
  // Format_RGB32 is the same blue, green, red, alpha bytes; alpha is not blended,
  // as the picture is a plain copy of the texture's colours.
  const std::size_t row = std::size_t(width) * 4;
  std::uint8_t* rows = image.bits();
  const std::size_t stride = std::size_t(image.bytesPerLine());
  for (std::uint32_t y = 0; y < height; ++y) std::memcpy(rows + y * stride, bgra.data() + y * row, row);
  frame_->view()->ShowPicture(std::move(image));
}

void QtHost::ShowBackground() {
  if (frame_) frame_->view()->ShowBackground();
}

void QtHost::ShowNothing() {
  if (frame_) frame_->view()->ShowNothing();
}

void QtHost::SetStatusText(const std::string& text) {
  if (frame_) frame_->SetSizePaneText(QTr(text));
}

void QtHost::StopSound() {
  if (frame_) frame_->view()->StopSound();
}

void QtHost::PlaySound(const std::string& wavPath) {
  // A batch job loads block after block: starting and stopping the player that
  // fast can hang Qt's GStreamer backend, and nobody listens meanwhile.
  if (frame_ && frame_->batchCommands() && frame_->batchCommands()->Active()) return;
  if (frame_) frame_->view()->PlaySound(ToolPathText(wavPath));
}

QStringList QtHost::NameFilters(const std::string& filter) {
  QStringList parts = QTr(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString text = parts[i];
    QString pattern = parts[i + 1];
    if (text.isEmpty() && pattern.isEmpty()) break;
    if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
    pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
    // The text names its patterns in brackets already; Qt reads the patterns from there.
    const qsizetype open = text.lastIndexOf(QLatin1Char('('));
    if (open > 0 && text.endsWith(QLatin1Char(')'))) text.truncate(open);
    filters << text + QLatin1Char('(') + pattern + QLatin1Char(')');
  }
  return filters;
}

QString QtHost::LastFolder() const {
  QSettings settings(QStringLiteral("Quorvel"), QStringLiteral("Quorvel"));
  const QString folder = settings.value(QStringLiteral("Dialogs/LastFolder")).toString();
  return QFileInfo(folder).isDir() ? folder : QString();
}

void QtHost::KeepChoice(const QString& folder, const QString& saveFilter) {
  QSettings settings(QStringLiteral("Quorvel"), QStringLiteral("Quorvel"));
  settings.setValue(QStringLiteral("Dialogs/LastFolder"), folder);
  if (!saveFilter.isEmpty()) settings.setValue(QStringLiteral("Dialogs/LastSaveFilter"), saveFilter);
}

std::optional<std::string> QtHost::AskFile(const FileDialogRequest& request, bool save) {
  if (unattended_) return std::nullopt;
  QFileDialog dialog(owner(), save ? QTr("另存为") : QTr("打开"), LastFolder());
  dialog.setObjectName(save ? QStringLiteral("saveDialog") : QStringLiteral("openDialog"));
  dialog.setNameFilters(NameFilters(request.filter));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(Text(request.defaultExtension));
  QString name = Text(request.defaultName);
  // The extension of the file saved last through a dialog of these filters, as it
  // was typed: a picture saved as ".png" under the bitmap filter was saved as PNG.
  const QString suffixKey = QStringLiteral("Dialogs/LastSuffix/%1").arg(qHash(Text(request.filter)));
  if (request.suggestLastFormat && save) {
    // The format chosen last, when this dialog offers it, with its extension on the name.
    const QSettings settings(QStringLiteral("Quorvel"), QStringLiteral("Quorvel"));
    const QString last = settings.value(QStringLiteral("Dialogs/LastSaveFilter")).toString();
    if (dialog.nameFilters().contains(last)) dialog.selectNameFilter(last);
    const QString filter = dialog.selectedNameFilter();
    const qsizetype star = filter.indexOf(QStringLiteral("*."));
    QString ext = settings.value(suffixKey).toString();
    if (ext.isEmpty() && star >= 0) ext = filter.mid(star + 1).section(QLatin1Char(' '), 0, 0).remove(QLatin1Char(')'));
    if (!name.isEmpty() && !ext.isEmpty() && ext != QLatin1String(".*")) name += ext;
  }
  if (!name.isEmpty()) dialog.selectFile(name);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString chosen = dialog.selectedFiles().front();
  KeepChoice(QFileInfo(chosen).absolutePath(), save ? dialog.selectedNameFilter() : QString());
  if (request.suggestLastFormat && save) {
    const QString suffix = QFileInfo(chosen).suffix();
    QSettings(QStringLiteral("Quorvel"), QStringLiteral("Quorvel"))
        .setValue(suffixKey, suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
  }
  return PathBytes(chosen);
}

std::optional<std::string> QtHost::AskOpenFile(const FileDialogRequest& request) { return AskFile(request, false); }

std::optional<std::string> QtHost::AskSaveFile(const FileDialogRequest& request) { return AskFile(request, true); }

std::optional<std::string> QtHost::AskNumber() {
  if (unattended_) return std::nullopt;
  PicturePickerDialog dialog(owner());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.number().toStdString();
}

std::optional<std::string> QtHost::AskNumberIn(int first, int last, int current) {
  if (unattended_) return std::nullopt;
  PicturePickerDialog dialog(owner());
  dialog.SetRange(first, last, current);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.number().toStdString();
}

void QtHost::Repaint() {
  if (frame_) frame_->view()->canvas()->update();
}

}  // namespace qv
