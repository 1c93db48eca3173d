/*
 * Runs the main window. The command table and the view's own items become actions, which fill the
 * toolbar and two sets of menus; a triggered command comes back by number to OnCommand, which
 * handles it here or passes it to the active view, and UpdateCommandUi then recomputes what is
 * enabled and ticked. Documents open through the template, and DocumentsChanged brings menus,
 * titles and window list up to date when frames come or go. LoadFrame has to run before the recent
 * files or the window state are loaded, since both need the actions or the toolbar.
 */
#include "CMainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include "CAboutBox.h"
#include "CChildFrame.h"
#include "CKeysBox.h"
#include "CMeshInfoBox.h"
#include "CameraText.h"
#include "CTavoDoc.h"
#include "CTavoView.h"
#include "DocTemplate.h"
#include "Drawing.h"
#include "FileReport.h"
#include "Mesh.h"
#include "MeshHealth.h"
#include "Progress.h"
#include "Resources.h"
#include "Snapshot.h"
#include "StatusProgress.h"
#include "TavoCli.h"
#include "ViewDefaults.h"

namespace {

// A null text becomes an empty string, so optional texts can be passed straight in.
QString Q(const char* s) { return QString::fromUtf8(s ? s : ""); }

// A small stand-in picture for a toolbar button whose theme icon is missing.
QIcon LetterIcon(const QString& letters) {
  // The same size as the toolbar's icons in BuildToolBar.
  QPixmap pm(16, 15);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  QFont f = p.font();
  f.setPixelSize(10);
  f.setBold(true);
  p.setFont(f);
  p.setPen(QColor(40, 40, 40));
  p.drawText(pm.rect(), Qt::AlignCenter, letters);
  return QIcon(pm);
}

QIcon ToolIcon(QStyle* style, int id) {
  switch (id) {
    case ID_FILE_NEW: return QIcon::fromTheme(QStringLiteral("document-new"), style->standardIcon(QStyle::SP_FileIcon));
    case ID_FILE_OPEN:
      return QIcon::fromTheme(QStringLiteral("document-open"), style->standardIcon(QStyle::SP_DialogOpenButton));
    case ID_FILE_SAVE:
      return QIcon::fromTheme(QStringLiteral("document-save"), style->standardIcon(QStyle::SP_DialogSaveButton));
    case ID_EDIT_CUT: return QIcon::fromTheme(QStringLiteral("edit-cut"), LetterIcon(QStringLiteral("X")));
    case ID_EDIT_COPY: return QIcon::fromTheme(QStringLiteral("edit-copy"), LetterIcon(QStringLiteral("C")));
    case ID_EDIT_PASTE: return QIcon::fromTheme(QStringLiteral("edit-paste"), LetterIcon(QStringLiteral("P")));
    case ID_FILE_PRINT: return QIcon::fromTheme(QStringLiteral("document-print"), LetterIcon(QStringLiteral("Pr")));
    case ID_APP_ABOUT:
      return QIcon::fromTheme(QStringLiteral("help-about"), style->standardIcon(QStyle::SP_MessageBoxQuestion));
    default: return QIcon();
  }
}

// One of the active view's own items of the View menu.
bool IsViewMenuCommand(int id) {
  // Separators have id 0 and are skipped, so 0 never counts as a command.
  for (const CTavoView::MenuItem& item : CTavoView::ViewMenuItems())
    if (item.id != 0 && item.id == id) return true;
  return false;
}

// The names under which QSettings keeps these values; after a change here, what an earlier run
// stored is no longer found.
const char* const kOpenFolderGroup = "Open";
const char* const kOpenFolderKey = "Folder";
const char* const kWindowGroup = "MainFrame";
const char* const kGeometryKey = "Geometry";
const char* const kStateKey = "State";

}  // namespace

CMainFrame::CMainFrame(CDocTemplate* docTemplate, QWidget* parent) : QMainWindow(parent), m_template(docTemplate) {
  setWindowTitle(Q(kMainTitle));
  setAcceptDrops(true);
  m_mdi = new QMdiArea;
  m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(m_mdi);
  // The active window decides where commands go and which entry of the window list is ticked, so
  // both are refreshed on each change.
  connect(m_mdi, &QMdiArea::subWindowActivated, this, [this] {
    UpdateTitles();
    UpdateCommandUi();
  });
}

