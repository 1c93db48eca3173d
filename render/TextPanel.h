// The lines of the text panel ("Show Text Info"): the file, the counts, the view's mode
// and material, and the selection.
#pragma once

#include <string>
#include <vector>

#include "RenderModes.h"

class Mesh;
struct DrawSettings;

/// The text of a render mode and of a pick mode ("none" for PickMode::None and for values
/// outside the modes).
const char* RenderModeName(RenderMode mode);
const char* PickModeName(PickMode mode);

/// The panel's lines for a view of `mesh` (may be null) loaded from `fileName`. Picked
/// positions are given as the mesh holds them: in the file's coordinates.
std::vector<std::string> TextPanelLines(const Mesh* mesh, const std::string& fileName, const DrawSettings& settings);
