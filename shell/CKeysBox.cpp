/*
 * Collects the viewer's keys and gestures and shows them in a read-only table. KeysAndMouse joins
 * two sources: the rows parsed from the built-in Markdown text, then one row for each command that
 * has accelerators. The dialog asks for these rows once, when it is built.
 */
#include "CKeysBox.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Resources.h"

namespace {

// A menu text without its mnemonic marks and its accelerator column: "&Open...\tCtrl+O"
// gives "Open...".
QString PlainMenuText(const char* text) {
  QString s = QString::fromUtf8(text);
  // Without a tab indexOf gives -1, and the whole text is kept.
  s = s.left(s.indexOf(QLatin1Char('\t')) < 0 ? s.size() : s.indexOf(QLatin1Char('\t')));
  return s.remove(QLatin1Char('&'));
}

}  // namespace

extern const char* const kKeysAndMouseText;  // docs/keys-and-mouse.md, built in

std::vector<KeyHelp> KeyTableRows(const QString& markdown) {
  std::vector<KeyHelp> rows;
  bool inTable = false;
  for (const QString& raw : markdown.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (!line.startsWith(QLatin1Char('|'))) {
      // Lines before the separator, the header among them, are passed over; the first line without
      // a leading bar after it ends the table.
      if (inTable) break;  // the first table only
      continue;
    }
    if (line.startsWith(QLatin1String("|---")) || line.startsWith(QLatin1String("| ---"))) {
      inTable = true;  // the rows follow the header's separator line
      continue;
    }
    if (!inTable) continue;
    // The leading bar is dropped before splitting, and the closing bar leaves an empty last cell
    // that is removed: "| F1 | Help | |" gives "F1", "Help" and an empty third cell.
    QStringList cells = line.mid(1).split(QLatin1Char('|'));
    if (!cells.isEmpty() && cells.back().trimmed().isEmpty()) cells.removeLast();
    KeyHelp row;
    if (cells.size() > 0) row.keys = cells[0].trimmed();
    if (cells.size() > 1) row.action = cells[1].trimmed();
    if (cells.size() > 2) row.where = cells[2].trimmed();
    // A row without keys is not listed.
    if (!row.keys.isEmpty()) rows.push_back(row);
  }
  return rows;
}

std::vector<KeyHelp> KeysAndMouse() {
  std::vector<KeyHelp> rows = KeyTableRows(QString::fromUtf8(kKeysAndMouseText));
  for (const CommandText& c : Commands()) {
    if (!c.keys) continue;
    QStringList keys;
    // One command may have several accelerators, separated by semicolons. Passing each through
    // QKeySequence gives them all one spelling on every platform.
    for (const QString& k : QString::fromUtf8(c.keys).split(QLatin1Char(';')))
      keys << QKeySequence(k).toString(QKeySequence::PortableText);
    // Only the prompt's first line describes the action; the main window uses the rest as a
    // tooltip.
    QString action = c.prompt ? QString::fromUtf8(c.prompt).section(QLatin1Char('\n'), 0, 0) : QString();
    if (HasNoHandler(c.id)) action += QStringLiteral(" (not available)");
    rows.push_back({keys.join(QStringLiteral(", ")), action, c.menuText ? PlainMenuText(c.menuText) : QString()});
  }
  return rows;
}

CKeysBox::CKeysBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Keys and Mouse"));
  const std::vector<KeyHelp> rows = KeysAndMouse();
  m_table = new QTableWidget(int(rows.size()), 3);
  m_table->setHorizontalHeaderLabels(
      {QStringLiteral("Keys or gesture"), QStringLiteral("What it does"), QStringLiteral("Also in")});
  m_table->verticalHeader()->hide();
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionMode(QAbstractItemView::NoSelection);
  m_table->setWordWrap(true);
  for (int i = 0; i < int(rows.size()); ++i) {
    const KeyHelp& r = rows[std::size_t(i)];
    m_table->setItem(i, 0, new QTableWidgetItem(r.keys));
    m_table->setItem(i, 1, new QTableWidgetItem(r.action));
    m_table->setItem(i, 2, new QTableWidgetItem(r.where));
  }
  m_table->resizeColumnsToContents();
  // The width is capped before the row heights are computed, so that long actions wrap and their
  // rows grow to fit.
  m_table->setColumnWidth(1, qMin(m_table->columnWidth(1), 420));
  m_table->resizeRowsToContents();
  m_table->horizontalHeader()->setStretchLastSection(true);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  // A Close button has the reject role, so its click arrives as rejected.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_table);
  layout->addWidget(buttons);
  resize(760, 640);
}