CMainFrame::~CMainFrame() {
  // Covers a window destroyed without having been closed, as closeEvent saves otherwise. Without a
  // toolbar the frame was never built and there is nothing worth storing.
  if (!m_settingsSaved && m_toolBar) SaveSettings();
  // The sink is global and would outlive m_progress, which this frame owns. It is cleared only
  // while it is still ours, so that one installed since stays in place.
  if (GetProgressSink() == m_progress.get()) SetProgressSink(nullptr);
  for (CChildFrame* f : Frames()) delete f;  // views first: they release their documents
}

bool CMainFrame::LoadFrame() {
  // The actions come first because the toolbar and the menus look them up by id, and
  // UpdateCommandUi last, once all it asks about exists. A second call on the same frame would
  // leave six indicators and return false.
  BuildActions();
  AddViewCommands();
  BuildToolBar();
  BuildStatusBar();
  if (!m_toolBar || m_indicators.size() != 3) return false;
  BuildMenus();
  UpdateCommandUi();
  return true;
}

QAction* CMainFrame::Action(int id) const {
  const auto it = m_actions.find(id);
  // Using find keeps an unknown id from adding a null entry to the map, as indexing would.
  return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::BuildActions() {
  for (const CommandText& c : Commands()) {
    // A command without a menu text shows its number instead.
    auto* a = new QAction(c.menuText ? Q(c.menuText) : QString::number(c.id), this);
    a->setData(c.id);
    if (c.prompt) {
      const QString prompt = Q(c.prompt);
      // A prompt holds two texts split by a newline: "Open a file\nOpen" gives the status bar
      // "Open a file" and the tooltip "Open".
      const int nl = prompt.indexOf(QLatin1Char('\n'));
      a->setStatusTip(nl < 0 ? prompt : prompt.left(nl));
      if (nl >= 0) a->setToolTip(prompt.mid(nl + 1));
    }
    if (c.keys) {
      QList<QKeySequence> keys;
      for (const QString& k : Q(c.keys).split(QLatin1Char(';'))) keys << QKeySequence(k);
      a->setShortcuts(keys);
      // Application-wide, the keys also work while another window, such as the keys page, has the
      // focus.
      a->setShortcutContext(Qt::ApplicationShortcut);
      addAction(a);  // accelerators work even when the item is not in the current menu
    }
    const int id = c.id;
    connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    m_actions[c.id] = a;
  }
  // Each id here has to be in the command table, as indexing the map with a missing one gives a
  // null action.
  for (int id : {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_SHOW_FACE_TYPE, ID_SHOW_GLOBAL_VIS, ID_SHOW_COORD_FRAME,
                 ID_SHOW_TEXT_INFO, ID_SHOW_CUTS})
    m_actions[id]->setCheckable(true);
  // The entries are made once, and UpdateRecentFileActions fills, shows and hides them. The path
  // travels as the action's data because its text also carries a number and native separators.
  for (int i = 0; i < kMruSize; ++i) {
    auto* a = new QAction(this);
    a->setStatusTip(Q(kMruPrompt));
    connect(a, &QAction::triggered, this, [this, a] { OpenDocumentFile(a->data().toString()); });
    m_mruActions.push_back(a);
  }
}

void CMainFrame::BuildToolBar() {
  m_toolBar = new QToolBar(QStringLiteral("Standard"), this);
  // saveState and restoreState recognise a toolbar by its object name; under another name its
  // stored position would be lost.
  m_toolBar->setObjectName(QStringLiteral("ToolBar128"));
  m_toolBar->setIconSize(QSize(16, 15));
  m_toolBar->setMovable(true);  // with its gripper; docks on any side
  m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);
  for (int id : Toolbar128()) {
    if (id == kSeparator) {
      m_toolBar->addSeparator();
      continue;
    }
    QAction* a = m_actions[id];
    a->setIcon(ToolIcon(style(), id));
    m_toolBar->addAction(a);
  }
  addToolBar(Qt::TopToolBarArea, m_toolBar);
}

void CMainFrame::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  for (const char* text : {kIndicatorCap, kIndicatorNum, kIndicatorScrl}) {
    auto* label = new QLabel(Q(text));
    label->setAlignment(Qt::AlignCenter);
    // All three are measured by the same text, so their minimum widths agree.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 8);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bar->addPermanentWidget(label);
    m_indicators.push_back(label);
  }
  // The progress display works on this bar and its indicators, so both must exist before it
  // becomes the global sink.
  m_progress = std::make_unique<StatusProgress>(bar, m_indicators);
  SetProgressSink(m_progress.get());
  bar->showMessage(Q(kIdleMessage));
  // A status prompt clears the message when it goes away: show the idle text again.
  connect(bar, &QStatusBar::messageChanged, this, [this, bar](const QString& text) {
    // An active progress display keeps the bar to itself. Showing the idle text raises this signal
    // once more, but with a text, so it does not go round again.
    if (text.isEmpty() && !m_progress->Active()) bar->showMessage(Q(kIdleMessage));
  });
}

