// The layout of the curves that bound the strips: checked before any strip is built.
#pragma once

#include <string>

#include "Curves.h"
#include "SplineFile.h"

/// Checks the curves of a spline file's segments (curve k from segment k + 1) as the
/// strips need them, in the parameter plane: consecutive curves run the same way, do not
/// cross or touch (apart from common ends) and do not coincide; every strip lies on the
/// same side of the curve before it as the first strip does, so the strips follow each
/// other in order; and not every curve, nor two consecutive ones, lacks a length on the
/// surface (one such curve, the point of a gore, is fine). Returns "" when the layout is
/// sound, else one sentence naming the segments (1-based) and their lines. The pairs of
/// curves are checked on up to `threads` threads at once.
std::string CheckCurveLayout(const CurveList& curves, const SplineData& data, int threads = 1);
