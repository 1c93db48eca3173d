#include "CKeysBox.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Resources.h"

CKeysBox::CKeysBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Keys and Mouse"));
  const std::vector<KeyHelp>& rows = KeysAndMouse();
  m_table = new QTableWidget(int(rows.size()), 2);
  m_table->setHorizontalHeaderLabels({QStringLiteral("Keys and mouse"), QStringLiteral("Action")});
  m_table->verticalHeader()->hide();
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionMode(QAbstractItemView::NoSelection);
  for (int i = 0; i < int(rows.size()); ++i) {
    m_table->setItem(i, 0, new QTableWidgetItem(QString::fromUtf8(rows[std::size_t(i)].keys)));
    m_table->setItem(i, 1, new QTableWidgetItem(QString::fromUtf8(rows[std::size_t(i)].action)));
  }
  m_table->resizeColumnsToContents();
  m_table->horizontalHeader()->setStretchLastSection(true);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_table);
  layout->addWidget(buttons);
  resize(560, 620);
}
