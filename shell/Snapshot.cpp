/*
 * Saves the picture a view shows as a PNG of a chosen size. DefaultSnapshotRequest proposes size
 * and path, AskSnapshot lets the user or an installed asker change them, and SaveSnapshot repeats
 * the view's state in a separate off-screen renderer and writes the file. The view is only read,
 * so its own renderer keeps its size and settings.
 */
#include "Snapshot.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "CTavoDoc.h"
#include "CTavoView.h"
#include "Mesh.h"
#include "Screenshot.h"
#include "TextPanelImage.h"

namespace {

// Empty until SetSnapshotAsker is called; an empty asker means the dialog is used, so setting an
// empty one brings the dialog back.
SnapshotAsker& Asker() {
  static SnapshotAsker asker;
  return asker;
}

// The dialog: file (with a Browse button), width, height, transparent background.
bool AskWithDialog(QWidget* parent, SnapshotRequest& r) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("Save Snapshot"));
  auto* path = new QLineEdit(QString::fromStdString(r.path));
  auto* browse = new QPushButton(QStringLiteral("Browse..."));
  QObject::connect(browse, &QPushButton::clicked, &dialog, [&dialog, path] {
    const QString chosen = QFileDialog::getSaveFileName(&dialog, QStringLiteral("Save Snapshot"), path->text(),
                                                        QStringLiteral("PNG images (*.png)"));
    // A cancelled file dialog returns an empty string, and the path typed so far stays.
    if (!chosen.isEmpty()) path->setText(chosen);
  });
  auto* file = new QHBoxLayout;
  file->addWidget(path);
  file->addWidget(browse);
  auto side = [](int value) {
    auto* box = new QSpinBox;
    // The range must come before the value: a new QSpinBox ends at 99 and would cut 800 down to
    // that. The limits match those of --size.
    box->setRange(1, 16384);
    box->setValue(value);
    box->setSuffix(QStringLiteral(" px"));
    return box;
  };
  QSpinBox* width = side(r.width);
  QSpinBox* height = side(r.height);
  auto* transparent = new QCheckBox(QStringLiteral("Transparent background"));
  transparent->setChecked(r.transparent);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // Widgets and nested layouts made without a parent come to belong to the dialog through this
  // layout, so they are deleted with it.
  auto* form = new QFormLayout(&dialog);
  form->addRow(QStringLiteral("File:"), file);
  form->addRow(QStringLiteral("Width:"), width);
  form->addRow(QStringLiteral("Height:"), height);
  form->addRow(transparent);
  form->addRow(buttons);
  // A blank path counts as cancelling. The request is changed only after this test, so on false it
  // is as the caller gave it.
  if (dialog.exec() != QDialog::Accepted || path->text().trimmed().isEmpty()) return false;
  r.path = path->text().trimmed().toStdString();
  r.width = width->value();
  r.height = height->value();
  r.transparent = transparent->isChecked();
  return true;
}

}  // namespace

void SetSnapshotAsker(SnapshotAsker asker) { Asker() = std::move(asker); }

bool AskSnapshot(QWidget* parent, SnapshotRequest& request) {
  return Asker() ? Asker()(parent, request) : AskWithDialog(parent, request);
}

SnapshotRequest DefaultSnapshotRequest(const CTavoView& view) {
  SnapshotRequest r;
  const double dpr = view.devicePixelRatioF();
  // Widget sizes are in logical pixels, so they are scaled to device pixels and rounded: 801 at a
  // ratio of 1.5 gives 1202. At least 1 keeps a collapsed view valid.
  r.width = std::max(1, int(view.width() * dpr + 0.5));
  r.height = std::max(1, int(view.height() * dpr + 0.5));
  const CTavoDoc* doc = view.GetDocument();
  if (doc && !doc->GetPathName().empty()) {
    const QFileInfo file(QString::fromStdString(doc->GetPathName()));
    // Only the last extension is replaced: part.v2.obj proposes part.v2.png beside the mesh.
    r.path = (file.absolutePath() + QLatin1Char('/') + file.completeBaseName() + QStringLiteral(".png")).toStdString();
  } else if (doc) {
    r.path = doc->GetTitle() + ".png";
  }
  return r;
}

bool SaveSnapshot(const CTavoView& view, const SnapshotRequest& r, std::string& error) {
  const MeshRenderer& shown = view.Renderer();
  if (!shown.mesh) {
    error = "the view shows no mesh";
    return false;
  }
  PictureRenderer pictures;
  if (!pictures.Create(r.width, r.height, error)) return false;
  MeshRenderer& renderer = pictures.Renderer();
  // The mesh is shared with the view, not copied, so it must outlive the rendering below.
  renderer.AttachMesh(shown.mesh);
  renderer.settings = shown.settings;
  renderer.camera = shown.camera;
  renderer.scene.clearColor[0] = shown.scene.clearColor[0];
  renderer.scene.clearColor[1] = shown.scene.clearColor[1];
  renderer.scene.clearColor[2] = shown.scene.clearColor[2];
  pictures.Overlay().CopyStateFrom(view.Overlay());
  const std::vector<std::string> lines = view.TextPanelLines();
  // The lines are taken from the view once and captured by value, so the panel shows the view's
  // text and not one built from the new renderer.
  renderer.SetTextPanelPainter(
      [lines](const MeshRenderer&, double dpr, OverlayImage& image) { return PaintTextPanel(lines, dpr, image); });
  QImage image;
  // Nothing is written unless rendering worked, and error holds the reason of the step that
  // failed.
  const bool ok = pictures.Render(r.transparent, image, error) && SavePng(r.path, image, r.transparent, error);
  renderer.AttachMesh(nullptr);
  return ok;
}
