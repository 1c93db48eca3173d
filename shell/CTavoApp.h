// The application object: settings, the document template, the main frame.
#pragma once

#include <QStringList>
#include <memory>

class CDocTemplate;
class CMainFrame;

class CTavoApp {
 public:
  CTavoApp();
  ~CTavoApp();
  CTavoApp(const CTavoApp&) = delete;
  CTavoApp& operator=(const CTavoApp&) = delete;

  /// The start-up sequence: settings key, recent-file list of 4, the document template, the
  /// main frame shown maximised; then the given files are opened. False when the main
  /// frame cannot be made.
  bool InitInstance(const QStringList& files = {});
  /// Installs the file dialogs and message boxes the documents and frames use.
  static void InstallStandardUi();

  CMainFrame* MainFrame() const { return m_mainFrame.get(); }
  CDocTemplate* DocTemplate() const { return m_template.get(); }

 private:
  std::unique_ptr<CDocTemplate> m_template;
  std::unique_ptr<CMainFrame> m_mainFrame;
};
