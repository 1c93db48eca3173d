// The one document template of the viewer: it creates documents ("TavoViewer1", ... for
// new ones), asks the shell for a frame and view for each, and deletes a document when its
// last view closes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CTavoDoc.h"

class CDocTemplate {
 public:
  /// Creates the frame and view of a new or opened document; false when it cannot.
  using FrameFactory = std::function<bool(CTavoDoc*)>;

  explicit CDocTemplate(std::string docName = "TavoViewer");
  ~CDocTemplate();
  CDocTemplate(const CDocTemplate&) = delete;
  CDocTemplate& operator=(const CDocTemplate&) = delete;

  void SetFrameFactory(FrameFactory factory) { m_frameFactory = std::move(factory); }

  /// "&New": an empty document titled docName + running number, with its frame.
  CTavoDoc* NewDocument();
  /// "&Open...": reads the file first; on failure no document is made and `report` says
  /// why. Otherwise the document, titled by the file name, gets its frame.
  CTavoDoc* OpenDocumentFile(const std::string& path, FileReport* report);
  /// Deletes the document (its views must be gone or going).
  void CloseDocument(CTavoDoc* doc);
  void CloseAllDocuments();

  const std::vector<std::unique_ptr<CTavoDoc>>& GetDocuments() const { return m_docs; }
  bool Contains(const CTavoDoc* doc) const;
  /// Every view of every document draws again.
  void UpdateAllDocuments();

 private:
  CTavoDoc* Adopt(std::unique_ptr<CTavoDoc> doc);

  std::string m_docName;
  int m_untitledCount = 0;
  std::vector<std::unique_ptr<CTavoDoc>> m_docs;
  FrameFactory m_frameFactory;
};
