#include "CTavoApp.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>

#include "CMainFrame.h"
#include "CTavoDoc.h"
#include "DocTemplate.h"
#include "MeshRenderer.h"
#include "Resources.h"

namespace {

// "Name(*.a)|*.a|Other(*.*)|*.*||" as Qt's "Name(*.a);;Other(*.*)".
QString QtFilter(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'), Qt::SkipEmptyParts);
  QStringList names;
  for (int i = 0; i + 1 < parts.size(); i += 2) names << parts[i] + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')');
  return names.join(QStringLiteral(";;"));
}

// The names typed in the name field of Qt's own file dialog, as paths. When one typed name
// matches a listed file the dialog returns only the matching ones and drops the rest
// without a word; adding them back lets the open report each name that is not a file.
QStringList TypedPaths(const QFileDialog& dialog) {
  QStringList paths;
  const auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (!edit) return paths;  // the platform's own dialog
  const QString text = edit->text().trimmed();
  QStringList names;
  if (!text.contains(QLatin1Char('"'))) {
    if (!text.isEmpty()) names << text;
  } else {
    const QStringList tokens = text.split(QLatin1Char('"'));
    for (int i = 1; i < tokens.size(); i += 2)  // "a" "b": the odd pieces are the names
      if (!tokens[i].isEmpty()) names << tokens[i];
  }
  for (QString name : names) {
    if (name == QLatin1String("~") || name.startsWith(QLatin1String("~/"))) name.replace(0, 1, QDir::homePath());
    paths << QDir::cleanPath(dialog.directory().absoluteFilePath(name));
  }
  return paths;
}

}  // namespace

CTavoApp::CTavoApp() = default;

CTavoApp::~CTavoApp() {
  MeshRenderer::SetCameraChangedHandler(nullptr);
  m_mainFrame.reset();  // closes the views, and with them the documents
  m_template.reset();
}

void CTavoApp::InstallStandardUi() {
  DocumentUi ui;
  ui.askOpenFile = [](const std::string& defaultExt, const std::string& initialName, const std::string& filter) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!defaultExt.empty()) dialog.setDefaultSuffix(QString::fromStdString(defaultExt));
    if (!initialName.empty()) dialog.selectFile(QString::fromStdString(initialName));
    if (!filter.empty()) dialog.setNameFilter(QtFilter(filter));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::string();
    return dialog.selectedFiles().front().toStdString();
  };
  ui.askOpenFiles = [](const std::string& folder, const std::string& filters) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!folder.empty()) dialog.setDirectory(QString::fromStdString(folder));
    dialog.setNameFilters(QString::fromStdString(filters).split(QStringLiteral(";;"), Qt::SkipEmptyParts));
    std::vector<std::string> paths;
    if (dialog.exec() != QDialog::Accepted) return paths;
    QStringList chosen = dialog.selectedFiles();
    for (const QString& p : TypedPaths(dialog))
      if (!chosen.contains(p)) chosen << p;
    for (const QString& p : chosen) paths.push_back(p.toStdString());
    return paths;
  };
  ui.askSaveFile = [](const std::string& initialName) {
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), QString(), QString::fromStdString(initialName))
        .toStdString();
  };
  ui.messageBox = [](MessageLevel level, const std::string& text) {
    QWidget* parent = QApplication::activeWindow();
    const QString title = QString::fromUtf8(kAppTitle);
    const QString message = QString::fromStdString(text);
    switch (level) {
      case MessageLevel::Error: QMessageBox::critical(parent, title, message, QMessageBox::Ok); break;
      case MessageLevel::Warning: QMessageBox::warning(parent, title, message, QMessageBox::Ok); break;
      case MessageLevel::Information: QMessageBox::information(parent, title, message, QMessageBox::Ok); break;
    }
  };
  CTavoDoc::SetUi(std::move(ui));
}

bool CTavoApp::InitInstance(const QStringList& files) {
  // The framework's settings key; the recent-file list lives under it.
  QCoreApplication::setOrganizationName(QString::fromUtf8(kRegistryKey));
  QCoreApplication::setApplicationName(QString::fromUtf8(kAppTitle));
  if (!CTavoDoc::Ui().messageBox) InstallStandardUi();

  m_template = std::make_unique<CDocTemplate>(kDocName);
  m_mainFrame = std::make_unique<CMainFrame>(m_template.get());
  CMainFrame* frame = m_mainFrame.get();
  m_template->SetFrameFactory([frame](CTavoDoc* doc) { return frame->CreateFrameFor(doc) != nullptr; });
  CDocTemplate* docs = m_template.get();
  MeshRenderer::SetCameraChangedHandler([docs] { docs->UpdateAllDocuments(); });
  if (!frame->LoadFrame()) {
    m_mainFrame.reset();
    return false;
  }
  frame->LoadRecentFiles();
  // The place and size of the last run; the first run, and a run after one that ended
  // maximised, starts maximised. Without a window manager (a bare X server) the size is
  // set here as well.
  if (frame->RestoreWindowSettings() && !frame->isMaximized()) {
    frame->show();
  } else {
    if (QScreen* screen = QGuiApplication::primaryScreen()) frame->setGeometry(screen->availableGeometry());
    frame->showMaximized();
  }
  frame->update();
  for (const QString& f : files) frame->OpenDocumentFile(f);
  return true;
}
