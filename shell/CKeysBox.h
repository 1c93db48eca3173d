// Help > "Keys and Mouse": a page listing every key and mouse gesture of the viewer: the
// view's, from the table of docs/keys-and-mouse.md (built into the program), then the
// accelerators of the menus, from the command table.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

class QTableWidget;

/// One row of the page.
struct KeyHelp {
  QString keys;    // "Ctrl+O", "Shift + left drag"
  QString action;  // what it does
  QString where;   // the menu item that does the same, if any
};

/// The rows of the first table in a Markdown text ("| keys | action | where |" lines after
/// the "|---|" line); a row with fewer cells leaves the rest empty.
std::vector<KeyHelp> KeyTableRows(const QString& markdown);
/// Every row of the page: the view's keys and gestures, then the menus' accelerators.
std::vector<KeyHelp> KeysAndMouse();

class CKeysBox : public QDialog {
  Q_OBJECT

 public:
  explicit CKeysBox(QWidget* parent = nullptr);
  /// The table: keys (column 0), action (column 1), menu item (column 2).
  QTableWidget* Table() const { return m_table; }

 private:
  QTableWidget* m_table;
};