void CMainFrame::BuildMenus() {
  // Both menu sets are built from the same actions, so a state set once by UpdateCommandUi shows
  // in either.
  auto build = [this](const std::vector<MenuDef>& defs, std::vector<QMenu*>& menus, bool viewCommands) {
    for (const MenuDef& def : defs) {
      auto* menu = new QMenu(Q(def.title), this);
      for (int id : def.items) {
        if (id == kSeparator) {
          menu->addSeparator();
        } else if (id == ID_FILE_MRU_FILE1) {
          // The placeholder and the recent files: which of them show is set in place.
          menu->addAction(m_actions[id]);
          for (QAction* a : m_mruActions) menu->addAction(a);
        } else if (id == kWindowList) {
          // Remembered for UpdateWindowList, which adds its entries to this menu later as windows
          // appear.
          m_windowMenu = menu;
          m_windowSeparator = menu->addSeparator();
        } else {
          menu->addAction(m_actions[id]);
        }
      }
      // The view's items go only into the document menus, and their menu is found by its exact
      // title: a renamed "&View" would no longer get them.
      if (viewCommands && std::string(def.title) == "&View") AppendViewCommands(menu);
      connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUi);
      menus.push_back(menu);
    }
  };
  build(MainMenu128(), m_menus128, false);
  build(MainMenu129(), m_menus129, true);
  UpdateRecentFileActions();
  UpdateWindowList();
  // Set 128 serves the window without documents, set 129 the one with at least one.
  ShowMenu(m_template->GetDocuments().empty() ? 128 : 129);
}

void CMainFrame::ShowMenu(int menu) {
  // Called on every change of documents, so the bar is left alone when the right set already
  // shows.
  if (menu == m_currentMenu) return;
  m_currentMenu = menu;
  // Taking a menu out of the bar keeps it alive: the click on one of its items that led
  // here may still be on its way back through it.
  for (QAction* a : menuBar()->actions()) menuBar()->removeAction(a);
  for (QMenu* m : menu == 128 ? m_menus128 : m_menus129) menuBar()->addAction(m->menuAction());
}

void CMainFrame::UpdateRecentFileActions() {
  // The placeholder stands in the menu only while there are no recent files.
  m_actions[ID_FILE_MRU_FILE1]->setVisible(m_recent.isEmpty());
  for (int i = 0; i < kMruSize; ++i) {
    QAction* a = m_mruActions[std::size_t(i)];
    const bool used = i < m_recent.size();
    if (used) {
      // The first entry reads "&1 path", which makes its digit the mnemonic. Native separators are
      // for display only; the data keeps the path as it is listed.
      a->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(m_recent[i])));
      a->setData(m_recent[i]);
    }
    a->setVisible(used);
  }
}

void CMainFrame::UpdateWindowList() {
  if (!m_windowMenu) return;
  const std::vector<CChildFrame*> frames = Frames();
  CChildFrame* active = ActiveFrame();
  // Entries are only ever added, and unused ones are hidden below: after three windows shrink to
  // one, the second and third stay in the menu unseen, ready for reuse.
  while (m_windowActions.size() < frames.size()) {
    const std::size_t i = m_windowActions.size();
    auto* a = new QAction(this);
    a->setCheckable(true);
    a->setStatusTip(QStringLiteral("Activate this window"));
    // An entry keeps its position, not its window, and looks the target up when clicked, so it can
    // stand for another window later.
    connect(a, &QAction::triggered, this, [this, i] {
      if (i < m_windowTargets.size() && m_windowTargets[i]) m_windowTargets[i]->ActivateFrame();
      // A click flips the tick of a checkable action by itself; the refresh puts the tick back on
      // the window that is really active.
      UpdateWindowList();
    });
    m_windowMenu->addAction(a);
    m_windowActions.push_back(a);
  }
  // Must match the order of the texts set below, because a click finds its window by position.
  m_windowTargets.assign(frames.begin(), frames.end());
  m_windowSeparator->setVisible(!frames.empty());
  for (std::size_t i = 0; i < m_windowActions.size(); ++i) {
    QAction* a = m_windowActions[i];
    const bool used = i < frames.size();
    if (used) {
      a->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(frames[i]->windowTitle()));
      a->setChecked(frames[i] == active);
    }
    a->setVisible(used);
  }
}

