// The document and its template without any window: opening, failures, saving, views,
// titles, closing, and the two cut commands with their dialog and message box.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "CTavoDoc.h"
#include "DocTemplate.h"
#include "FileReport.h"
#include "Mesh.h"
#include "TestFiles.h"

namespace {


// Keeps what the document last told it, for the tests to compare. OnDocumentClosed sets only the
// flag and leaves mesh as it was, so after a close the tests should look at closed and not follow
// the pointer.
struct CountingView : DocumentView {
  int updates = 0;
  Mesh* mesh = nullptr;
  bool closed = false;
  void OnUpdate() override { ++updates; }
  void OnMeshAttached(Mesh* m) override { mesh = m; }
  void OnDocumentClosed() override { closed = true; }
};

// Records the message boxes and answers the file dialog from a list.
struct ScriptedUi {
  std::vector<std::string> messages;
  std::vector<MessageLevel> levels;
  // Used up from the front, one per dialog. With none left the dialog returns an empty string,
  // which is how the tests play a cancelled dialog.
  std::vector<std::string> answers;
  std::vector<std::string> asked;  // "ext|initial|filter" of every dialog
  ScriptedUi() {
    DocumentUi ui;
    // The callbacks hold this object's address, so it has to stay where it is for as long as they
    // are installed.
    ui.askOpenFile = [this](const std::string& ext, const std::string& initial, const std::string& filter) {
      asked.push_back(ext + "|" + initial + "|" + filter);
      if (answers.empty()) return std::string();
      std::string a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
    ui.messageBox = [this](MessageLevel level, const std::string& text) {
      // Both lists grow together: messages[i] was shown at levels[i].
      messages.push_back(text);
      levels.push_back(level);
    };
    CTavoDoc::SetUi(ui);
  }
  // The callbacks are shared by all documents, since SetUi is static. Installing an empty
  // DocumentUi keeps a later test from calling into this dead object.
  ~ScriptedUi() { CTavoDoc::SetUi(DocumentUi()); }
};

}  // namespace

TEST(CTavoDoc, OpenGivesEveryViewTheMeshAndAFailedOpenGivesNone) {
  CountingView a, b;  // outlive the document, which tells its views when it goes
  CTavoDoc doc;
  doc.AddView(&a);
  FileReport report;
  ASSERT_TRUE(doc.OnOpenDocument(ExamplePath("cube.m"), &report)) << report.message;
  ASSERT_NE(nullptr, doc.GetMesh());
  EXPECT_EQ(8, doc.GetMesh()->vertexCount);
  EXPECT_EQ(doc.GetMesh(), a.mesh);
  doc.AddView(&b);  // a later view gets it too
  EXPECT_EQ(doc.GetMesh(), b.mesh);
  // The view passed in is the one left out: a stays at 0 updates while b gets 1.
  doc.UpdateAllViews(&a);
  EXPECT_EQ(0, a.updates);
  EXPECT_EQ(1, b.updates);

  TempDir dir;
  for (const std::string& name : {std::string("missing.m"), std::string("x.bmp"), std::string("y.gim"), std::string("z.om")}) {
    SCOPED_TRACE(name);
    const std::string path = dir.Path(name);
    // Only missing.m fails for want of a file. The other three exist with a few bytes, so their
    // failure has to come from the name's extension or the content.
    if (name != "missing.m") std::ofstream(path) << "data";
    CTavoDoc other;
    FileReport r;
    EXPECT_FALSE(other.OnOpenDocument(path, &r));
    EXPECT_EQ(nullptr, other.GetMesh());
    EXPECT_NE(std::string::npos, r.message.find(path));
  }
}

TEST(CTavoDoc, SavingNeedsAMeshAndReportsWriterFailures) {
  TempDir dir;
  CTavoDoc empty;
  FileReport report;
  EXPECT_FALSE(empty.OnSaveDocument(dir.Path("a.m"), &report));
  EXPECT_NE(std::string::npos, report.message.find("no mesh"));

  CTavoDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(ExamplePath("cube.m"), &report));
  EXPECT_TRUE(doc.OnSaveDocument(dir.Path("b.m"), &report));
  const std::string wrl = dir.Path("c.wrl");
  // The temporary stream is closed at the end of this statement, so "old" is on disk before the
  // save is tried. The failed save must leave it there; reading back one word is enough, as the
  // old text has no spaces.
  std::ofstream(wrl) << "old";
  EXPECT_FALSE(doc.OnSaveDocument(wrl, &report));
  EXPECT_NE(std::string::npos, report.message.find("c.wrl"));
  std::ifstream in(wrl);
  std::string text;
  in >> text;
  EXPECT_EQ("old", text);
  EXPECT_FALSE(doc.IsModified());
}

