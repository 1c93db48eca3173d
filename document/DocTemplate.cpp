/*
 * Owns the open documents from creation to deletion. New and opened documents both pass through
 * Adopt, which installs the closing handler, stores the document and asks for its frame. Deletion
 * runs through CloseDocument, whether the last view closed, the frame failed or the template
 * itself goes.
 */
#include "DocTemplate.h"

#include <algorithm>

#include "FileReport.h"

CDocTemplate::CDocTemplate(std::string docName) : m_docName(std::move(docName)) {}

CDocTemplate::~CDocTemplate() { CloseAllDocuments(); }

CTavoDoc* CDocTemplate::Adopt(std::unique_ptr<CTavoDoc> doc) {
  CTavoDoc* raw = doc.get();
  raw->SetLastViewClosedHandler([this](CTavoDoc* d) { CloseDocument(d); });
  // Stored before the factory runs, so that Contains and CloseDocument already know the document
  // while its frame is being made.
  m_docs.push_back(std::move(doc));
  if (m_frameFactory && !m_frameFactory(raw)) {
    CloseDocument(raw);
    return nullptr;
  }
  return raw;
}

CTavoDoc* CDocTemplate::NewDocument() {
  auto doc = std::make_unique<CTavoDoc>();
  if (!doc->OnNewDocument()) return nullptr;
  doc->SetTitle(m_docName + std::to_string(++m_untitledCount));
  return Adopt(std::move(doc));
}

CTavoDoc* CDocTemplate::OpenDocumentFile(const std::string& path, FileReport* report) {
  auto doc = std::make_unique<CTavoDoc>();
  if (!doc->OnOpenDocument(path, report)) return nullptr;
  doc->SetPathName(path);
  return Adopt(std::move(doc));
}

bool CDocTemplate::Contains(const CTavoDoc* doc) const {
  return std::any_of(m_docs.begin(), m_docs.end(), [doc](const auto& d) { return d.get() == doc; });
}

void CDocTemplate::CloseDocument(CTavoDoc* doc) {
  const auto it = std::find_if(m_docs.begin(), m_docs.end(), [doc](const auto& d) { return d.get() == doc; });
  if (it == m_docs.end()) return;
  // Taken out of the list before it is destroyed, so a nested call for the same document finds
  // nothing and returns.
  std::unique_ptr<CTavoDoc> keep = std::move(*it);
  m_docs.erase(it);
  keep->SetLastViewClosedHandler(nullptr);
}

void CDocTemplate::CloseAllDocuments() {
  while (!m_docs.empty()) CloseDocument(m_docs.back().get());
}

void CDocTemplate::UpdateAllDocuments() {
  for (const auto& d : m_docs) d->UpdateAllViews();
}
