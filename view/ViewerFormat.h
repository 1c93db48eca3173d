// The surface format every view needs; set before the QApplication is made.
#pragma once

/// A 2.1 compatibility context (the fixed-function pipeline), 8 bits per channel, depth 24,
/// no multisampling (identification colours must read back exactly), shared contexts.
void SetViewerSurfaceFormat();
