// The About box (dialog 100).
#pragma once

#include <QDialog>

// The texts are static constants, so other code can read them without building a dialog.
class CAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutBox(QWidget* parent = nullptr);

  static const char* const kCaption;
  static const char* const kVersionText;
  static const char* const kNoteText;
  static const char* const kHelpText;
};
