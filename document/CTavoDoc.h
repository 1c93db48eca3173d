// The viewer's document: one opened mesh file, shown in one or more views. The document
// owns its Mesh; the views hold a non-owning pointer to it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct FileReport;
class Mesh;
class CTavoDoc;

/// What a document asks of each of its views.
class DocumentView {
 public:
  virtual ~DocumentView() = default;
  /// Draws the document again (the document or the camera changed).
  virtual void OnUpdate() = 0;
  /// The document's mesh, from now on (null: none).
  virtual void OnMeshAttached(Mesh* mesh) = 0;
  /// The content of the document's mesh changed (its cut marks; its revision is raised
  /// already): draws it again from it.
  virtual void OnMeshChanged() { OnUpdate(); }
  /// The document's file was read again into this mesh (null: none): the view shows it
  /// and keeps its camera.
  virtual void OnMeshReloaded(Mesh* mesh) { OnMeshAttached(mesh); }
  /// The document is being deleted while the view still shows it.
  virtual void OnDocumentClosed() {}
};

/// What a message box tells: its icon.
enum class MessageLevel { Information, Warning, Error };

/// The dialogs and message boxes behind the document's commands, replaceable for tests.
struct DocumentUi {
  /// Open-file dialog: default extension, initial name, filter ("Name|*.ext|...||");
  /// returns the chosen path, or an empty string when the user cancels.
  std::function<std::string(const std::string& defaultExt, const std::string& initialName, const std::string& filter)>
      askOpenFile;
  /// Open-file dialog for several existing files, starting in `folder` (empty: the working
  /// folder), with name filters "Name (*.a *.b)" separated by ";;", the first one chosen;
  /// returns the chosen paths, none when the user cancels.
  std::function<std::vector<std::string>(const std::string& folder, const std::string& filters)> askOpenFiles;
  /// Save-file dialog with an initial name; empty when cancelled.
  std::function<std::string(const std::string& initialName)> askSaveFile;
  /// A modal message box with one OK button and the icon of `level`.
  std::function<void(MessageLevel level, const std::string& text)> messageBox;
};

struct CutReport;

/// The text of the box after "Load Cuts...", and its level: "Succeed" when every pair
/// was marked, "Failed" with the reason when the file was not used, otherwise how many
/// pairs were marked and the first rejected ones with their lines and reasons.
std::string CutLoadMessage(const CutReport& report, const std::string& fileName, MessageLevel* level);

class CTavoDoc {
 public:
  CTavoDoc();
  virtual ~CTavoDoc();
  CTavoDoc(const CTavoDoc&) = delete;
  CTavoDoc& operator=(const CTavoDoc&) = delete;

  /// A new document has no mesh; its views stay empty.
  bool OnNewDocument();
  /// Reads the file into a new mesh and hands it to every view. A file that cannot be read
  /// leaves the document without a mesh and returns false with the reason in `report`.
  bool OnOpenDocument(const std::string& path, FileReport* report);
  /// Reads the document's file again into a new mesh and hands it to every view, which
  /// keeps its camera. A file that cannot be read (or a document without a file) keeps
  /// the mesh it had and returns false with the reason in `report`.
  bool Reload(FileReport* report);
  /// Saves the mesh through Mesh::Save; false with the reason (also without a mesh).
  bool OnSaveDocument(const std::string& path, FileReport* report);

  bool IsModified() const { return m_modified; }
  void SetModifiedFlag(bool modified = true) { m_modified = modified; }

  Mesh* GetMesh() const { return m_mesh.get(); }
  const std::string& GetTitle() const { return m_title; }
  void SetTitle(const std::string& title) { m_title = title; }
  const std::string& GetPathName() const { return m_path; }
  /// Sets the path and makes its file name the title.
  void SetPathName(const std::string& path);

  void AddView(DocumentView* view);
  /// Removes the view; when it was the last one, the closing handler runs (it may delete
  /// the document, so nothing may follow it).
  void RemoveView(DocumentView* view);
  const std::vector<DocumentView*>& GetViews() const { return m_views; }
  /// Asks every view (except `sender`) to draw again.
  void UpdateAllViews(DocumentView* sender = nullptr);
  /// After a change of the mesh's content in place: raises the mesh's revision and tells
  /// every view.
  void MeshChanged();
  void SetLastViewClosedHandler(std::function<void(CTavoDoc*)> handler) { m_onLastView = std::move(handler); }

  /// "Load Cuts...": asks for a cut file, loads it, shows what CutLoadMessage says, redraws.
  void OnLoadCuts();
  /// "Clear Cuts": removes every cut mark and redraws.
  void OnClearCuts();
  /// The two cut commands are enabled only while the document has a mesh.
  bool CanUseCutCommands() const { return m_mesh != nullptr; }

  static void SetUi(DocumentUi ui);
  static const DocumentUi& Ui();

 private:
  std::unique_ptr<Mesh> m_mesh;
  std::vector<DocumentView*> m_views;
  std::string m_title;
  std::string m_path;
  bool m_modified = false;
  std::function<void(CTavoDoc*)> m_onLastView;
};
