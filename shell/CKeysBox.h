// Help > "Keys and Mouse": a page listing every key and mouse gesture of the viewer.
#pragma once

#include <QDialog>

class QTableWidget;

class CKeysBox : public QDialog {
  Q_OBJECT

 public:
  explicit CKeysBox(QWidget* parent = nullptr);
  /// The table of keys (column 0) and actions (column 1).
  QTableWidget* Table() const { return m_table; }

 private:
  QTableWidget* m_table;
};
