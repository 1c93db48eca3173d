// The main window: the document area with its child frames, menus 128 and 129, toolbar 128,
// the status bar with the message pane and the CAP, NUM and SCRL indicators, the recent-file
// list, and the commands of the application, the frame and the active document.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CChildFrame;
class CDocTemplate;
class CKeysBox;
class CMeshInfoBox;
struct DrawSettings;
class CTavoDoc;
class CTavoView;
class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QToolBar;
class StatusProgress;
enum class MessageLevel;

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
  /// The page View > Mesh Info shows (null before the first time).
  CMeshInfoBox* MeshInfoBox() const;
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
  /// Opens each file as a new document; one error box lists those that cannot be read.
  /// Returns how many opened.
  int OpenDocumentFiles(const QStringList& paths);
  /// The folder of the last file opened, where the Open dialog starts (empty: none yet).
  QString LastOpenFolder() const { return m_lastFolder; }

  /// View > Link Cameras: every view of every document follows the camera of the view the
  /// user moves (in the file's coordinates), and new views start with it.
  bool CamerasLinked() const { return m_linkCameras; }
  void SetCamerasLinked(bool linked);

  /// Runs a command of the menus, toolbar or accelerators.
  void OnCommand(int id);
  /// Sets the enabled and checked states of every command for the active view.
  void UpdateCommandUi();

  QStringList RecentFiles() const { return m_recent; }
  void AddToRecentFiles(const QString& path);
  /// Reads the recent-file list and the Open dialog's folder from the settings.
  void LoadRecentFiles();
  /// Puts back the window geometry and toolbar place of the last run; false when none
  /// was saved.
  bool RestoreWindowSettings();
  /// Writes the window geometry and toolbar place, and the render mode, material and
  /// overlays of the active view (or, without one, of the view changed last) to the
  /// settings, for the next run (done when the frame closes).
  void SaveSettings();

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
  void BuildMenus();
  void ShowMenu(int menu);
  void UpdateRecentFileActions();
  void UpdateWindowList();
  void UpdateTitles();
  bool OpenOne(const QString& path, std::string* failure);
  void ShowMessage(MessageLevel level, const std::string& text);
  void RememberViewSettings(const CTavoView* view);
  void SaveRecentFiles() const;
  void RemoveFromRecentFiles(const QString& path);
  void DocumentsChanged();
  void CameraMoved(CTavoView* source);

  void OnFileNew();
  void OnFileOpen();
  void OnFileClose();
  void OnFileSave();
  void OnFileSaveAs();
  void OnFileSaveSnapshot();
  void OnWindowNew();
  void OnWindowArrange();
  void OnAppAbout();
  void OnHelpKeys();
  void OnViewMeshInfo();

  CDocTemplate* m_template;
  QMdiArea* m_mdi = nullptr;
  QToolBar* m_toolBar = nullptr;
  std::vector<QLabel*> m_indicators;
  std::unique_ptr<StatusProgress> m_progress;
  std::map<int, QAction*> m_actions;
  std::vector<QAction*> m_mruActions;
  // Menus 128 and 129, built once: switching shows one set in the menu bar and never
  // deletes a menu, which may be the one still delivering the click that switched.
  std::vector<QMenu*> m_menus128, m_menus129;
  QAction* m_windowSeparator = nullptr;
  std::vector<QAction*> m_windowActions;  // the open windows in the Window menu; a pool that only grows
  std::vector<QPointer<CChildFrame>> m_windowTargets;
  QMenu* m_windowMenu = nullptr;
  QPointer<CKeysBox> m_keysBox;
  QPointer<CMeshInfoBox> m_meshInfoBox;
  std::unique_ptr<DrawSettings> m_lastViewSettings;  // of the view whose settings changed last
  QStringList m_recent;
  QString m_lastFolder;
  int m_currentMenu = 0;
  bool m_settingsSaved = false;
  bool m_linkCameras = false;
};
