/*
 * Builds the About dialog from four fixed UTF-8 texts: an icon at the left, the texts stacked
 * beside it, and an Ok button below that closes the box.
 */
#include "CAboutBox.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

const char* const CAboutBox::kCaption = "About tavoViewer";
const char* const CAboutBox::kVersionText = "tavoViewer Version 1.0";
const char* const CAboutBox::kNoteText =
    "Note: this tool is used for visualization of generated specific or general-purpose data set of 3D mesh models. ";
const char* const CAboutBox::kHelpText =
    "Formats: OBJ, M, OFF and NFF (with limitations), PLY; some formats take triangle meshes only.\n"
    "Mouse: Shift with mouse drag zooms, Ctrl with mouse drag pans, Alt with mouse drag rotates.";

CAboutBox::CAboutBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8(kCaption));
  setObjectName(QStringLiteral("CAboutBox"));
  // The font set on the dialog passes down to its labels and button, and the size at the end is
  // worked out from it.
  QFont f(QStringLiteral("Times New Roman"));
  f.setPointSize(12);
  setFont(f);

  auto* icon = new QLabel;
  icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
  auto* version = new QLabel(QString::fromUtf8(kVersionText));
  auto* note = new QLabel(QString::fromUtf8(kNoteText));
  note->setWordWrap(true);
  auto* help = new QLabel(QString::fromUtf8(kHelpText));
  help->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QGridLayout(this);
  layout->addWidget(icon, 0, 0, Qt::AlignTop);
  layout->addWidget(version, 0, 1);
  layout->addWidget(note, 1, 1);
  layout->addWidget(help, 2, 1);
  layout->addWidget(buttons, 3, 0, 1, 2);
  // 258 x 141 dialog units at this font.
  const QFontMetrics m(f);
  const int unitX = m.averageCharWidth(), unitY = m.height();
  // A dialog unit is a quarter of the character width and an eighth of its height. With characters
  // of 8 x 16 pixels this gives 516 x 282. Multiplying before dividing keeps the integer rounding
  // small.
  resize(258 * unitX / 4, 141 * unitY / 8);
}