TEST(CDocTemplate, NumbersNewDocumentsTitlesOpenedOnesAndClosesWithTheLastView) {
  CDocTemplate docs("TavoViewer");
  // Declared after docs and so destroyed before it. A document that goes tells its views, which is
  // why the test closes all documents while the views still live.
  std::vector<std::unique_ptr<CountingView>> views;
  // Runs for each document that gets a frame, so views[0] and views[1] belong to the two new
  // documents and views[2] to the cube. The documents keep raw pointers; unique_ptr keeps each
  // view in place when the vector grows.
  docs.SetFrameFactory([&](CTavoDoc* d) {
    views.push_back(std::make_unique<CountingView>());
    d->AddView(views.back().get());
    return true;
  });
  CTavoDoc* first = docs.NewDocument();
  CTavoDoc* second = docs.NewDocument();
  ASSERT_TRUE(first && second);
  EXPECT_EQ("TavoViewer1", first->GetTitle());
  EXPECT_EQ("TavoViewer2", second->GetTitle());
  EXPECT_EQ(nullptr, second->GetMesh());

  FileReport report;
  CTavoDoc* cube = docs.OpenDocumentFile(ExamplePath("cube.m"), &report);
  ASSERT_NE(nullptr, cube);
  EXPECT_EQ("cube.m", cube->GetTitle());
  EXPECT_EQ(nullptr, docs.OpenDocumentFile(ExamplePath("no-such.m"), &report));
  EXPECT_EQ(3u, docs.GetDocuments().size());  // the failed open made no document

  docs.UpdateAllDocuments();
  for (const auto& v : views) EXPECT_EQ(1, v->updates);

  CountingView extra;
  cube->AddView(&extra);
  // The cube has two views here, its own and extra, so taking one away must not close it.
  cube->RemoveView(views[2].get());
  EXPECT_TRUE(docs.Contains(cube));
  cube->RemoveView(&extra);  // the last view: the document goes
  // The pointer may only be compared from here on, not followed, because the document went with
  // its last view.
  EXPECT_FALSE(docs.Contains(cube));
  EXPECT_EQ(2u, docs.GetDocuments().size());

  docs.CloseAllDocuments();  // views still showing a document are told it is gone
  EXPECT_TRUE(views[0]->closed);
  // This document was made by NewDocument and never had a mesh, so its view has none to show
  // either.
  EXPECT_EQ(nullptr, views[0]->mesh);
}

TEST(CTavoDoc, CutCommandsAskForAFileReportAndRedraw) {
  ScriptedUi ui;
  CountingView view;
  CTavoDoc doc;
  doc.AddView(&view);
  EXPECT_FALSE(doc.CanUseCutCommands());
  doc.OnLoadCuts();  // no mesh: nothing is asked
  EXPECT_TRUE(ui.asked.empty());

  FileReport report;
  ASSERT_TRUE(doc.OnOpenDocument(ExamplePath("cube.m"), &report));
  EXPECT_TRUE(doc.CanUseCutCommands());
  // Revision is the mark by which a change of the cuts is noticed: it must stay the same after a
  // cancelled dialog and differ after a load or a clear.
  const std::uint64_t opened = doc.GetMesh()->Revision();

  doc.OnLoadCuts();  // cancelled: nothing happens
  ASSERT_EQ(1u, ui.asked.size());
  // The first two fields are the extension and the suggested name. All that follows is the filter,
  // which has bars of its own, including the two at the end.
  EXPECT_EQ("cut|test.cut|Cuts file(*.cut)|*.cut|All files(*.*)|*.*||", ui.asked[0]);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(0, view.updates);
  EXPECT_EQ(opened, doc.GetMesh()->Revision());

  TempDir dir;
  const std::string good = dir.Path("edges.cut");
  std::ofstream(good) << "2\n0 3\n3 2\n";  // two edges of the cube's first face (1 4 3 2)
  const std::string missing = dir.Path("missing.cut");
  // The first call takes the good file and the second the missing one, so one success and one
  // failure are reported in that order.
  ui.answers = {good, missing};
  doc.OnLoadCuts();
  doc.OnLoadCuts();
  ASSERT_EQ(2u, ui.messages.size());
  EXPECT_EQ("Succeed", ui.messages[0]);
  // rfind with position 0 finds the text only at the very start, so this checks the beginning of
  // the message and leaves the reason after the path open.
  EXPECT_EQ(0u, ui.messages[1].rfind("Failed\n\n" + missing + ": ", 0)) << ui.messages[1];
  EXPECT_EQ((std::vector<MessageLevel>{MessageLevel::Information, MessageLevel::Error}), ui.levels);
  EXPECT_EQ(2, view.updates);
  Mesh& m = *doc.GetMesh();
  // The marks of the good file are still there although a failed load came after it.
  EXPECT_EQ(1, m.Cut(m.FindHalfEdge(0, 3)));
  EXPECT_EQ(1, m.Cut(m.FindHalfEdge(3, 2)));
  EXPECT_EQ(0, m.Cut(m.FindHalfEdge(3, 0)));  // the twin is not marked
  const std::uint64_t marked = m.Revision();
  EXPECT_NE(opened, marked);  // views record the mesh again

  doc.OnClearCuts();
  EXPECT_EQ(3, view.updates);
  EXPECT_NE(marked, m.Revision());
  for (int h = 0; h < m.halfEdgeCount; ++h) EXPECT_EQ(0, m.Cut(h)) << h;
}

