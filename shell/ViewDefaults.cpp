/*
 * Copies the render mode, material and overlay switches between a DrawSettings and the "View"
 * group of QSettings. Loading and saving share the keys and the overlay table, so a new overlay
 * needs just one more row.
 */
#include "ViewDefaults.h"

#include <QSettings>

#include "Drawing.h"
#include "Materials.h"
#include "RenderModes.h"

namespace {

// The overlays, each under its own key.
struct Overlay {
  const char* key;
  // A pointer to member lets one loop read or write each switch.
  bool DrawSettings::*field;
};
const Overlay kOverlays[] = {
    {"ShowFaceType", &DrawSettings::showFaceTypes},   {"ShowGlobalVis", &DrawSettings::showGlobalVis},
    {"ShowCoordFrame", &DrawSettings::showCoordFrame}, {"ShowTextInfo", &DrawSettings::showTextInfo},
    {"ShowCuts", &DrawSettings::showCuts},
};

const char* const kGroup = "View";
const char* const kRenderModeKey = "RenderMode";
const char* const kMaterialKey = "Material";

}  // namespace

void LoadViewDefaults(DrawSettings& s) {
  QSettings settings;
  settings.beginGroup(QLatin1String(kGroup));
  bool ok = false;
  const int mode = settings.value(QLatin1String(kRenderModeKey)).toInt(&ok);
  // A missing or non-numeric value leaves `ok` false, and a number outside kRenderModes matches
  // nothing; both keep the current mode.
  if (ok)
    for (RenderMode m : kRenderModes)
      if (int(m) == mode) s.renderMode = m;
  const int material = settings.value(QLatin1String(kMaterialKey)).toInt(&ok);
  if (ok && material >= 0 && material < kMaterialCount) s.materialIndex = material;
  for (const Overlay& o : kOverlays) {
    const QVariant v = settings.value(QLatin1String(o.key));
    // An absent key gives an invalid QVariant, whose toBool() would switch the overlay off.
    if (v.isValid()) s.*o.field = v.toBool();
  }
}

void SaveViewDefaults(const DrawSettings& s) {
  QSettings settings;
  settings.beginGroup(QLatin1String(kGroup));
  settings.setValue(QLatin1String(kRenderModeKey), int(s.renderMode));
  settings.setValue(QLatin1String(kMaterialKey), s.materialIndex);
  for (const Overlay& o : kOverlays) settings.setValue(QLatin1String(o.key), s.*o.field);
}
