// The strip mesh file: every resampled point as a vertex with its surface parameters in
// `uv`, every strip triangle as a face tagged with its strip's index.
#pragma once

#include <string>
#include <vector>

#include "Sampling.h"
#include "Strip.h"

/// The text of the mesh file: vertex lines (curve by curve) then face lines (strip by
/// strip, faces numbered from 1). With several threads, the lines of several curves and
/// strips are formatted at once: the same text.
std::string StripMeshText(const std::vector<PointList>& curves, const std::vector<Strip>& strips, int threads = 1);

/// Writes the mesh file through a temporary file beside it, which replaces `path` only
/// when it is complete. False with the reason when the file cannot be created, written,
/// synced, closed or renamed; the file at `path` is then as it was.
bool WriteStripMesh(const char* path, const std::vector<PointList>& curves, const std::vector<Strip>& strips,
                    std::string* reason, int threads = 1);