// --- The view's commands in the View menu ---------------------------------------------
// Each goes to the active view (OnCommand's default), which also gives its state
// (CommandState) and handles its keys when it has the focus.

void CMainFrame::AddViewCommands() {
  // These ids share m_actions with the command table and must differ from its ids, since a later
  // entry replaces an earlier one.
  for (const CTavoView::MenuItem& item : CTavoView::ViewMenuItems()) {
    if (item.id == 0) continue;
    auto* a = new QAction(Q(item.text), this);
    a->setData(item.id);
    a->setCheckable(item.checkable);
    const int id = item.id;
    connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    m_actions[id] = a;
  }
}

void CMainFrame::AppendViewCommands(QMenu* viewMenu) {
  viewMenu->addSeparator();
  for (const CTavoView::MenuItem& item : CTavoView::ViewMenuItems()) {
    if (item.id == 0)
      viewMenu->addSeparator();
    else
      viewMenu->addAction(m_actions[item.id]);
  }
}

// -----------------------------------------------------------------------------------------

std::vector<CChildFrame*> CMainFrame::Frames() const {
  // The windows come in order of creation, which fixes their numbers in the titles and the window
  // list. The list is a copy, so callers may close or delete frames while going through it.
  std::vector<CChildFrame*> frames;
  for (QMdiSubWindow* w : m_mdi->subWindowList())
    if (auto* f = qobject_cast<CChildFrame*>(w)) frames.push_back(f);
  return frames;
}

CChildFrame* CMainFrame::ActiveFrame() const {
  QMdiSubWindow* w = m_mdi->currentSubWindow();
  // Either call can give null, for instance while the application is inactive. The last resort is
  // the end of the activation history, which is the window activated most recently.
  if (!w) w = m_mdi->activeSubWindow();
  if (!w) {
    const auto list = m_mdi->subWindowList(QMdiArea::ActivationHistoryOrder);
    if (!list.isEmpty()) w = list.back();
  }
  return qobject_cast<CChildFrame*>(w);
}

CTavoView* CMainFrame::ActiveView() const {
  CChildFrame* f = ActiveFrame();
  return f ? f->View() : nullptr;
}

CTavoDoc* CMainFrame::ActiveDocument() const {
  CTavoView* v = ActiveView();
  return v ? v->GetDocument() : nullptr;
}

CChildFrame* CMainFrame::CreateFrameFor(CTavoDoc* doc) {
  // Read before the new frame is activated, after which ActiveView would give the new view.
  CTavoView* before = ActiveView();
  auto* view = new CTavoView(doc);
  // Linked, the new view starts with the camera all views follow.
  if (m_linkCameras && before && before->Renderer().mesh && view->Renderer().mesh)
    view->FollowCamera(before->CurrentFileCamera());
  auto* frame = new CChildFrame(view);
  m_mdi->addSubWindow(frame);
  // The signal comes while the frame is still being destroyed. The zero timer puts the update off
  // to the next turn of the event loop, and is dropped if the main window goes first.
  connect(frame, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, &CMainFrame::DocumentsChanged); });
  connect(view, &CTavoView::selectionChanged, this, &CMainFrame::UpdateCommandUi);
  connect(view, &CTavoView::measurementChanged, this, &CMainFrame::UpdateCommandUi);
  connect(view, &CTavoView::cameraMoved, this, [this, view] { CameraMoved(view); });
  // Done before the frame is shown, so the view appears with the remembered settings at once.
  LoadViewDefaults(view->Renderer().settings);
  // The popup menu changes the view's settings without passing through OnCommand.
  connect(view->PopupMenu(), &QMenu::triggered, this, [this, view] { RememberViewSettings(view); });
  frame->ActivateFrame();
  DocumentsChanged();
  return frame;
}

void CMainFrame::DocumentsChanged() {
  ShowMenu(m_template->GetDocuments().empty() ? 128 : 129);
  UpdateTitles();
  UpdateCommandUi();
}

void CMainFrame::UpdateTitles() {
  // Each child frame shows its document's title, with ":n" when the document has several.
  std::map<CTavoDoc*, int> seen;
  for (CChildFrame* f : Frames()) {
    CTavoDoc* doc = f->View()->GetDocument();
    if (!doc) continue;
    const int views = int(doc->GetViews().size());
    // The map starts each document at 0, so its first frame is number 1: two views of "cube" read
    // "cube:1" and "cube:2", while a single view has no number.
    const int n = ++seen[doc];
    QString title = QString::fromStdString(doc->GetTitle());
    if (views > 1) title += QStringLiteral(":%1").arg(n);
    f->setWindowTitle(title);
  }
  // With the child frame maximised, the document area adds " - [child title]" itself.
  setWindowTitle(Q(kMainTitle));
  // Comes last because the list copies the titles just set.
  UpdateWindowList();
}

