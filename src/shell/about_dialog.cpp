/*
 * Builds the About box as a three-column grid: the program picture runs down the left across three
 * rows, the bold title and the tagline stack in the middle, and a default button at the top right
 * accepts the dialog.
 */
#include "shell/about_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "presenter/host.h"
#include "shell/artwork.h"
#include "shell/translator.h"

namespace qv {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QTr("关于 Quorvel"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* picture = new QLabel(this);
  picture->setPixmap(AboutPicture());
  picture->setAlignment(Qt::AlignTop);
  auto* line = new QLabel(QTr("《Velk》图片修改工具"), this);
  auto* version = new QLabel(QString::fromUtf8(kDefaultTitle), this);
  QFont bold = version->font();
  bold.setBold(true);
  version->setFont(bold);
  auto* ok = new QPushButton(QTr("确定"), this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QGridLayout(this);
  layout->setHorizontalSpacing(18);
  layout->addWidget(picture, 0, 0, 3, 1);
  layout->addWidget(version, 0, 1);
  layout->addWidget(line, 1, 1);
  // The empty third row takes all spare height, so the title and tagline stay at the top beside
  // the taller picture.
  layout->setRowStretch(2, 1);
  layout->addWidget(ok, 0, 2, Qt::AlignTop);
  setFixedSize(sizeHint());
}

}  // namespace qv
