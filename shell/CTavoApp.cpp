#include "CTavoApp.h"

#include <QApplication>
#include <QFileDialog>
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
  ui.askSaveFile = [](const std::string& initialName) {
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), QString(), QString::fromStdString(initialName))
        .toStdString();
  };
  ui.messageBox = [](const std::string& text) {
    QMessageBox::information(QApplication::activeWindow(), QString::fromUtf8(kAppTitle), QString::fromStdString(text),
                             QMessageBox::Ok);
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
  // Maximised; without a window manager (a bare X server) the size is set here as well.
  if (QScreen* screen = QGuiApplication::primaryScreen()) frame->setGeometry(screen->availableGeometry());
  frame->showMaximized();
  frame->update();
  for (const QString& f : files) frame->OpenDocumentFile(f);
  return true;
}