void CMainFrame::UpdateCommandUi() {
  CTavoView* view = ActiveView();
  CTavoDoc* doc = view ? view->GetDocument() : nullptr;
  // The first matching branch decides, so a command without a handler stays disabled whatever the
  // view would say. A command that matches no branch is enabled.
  for (auto& [id, a] : m_actions) {
    bool enabled = true, checked = false;
    if (HasNoHandler(id)) {
      enabled = false;
    } else if (id == ID_FILE_MRU_FILE1) {
      enabled = false;  // the placeholder of an empty list
    } else if (id == ID_VIEW_TOOLBAR) {
      // isVisibleTo tells whether the bar would show inside this window; isVisible would be false
      // as long as the window itself is hidden.
      checked = m_toolBar && m_toolBar->isVisibleTo(this);
    } else if (id == ID_VIEW_STATUS_BAR) {
      checked = statusBar()->isVisibleTo(this);
    } else if (id == ID_FILE_CLOSE || id == ID_FILE_SAVE || id == ID_FILE_SAVE_AS || id == ID_WINDOW_NEW ||
               id == ID_WINDOW_CASCADE || id == ID_WINDOW_TILE_HORZ || id == ID_WINDOW_ARRANGE) {
      enabled = doc != nullptr;
    } else if (id == ID_FILE_SAVE_SNAPSHOT) {
      enabled = doc && doc->GetMesh();
    } else if (id == ID_VIEW_LINK_CAMERAS) {
      checked = m_linkCameras;
    } else if (id == ID_EDIT_COPY) {
      enabled = view && view->HasMeasurement();
    } else if (id == ID_LOAD_CUTS || id == ID_CLEAR_CUTS) {
      enabled = doc && doc->CanUseCutCommands();
    } else if (view && view->CommandState(id, enabled, checked)) {
      // the view's toggles
    } else if (id == ID_SHOW_FACE_TYPE || id == ID_SHOW_GLOBAL_VIS || id == ID_SHOW_COORD_FRAME ||
               id == ID_SHOW_TEXT_INFO || id == ID_SHOW_CUTS || IsViewMenuCommand(id)) {
      enabled = false;  // no view to route them to
    }
    // setEnabled and setChecked do not emit triggered, so the refresh cannot set off commands.
    a->setEnabled(enabled);
    if (a->isCheckable()) a->setChecked(checked);
  }
}

void CMainFrame::OnCommand(int id) {
  switch (id) {
    case ID_FILE_NEW: OnFileNew(); break;
    case ID_FILE_OPEN: OnFileOpen(); break;
    case ID_FILE_CLOSE: OnFileClose(); break;
    case ID_FILE_SAVE: OnFileSave(); break;
    case ID_FILE_SAVE_AS: OnFileSaveAs(); break;
    case ID_FILE_SAVE_SNAPSHOT: OnFileSaveSnapshot(); break;
    case ID_LOAD_CUTS:
      if (CTavoDoc* d = ActiveDocument()) d->OnLoadCuts();
      break;
    case ID_CLEAR_CUTS:
      if (CTavoDoc* d = ActiveDocument()) d->OnClearCuts();
      break;
    // Goes through closeEvent, so the settings are saved as they are when the user closes the
    // window.
    case ID_APP_EXIT: close(); break;
    case ID_EDIT_COPY:
      if (CTavoView* v = ActiveView(); v && v->HasMeasurement())
        CTavoView::PutOnClipboard(v->MeasurementText());
      break;
    case ID_VIEW_TOOLBAR: m_toolBar->setVisible(!m_toolBar->isVisibleTo(this)); break;
    case ID_VIEW_STATUS_BAR: statusBar()->setVisible(!statusBar()->isVisibleTo(this)); break;
    case ID_WINDOW_NEW: OnWindowNew(); break;
    case ID_WINDOW_CASCADE: m_mdi->cascadeSubWindows(); break;
    case ID_WINDOW_TILE_HORZ: m_mdi->tileSubWindows(); break;
    case ID_WINDOW_ARRANGE: OnWindowArrange(); break;
    case ID_APP_ABOUT: OnAppAbout(); break;
    case ID_HELP_KEYS: OnHelpKeys(); break;
    case ID_VIEW_MESH_INFO: OnViewMeshInfo(); break;
    case ID_VIEW_LINK_CAMERAS: SetCamerasLinked(!m_linkCameras); break;
    default:
      // Only a command the view reports as handled makes its settings the last ones changed, which
      // SaveSettings falls back on when no view is active.
      if (CTavoView* v = ActiveView(); v && v->OnCommand(id)) RememberViewSettings(v);
      break;
  }
  // Qt has already flipped the tick of a clicked checkable item; this sets it to the actual state,
  // even when the command changed nothing.
  UpdateCommandUi();
}

