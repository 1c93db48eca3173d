// The view settings that carry over between runs: render mode, material and overlays.
// They are kept in the application's settings (QSettings) and read for every new view.
#pragma once

struct DrawSettings;

/// Sets the remembered fields of `s`; a field that was never saved, or holds a value that
/// is not one of its own, keeps what `s` has.
void LoadViewDefaults(DrawSettings& s);
/// Remembers the render mode, material and overlays of `s` for the next views.
void SaveViewDefaults(const DrawSettings& s);
