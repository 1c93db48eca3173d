// View > Mesh Info: a page of the active document's figures, the same lines as
// `tavo --info` prints for its file. It stays open beside the views and shows the document
// it was last asked for.
#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;

class CMeshInfoBox : public QDialog {
  Q_OBJECT

 public:
  explicit CMeshInfoBox(QWidget* parent = nullptr);
  /// Shows `text` (lines of "name: value") for the document titled `title`.
  void ShowInfo(const QString& title, const QString& text);
  QString Text() const;

 private:
  QPlainTextEdit* m_text;
};