void CMainFrame::OnFileNew() { m_template->NewDocument(); }

void CMainFrame::OnFileOpen() {
  const DocumentUi& ui = CTavoDoc::Ui();
  // The dialogs are replaceable functions; when none is set, the command does nothing.
  if (!ui.askOpenFiles) return;
  QStringList filters;
  for (const char* f : OpenFileFilters()) filters << Q(f);
  // Qt's file dialogs expect the filters as one string joined by ";;".
  const std::vector<std::string> chosen =
      ui.askOpenFiles(m_lastFolder.toStdString(), filters.join(QStringLiteral(";;")).toStdString());
  QStringList paths;
  for (const std::string& p : chosen) paths << QString::fromStdString(p);
  OpenDocumentFiles(paths);
}

bool CMainFrame::OpenOne(const QString& path, std::string* failure) {
  FileReport report;
  // Made absolute, so that the recent list does not depend on the current folder.
  const QString absolute = QFileInfo(path).absoluteFilePath();
  CTavoDoc* doc = m_template->OpenDocumentFile(absolute.toStdString(), &report);
  if (!doc) {
    // A file that fails to open also leaves the recent list. The caller must pass a non-null
    // `failure`, which is written only in this case.
    RemoveFromRecentFiles(absolute);
    *failure = report.message.empty() ? absolute.toStdString() + ": the file could not be opened" : report.message;
    return false;
  }
  AddToRecentFiles(absolute);
  const QString folder = QFileInfo(absolute).absolutePath();
  // The settings are written only when the folder differs from the last one.
  if (folder != m_lastFolder) {
    m_lastFolder = folder;
    QSettings settings;
    settings.beginGroup(QLatin1String(kOpenFolderGroup));
    settings.setValue(QLatin1String(kOpenFolderKey), m_lastFolder);
  }
  statusBar()->showMessage(Q(kIdleMessage));
  return true;
}

bool CMainFrame::OpenDocumentFile(const QString& path) { return OpenDocumentFiles({path}) == 1; }

int CMainFrame::OpenDocumentFiles(const QStringList& paths) {
  int opened = 0;
  std::vector<std::string> failures;
  for (const QString& p : paths) {
    std::string failure;
    if (OpenOne(p, &failure))
      ++opened;
    else
      failures.push_back(failure);
  }
  // One failure shows its own message, several share one box: two failures among five paths read
  // "2 of the 5 files could not be opened:" with a line for each.
  if (failures.size() == 1) {
    ShowMessage(MessageLevel::Error, failures.front());
  } else if (!failures.empty()) {
    std::string text = std::to_string(failures.size()) + " of the " + std::to_string(paths.size()) +
                       " files could not be opened:";
    for (const std::string& f : failures) text += "\n" + f;
    ShowMessage(MessageLevel::Error, text);
  }
  return opened;
}

void CMainFrame::ShowMessage(MessageLevel level, const std::string& text) {
  // Without a message function the text is dropped silently.
  if (CTavoDoc::Ui().messageBox) CTavoDoc::Ui().messageBox(level, text);
}

void CMainFrame::OnFileClose() {
  CTavoDoc* doc = ActiveDocument();
  if (!doc) return;
  // Closes every window of the document, not just the active one.
  for (CChildFrame* f : Frames())
    if (f->View()->GetDocument() == doc) f->close();
}

void CMainFrame::OnFileSave() {
  CTavoDoc* doc = ActiveDocument();
  if (!doc) return;
  // A document that has no path yet is asked for one.
  if (doc->GetPathName().empty()) {
    OnFileSaveAs();
    return;
  }
  FileReport report;
  if (!doc->OnSaveDocument(doc->GetPathName(), &report))
    ShowMessage(MessageLevel::Error, report.message);
  else if (!report.warning.empty())
    ShowMessage(MessageLevel::Warning, report.warning);
}

