/*
 * Keeps one mesh and the list of views that draw it, and tells the views when the mesh is
 * attached, read again or edited in place. Opening and reloading read into a separate Mesh and
 * take it over only after the read succeeded. The cut commands edit the current mesh and end in
 * MeshChanged, which notifies the views. Dialogs come from a single DocumentUi shared by the
 * documents of the process.
 */
#include "CTavoDoc.h"

#include <algorithm>
#include <cstdio>

#include "CutFile.h"
#include "FileReport.h"
#include "Mesh.h"

namespace {
DocumentUi& UiStore() {
  static DocumentUi ui;
  return ui;
}
}  // namespace

CTavoDoc::CTavoDoc() = default;

// The list is copied and emptied first: a view that calls RemoveView from one of these callbacks
// is then not found, so the last-view handler cannot start on a document already being destroyed.
// The mesh itself goes after this body, when the views have been given null.
CTavoDoc::~CTavoDoc() {
  const std::vector<DocumentView*> views = m_views;
  m_views.clear();
  for (DocumentView* v : views) {
    v->OnMeshAttached(nullptr);
    v->OnDocumentClosed();
  }
}

void CTavoDoc::SetUi(DocumentUi ui) { UiStore() = std::move(ui); }
const DocumentUi& CTavoDoc::Ui() { return UiStore(); }

bool CTavoDoc::OnNewDocument() {
  m_mesh.reset();
  m_path.clear();
  return true;
}

// "/data/part.m" gives the title "part.m"; a path without a slash is its own title.
void CTavoDoc::SetPathName(const std::string& path) {
  m_path = path;
  const std::size_t slash = path.find_last_of('/');
  m_title = slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// What a successful read could not take as the file gave it (a header line that was
// skipped, say) goes to standard error.
void PrintLoadWarning(const FileReport* report) {
  if (report && !report->warning.empty()) std::fputs(("tavo: " + report->warning + "\n").c_str(), stderr);
}

}  // namespace

// Leaves m_path alone: the caller sets it with SetPathName, and until then Reload refuses to run.
bool CTavoDoc::OnOpenDocument(const std::string& path, FileReport* report) {
  auto mesh = std::make_unique<Mesh>();
  FileReport own;
  // With no report from the caller a local one is used, so that a warning can still be printed.
  if (!report) report = &own;
  if (!mesh->Load(path.c_str(), report)) return false;
  PrintLoadWarning(report);
  m_mesh = std::move(mesh);
  for (DocumentView* v : m_views) v->OnMeshAttached(m_mesh.get());
  return true;
}

bool CTavoDoc::Reload(FileReport* report) {
  if (m_path.empty()) {
    Fail(report, FileError::Unsupported, m_title.c_str(), 0, "this document has no file to read again");
    return false;
  }
  auto mesh = std::make_unique<Mesh>();
  FileReport own;
  if (!report) report = &own;
  if (!mesh->Load(m_path.c_str(), report)) return false;
  PrintLoadWarning(report);
  std::unique_ptr<Mesh> old = std::move(m_mesh);
  m_mesh = std::move(mesh);
  for (DocumentView* v : m_views) v->OnMeshReloaded(m_mesh.get());
  return true;  // the old mesh goes only after no view points to it
}

bool CTavoDoc::OnSaveDocument(const std::string& path, FileReport* report) {
  if (!m_mesh) {
    Fail(report, FileError::Unsupported, path.c_str(), 0, "this document has no mesh to save");
    return false;
  }
  return m_mesh->Save(path.c_str(), report) == 1;
}

// Adding a view twice has no effect. A new view gets the current mesh at once, which is null for
// an empty document.
void CTavoDoc::AddView(DocumentView* view) {
  if (std::find(m_views.begin(), m_views.end(), view) != m_views.end()) return;
  m_views.push_back(view);
  view->OnMeshAttached(m_mesh.get());
}

void CTavoDoc::RemoveView(DocumentView* view) {
  const auto it = std::find(m_views.begin(), m_views.end(), view);
  // An unknown view returns here, so the handler runs only for the removal that empties the list.
  if (it == m_views.end()) return;
  m_views.erase(it);
  if (m_views.empty() && m_onLastView) m_onLastView(this);
}

void CTavoDoc::UpdateAllViews(DocumentView* sender) {
  for (DocumentView* v : m_views)
    if (v != sender) v->OnUpdate();
}

void CTavoDoc::MeshChanged() {
  // The revision has to rise before the views are told, since a view may redraw inside its
  // callback.
  if (m_mesh) m_mesh->NoteChanged();  // what was drawn from the mesh is drawn again
  for (DocumentView* v : m_views) v->OnMeshChanged();
}

void CTavoDoc::OnLoadCuts() {
  if (!m_mesh) return;
  const DocumentUi& ui = Ui();
  if (!ui.askOpenFile) return;
  const std::string path = ui.askOpenFile("cut", "test.cut", "Cuts file(*.cut)|*.cut|All files(*.*)|*.*||");
  if (path.empty()) return;
  CutReport report;
  m_mesh->LoadCuts(path.c_str(), &report);
  MessageLevel level = MessageLevel::Information;
  const std::size_t slash = path.find_last_of('/');
  const std::string text = CutLoadMessage(report, slash == std::string::npos ? path : path.substr(slash + 1), &level);
  if (ui.messageBox) ui.messageBox(level, text);
  MeshChanged();  // also after a failure: the file may have been read in part
}

std::string CutLoadMessage(const CutReport& report, const std::string& fileName, MessageLevel* level) {
  if (!report.opened) {
    *level = MessageLevel::Error;
    return "Failed\n\n" + report.message;
  }
  // A blank cut file also ends here, because 0 marked equals 0 announced.
  if (report.AllMarked()) {
    *level = MessageLevel::Information;
    return "Succeed";
  }
  *level = MessageLevel::Warning;
  std::string text = "Marked " + std::to_string(report.marked) + " of " + std::to_string(report.announced) +
                     " cut pairs from " + fileName + ".";
  if (report.rejected > 0) {
    text += "\n\n" + std::to_string(report.rejected) + (report.rejected == 1 ? " pair was" : " pairs were") +
            " rejected:";
    for (const CutReport::Rejected& r : report.firstRejected)
      text += "\nline " + std::to_string(r.line) + ": " + r.reason;
    // With 7 rejected pairs and 5 kept in the list, the text ends in "and 2 more."
    const long long more = report.rejected - (long long)report.firstRejected.size();
    if (more > 0) text += "\nand " + std::to_string(more) + " more.";
  }
  if (report.endedEarly) {
    // Each pair read is either marked or rejected, so their sum is the number read before the
    // stop: 3 marked and 1 rejected of 10 gives "after 4 of the 10 pairs".
    text += "\n\nline " + std::to_string(report.endLine) + ": File terminates prematurely, after " +
            std::to_string(report.marked + report.rejected) + " of the " + std::to_string(report.announced) +
            " pairs.";
  }
  return text;
}

void CTavoDoc::OnClearCuts() {
  if (!m_mesh) return;
  m_mesh->ClearCuts();
  MeshChanged();
}
