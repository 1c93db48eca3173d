// The main window: the document area with its child frames, menus 128 and 129, toolbar 128,
// the status bar with the message pane and the CAP, NUM and SCRL indicators, the recent-file
// list, and the commands of the application, the frame and the active document.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

class CChildFrame;
class CDocTemplate;
class CTavoDoc;
class CTavoView;
class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QToolBar;
class StatusProgress;

class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  explicit CMainFrame(CDocTemplate* docTemplate, QWidget* parent = nullptr);
  ~CMainFrame() override;

  /// Creates the toolbar, the status bar and its panes and the menus; false on failure.
  bool LoadFrame();

  QAction* Action(int id) const;
  QMdiArea* MdiArea() const { return m_mdi; }
  QToolBar* ToolBar() const { return m_toolBar; }
  QLabel* Indicator(int i) const { return m_indicators[std::size_t(i)]; }
  StatusProgress* Progress() const { return m_progress.get(); }
  /// 128 while no document is open, 129 otherwise.
  int CurrentMenu() const { return m_currentMenu; }

  CChildFrame* ActiveFrame() const;
  CTavoView* ActiveView() const;
  CTavoDoc* ActiveDocument() const;
  std::vector<CChildFrame*> Frames() const;

  /// A new child frame and view for the document, shown maximised.
  CChildFrame* CreateFrameFor(CTavoDoc* doc);
  /// Opens a mesh file as a new document; a file that cannot be read gets a message box
  /// naming it and the reason, and no document.
  bool OpenDocumentFile(const QString& path);

  /// Runs a command of the menus, toolbar or accelerators.
  void OnCommand(int id);
  /// Sets the enabled and checked states of every command for the active view.
  void UpdateCommandUi();

  QStringList RecentFiles() const { return m_recent; }
  void AddToRecentFiles(const QString& path);
  void LoadRecentFiles();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildActions();
  // The active view's own View menu commands (framing, standard views, projection, file
  // colours, reading the file again), taken from CTavoView::ViewMenuItems.
  void AddViewCommands();
  void AppendViewCommands(QMenu* viewMenu);
  void BuildToolBar();
  void BuildStatusBar();
  void RebuildMenus();
  void UpdateTitles();
  void SaveRecentFiles() const;
  void RemoveFromRecentFiles(const QString& path);
  void DocumentsChanged();

  void OnFileNew();
  void OnFileOpen();
  void OnFileClose();
  void OnFileSave();
  void OnFileSaveAs();
  void OnWindowNew();
  void OnWindowArrange();
  void OnAppAbout();

  CDocTemplate* m_template;
  QMdiArea* m_mdi = nullptr;
  QToolBar* m_toolBar = nullptr;
  std::vector<QLabel*> m_indicators;
  std::unique_ptr<StatusProgress> m_progress;
  std::map<int, QAction*> m_actions;
  std::vector<QAction*> m_mruActions;
  std::vector<QMenu*> m_menus;
  QStringList m_recent;
  int m_currentMenu = 0;
};