void CMainFrame::OnFileSaveAs() {
  CTavoDoc* doc = ActiveDocument();
  const DocumentUi& ui = CTavoDoc::Ui();
  if (!doc || !ui.askSaveFile) return;
  const std::string path = ui.askSaveFile(doc->GetPathName().empty() ? doc->GetTitle() : doc->GetPathName());
  // An empty path means that no file was chosen.
  if (path.empty()) return;
  FileReport report;
  if (!doc->OnSaveDocument(path, &report)) {
    ShowMessage(MessageLevel::Error, report.message);
    return;
  }
  // The new path is taken over only after a successful save, so a failed one leaves the document
  // under its old name.
  doc->SetPathName(path);
  AddToRecentFiles(QFileInfo(QString::fromStdString(path)).absoluteFilePath());
  UpdateTitles();
  if (!report.warning.empty()) ShowMessage(MessageLevel::Warning, report.warning);
}

void CMainFrame::OnFileSaveSnapshot() {
  CTavoView* view = ActiveView();
  if (!view || !view->Renderer().mesh) return;
  SnapshotRequest request = DefaultSnapshotRequest(*view);
  // The request starts with defaults taken from the view, and the dialog may change it; false ends
  // the command without saving.
  if (!AskSnapshot(this, request)) return;
  std::string error;
  if (!SaveSnapshot(*view, request, error)) {
    ShowMessage(MessageLevel::Error, request.path + ": the snapshot could not be saved: " + error);
    return;
  }
  statusBar()->showMessage(QStringLiteral("Saved a picture of %1 x %2 pixels to %3")
                               .arg(request.width)
                               .arg(request.height)
                               .arg(QString::fromStdString(request.path)),
                           8000);
}

void CMainFrame::OnWindowNew() {
  CTavoView* source = ActiveView();
  CTavoDoc* doc = source ? source->GetDocument() : nullptr;
  if (!doc) return;
  const FileCamera camera = source->CurrentFileCamera();
  CChildFrame* frame = CreateFrameFor(doc);
  // The new window starts with the camera of the view it was made from.
  if (frame && doc->GetMesh()) frame->View()->FollowCamera(camera);
}

void CMainFrame::SetCamerasLinked(bool linked) {
  m_linkCameras = linked;
  // Linking brings the other views to the active one's camera at once. Unlinking moves nothing,
  // and each view keeps the camera it has.
  if (CTavoView* v = ActiveView(); linked && v) CameraMoved(v);
  UpdateCommandUi();
}

void CMainFrame::CameraMoved(CTavoView* source) {
  // Serves every view's cameraMoved signal, so the link is tested here and not where the signal is
  // connected. Views without a mesh neither lead nor follow.
  if (!m_linkCameras || !source->Renderer().mesh) return;
  const FileCamera camera = source->CurrentFileCamera();
  for (CChildFrame* f : Frames())
    if (CTavoView* v = f->View(); v != source && v->Renderer().mesh) v->FollowCamera(camera);
}

void CMainFrame::OnWindowArrange() {
  // Minimised child frames go in a row along the bottom of the document area.
  int x = 0;
  for (CChildFrame* f : Frames()) {
    if (!f->isMinimized()) continue;
    // Each frame starts where the previous one ended: widths of 160 give x = 0, 160, 320.
    f->move(x, m_mdi->viewport()->height() - f->height());
    x += f->width();
  }
}

void CMainFrame::OnAppAbout() {
  CAboutBox box(this);
  box.exec();
}

void CMainFrame::OnHelpKeys() {
  // Not modal: the page can stay open beside the view while the keys are tried.
  if (!m_keysBox) m_keysBox = new CKeysBox(this);
  // The page is made once and kept; asking for it again brings the open one to the front.
  m_keysBox->show();
  m_keysBox->raise();
  m_keysBox->activateWindow();
}

CMeshInfoBox* CMainFrame::MeshInfoBox() const { return m_meshInfoBox; }

void CMainFrame::OnViewMeshInfo() {
  CTavoView* view = ActiveView();
  CTavoDoc* doc = view ? view->GetDocument() : nullptr;
  Mesh* mesh = doc ? doc->GetMesh() : nullptr;
  if (!mesh) return;
  const std::string name = doc->GetPathName().empty() ? doc->GetTitle() : doc->GetPathName();
  // Null when the figures could not be computed; the box then says so instead of listing them.
  const MeshHealth* health = view->Overlay().Health(*mesh);
  const std::string text =
      health ? MeshInfoText(name, *mesh, *health) : name + "\nThe figures of this mesh cannot be computed (not enough memory).\n";
  // Not modal, like the keys page: it can stay open beside the view.
  if (!m_meshInfoBox) m_meshInfoBox = new CMeshInfoBox(this);
  m_meshInfoBox->ShowInfo(QString::fromStdString(doc->GetTitle()), QString::fromStdString(text));
  m_meshInfoBox->show();
  m_meshInfoBox->raise();
  m_meshInfoBox->activateWindow();
}

