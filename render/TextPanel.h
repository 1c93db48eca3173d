// The lines of the text panel ("Show Text Info"): the file, the counts, the view's mode
// and material, and the selection.
#pragma once

#include <string>
#include <vector>

class Mesh;
struct DrawSettings;

/// The text of the render mode (1 ... 7) and of the pick mode (1 ... 3).
const char* RenderModeName(int mode);
const char* PickModeName(int mode);

/// The panel's lines for a view of `mesh` (may be null) loaded from `fileName`.
std::vector<std::string> TextPanelLines(const Mesh* mesh, const std::string& fileName, const DrawSettings& settings);