TEST(CTavoDoc, LoadCutsWarnsWithTheMarkedCountAndTheFirstRejectedPairs) {
  ScriptedUi ui;
  CTavoDoc doc;
  FileReport report;
  ASSERT_TRUE(doc.OnOpenDocument(ExamplePath("cube.m"), &report));
  TempDir dir;
  struct Row {
    const char* name;
    std::string file;
    std::string text;
  };
  std::string seven = "8\n0 3\n";
  for (int i = 0; i < 7; ++i) seven += "0 2\n";  // a diagonal of the first face: no edge
  const Row rows[] = {
      {"rejected pairs", "5\n0 3\n8 1\n3 2\n1 -1\n2 0\n",
       "Marked 2 of 5 cut pairs from seam.cut.\n\n"
       "3 pairs were rejected:\n"
       "line 3: Vertex 8 does not exist.\n"
       "line 5: Vertex -1 does not exist.\n"
       "line 6: Edge (2, 0) does not exist."},
      {"more rejected than listed", seven,
       "Marked 1 of 8 cut pairs from seam.cut.\n\n"
       "7 pairs were rejected:\n"
       "line 3: Edge (0, 2) does not exist.\nline 4: Edge (0, 2) does not exist.\n"
       "line 5: Edge (0, 2) does not exist.\nline 6: Edge (0, 2) does not exist.\n"
       "line 7: Edge (0, 2) does not exist.\nand 2 more."},
      {"an early end", "3\n0 3\n9 9\n",
       "Marked 1 of 3 cut pairs from seam.cut.\n\n"
       "1 pair was rejected:\n"
       "line 3: Vertex 9 does not exist.\n\n"
       "line 3: File terminates prematurely, after 2 of the 3 pairs."},
  };
  // All rows load into the same document. The count in the message is that of the current load:
  // the second row says 1 although the first row had marked two edges.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = dir.Path("seam.cut");
    std::ofstream(path) << r.file;
    ui.answers = {path};
    // Cleared for each row, so that comparing with a list of one also proves that a load shows a
    // single box.
    ui.messages.clear();
    ui.levels.clear();
    doc.OnLoadCuts();
    EXPECT_EQ((std::vector<std::string>{r.text}), ui.messages);
    EXPECT_EQ((std::vector<MessageLevel>{MessageLevel::Warning}), ui.levels);
  }
}

TEST(CTavoDoc, ReloadReadsTheFileAgainAndAFailureKeepsTheMesh) {
  // A reload reaches views through OnMeshReloaded and not OnMeshAttached, so it is counted apart
  // from the first open.
  struct ReloadView : CountingView {
    int reloads = 0;
    void OnMeshReloaded(Mesh* m) override {
      ++reloads;
      mesh = m;
    }
  };
  TempDir dir;
  const std::string path = dir.Path("shape.off");
  std::ofstream(path) << "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
  ReloadView view;
  CTavoDoc doc;
  doc.AddView(&view);
  FileReport report;
  ASSERT_TRUE(doc.OnOpenDocument(path, &report)) << report.message;
  // Reload takes the file from the document's path name. A document without one refuses, as the
  // untitled one at the end does.
  doc.SetPathName(path);
  EXPECT_EQ(3, doc.GetMesh()->vertexCount);

  std::ofstream(path) << "OFF\n4 2 0\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n3 0 1 2\n3 1 3 2\n";  // changed on disk
  ASSERT_TRUE(doc.Reload(&report)) << report.message;
  EXPECT_EQ(4, doc.GetMesh()->vertexCount);
  EXPECT_EQ(1, view.reloads);
  EXPECT_EQ(doc.GetMesh(), view.mesh);

  // The header stops after two of its three counts, so the reader fails before there is a mesh to
  // swap in.
  std::ofstream(path) << "OFF\n4 2\n";  // broken: the mesh read before stays
  const Mesh* kept = doc.GetMesh();
  EXPECT_FALSE(doc.Reload(&report));
  EXPECT_NE(std::string::npos, report.message.find("shape.off"));
  // The very same mesh object must remain, not an equal copy, since views hold pointers to it.
  // They are not told of the failed reload, so reloads stays at 1.
  EXPECT_EQ(kept, doc.GetMesh());
  EXPECT_EQ(1, view.reloads);

  CTavoDoc untitled;
  // With no path to name, the message begins with the title.
  untitled.SetTitle("TavoViewer1");
  EXPECT_FALSE(untitled.Reload(&report));
  EXPECT_EQ("TavoViewer1: this document has no file to read again", report.message);
}
