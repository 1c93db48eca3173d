/*
 * A read-only text dialog, built once and refilled by each ShowInfo call, which leaves showing the
 * window to the caller.
 */
#include "CMeshInfoBox.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

CMeshInfoBox::CMeshInfoBox(QWidget* parent) : QDialog(parent) {
  m_text = new QPlainTextEdit;
  m_text->setReadOnly(true);
  m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  // Close has the reject role, so clicking it emits rejected, not accepted; reject() hides the
  // dialog.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_text);
  layout->addWidget(buttons);
  resize(560, 520);
}

void CMeshInfoBox::ShowInfo(const QString& title, const QString& text) {
  setWindowTitle(QStringLiteral("Mesh Info - %1").arg(title));
  // Replaces the whole text, so nothing of the previous document remains.
  m_text->setPlainText(text);
}

QString CMeshInfoBox::Text() const { return m_text->toPlainText(); }
