// File > Save Snapshot...: a picture of the active view, at any size, written with the code
// of tavo --screenshot (PictureRenderer): the view's settings, camera and overlays.
#pragma once

#include <functional>
#include <string>

class CTavoView;
class QWidget;

/// What the snapshot's dialog asks for.
struct SnapshotRequest {
  std::string path;
  int width = 0;  // pixels, 1 ... 16384
  int height = 0;
  bool transparent = false;  // the background gets alpha 0
};

/// Asks for the snapshot's file, size and background, starting from `request`; false when
/// the user cancels. The standard one is a dialog; tests put in their own.
using SnapshotAsker = std::function<bool(QWidget* parent, SnapshotRequest& request)>;
void SetSnapshotAsker(SnapshotAsker asker);  // null: the dialog
bool AskSnapshot(QWidget* parent, SnapshotRequest& request);

/// The request a view starts from: its own size in framebuffer pixels and a PNG file
/// beside its document's file, named as it.
SnapshotRequest DefaultSnapshotRequest(const CTavoView& view);

/// Draws the view as it is (mesh, settings, camera, overlays, text panel) off-screen at
/// the requested size and saves it; false with the reason in `error`.
bool SaveSnapshot(const CTavoView& view, const SnapshotRequest& request, std::string& error);