void CMainFrame::RememberViewSettings(const CTavoView* view) {
  if (!view) return;
  // Stored as a copy, so the settings remain after the view is gone.
  m_lastViewSettings = std::make_unique<DrawSettings>(view->Renderer().settings);
}

bool CMainFrame::RestoreWindowSettings() {
  QSettings settings;
  settings.beginGroup(QLatin1String(kWindowGroup));
  const QByteArray geometry = settings.value(QLatin1String(kGeometryKey)).toByteArray();
  // False when nothing usable is stored, which leaves the initial size to the caller. The toolbar
  // must exist by now, as restoreState can only place toolbars it finds.
  if (geometry.isEmpty() || !restoreGeometry(geometry)) return false;
  restoreState(settings.value(QLatin1String(kStateKey)).toByteArray());
  return true;
}

void CMainFrame::SaveSettings() {
  // Keeps the destructor from saving a second time, when the views are already gone.
  m_settingsSaved = true;
  QSettings settings;
  settings.beginGroup(QLatin1String(kWindowGroup));
  settings.setValue(QLatin1String(kGeometryKey), saveGeometry());
  settings.setValue(QLatin1String(kStateKey), saveState());
  settings.endGroup();
  // The views of this run started from the last run's settings and each went its own way;
  // the next run starts from the active one's, or from the one changed last.
  RememberViewSettings(ActiveView());
  if (m_lastViewSettings) SaveViewDefaults(*m_lastViewSettings);
}

void CMainFrame::LoadRecentFiles() {
  QSettings settings;
  settings.beginGroup(QStringLiteral("Recent File List"));
  m_recent.clear();
  // Empty and repeated entries are skipped and the rest close up: File1 and File3 with an empty
  // File2 give a list of two.
  for (int i = 1; i <= kMruSize; ++i) {
    const QString p = settings.value(QStringLiteral("File%1").arg(i)).toString();
    if (!p.isEmpty() && !m_recent.contains(p)) m_recent << p;
  }
  // Without leaving the group, the next one would be nested inside it and the folder not found.
  settings.endGroup();
  settings.beginGroup(QLatin1String(kOpenFolderGroup));
  m_lastFolder = settings.value(QLatin1String(kOpenFolderKey)).toString();
  UpdateRecentFileActions();
}

void CMainFrame::SaveRecentFiles() const {
  QSettings settings;
  settings.beginGroup(QStringLiteral("Recent File List"));
  // Keys past the end of the list are removed, or a shorter list would bring old files back on the
  // next start.
  for (int i = 1; i <= kMruSize; ++i) {
    const QString key = QStringLiteral("File%1").arg(i);
    if (i <= m_recent.size())
      settings.setValue(key, m_recent[i - 1]);
    else
      settings.remove(key);
  }
}

void CMainFrame::AddToRecentFiles(const QString& path) {
  // Removing the path first moves a reopened file to the top instead of listing it twice: b opened
  // from a, b, c gives b, a, c.
  m_recent.removeAll(path);
  m_recent.prepend(path);
  while (m_recent.size() > kMruSize) m_recent.removeLast();
  SaveRecentFiles();
  UpdateRecentFileActions();
}

void CMainFrame::RemoveFromRecentFiles(const QString& path) {
  // removeAll returns how many it took out; at 0 neither the settings nor the menu need an update.
  if (!m_recent.removeAll(path)) return;
  SaveRecentFiles();
  UpdateRecentFileActions();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasUrls()) return;
  // One local file among the dragged items is enough to accept the drag; dropEvent leaves out the
  // others.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) {
      event->acceptProposedAction();
      return;
    }
}

void CMainFrame::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  event->acceptProposedAction();
  QStringList paths;
  for (const QUrl& url : urls)
    if (url.isLocalFile()) paths << url.toLocalFile();
  OpenDocumentFiles(paths);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Saved before the frames are deleted, because the active view's settings are part of what is
  // stored.
  SaveSettings();
  for (CChildFrame* f : Frames()) delete f;
  event->accept();
}
