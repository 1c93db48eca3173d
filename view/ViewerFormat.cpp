/*
 * Builds one surface format and installs it as the process-wide default, which views then start
 * from without setting their own.
 */
#include "ViewerFormat.h"

#include <QCoreApplication>
#include <QSurfaceFormat>

void SetViewerSurfaceFormat() {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setVersion(2, 1);  // 3.0 or above would give a core context here
  format.setRedBufferSize(8);
  format.setGreenBufferSize(8);
  format.setBlueBufferSize(8);
  format.setAlphaBufferSize(8);
  format.setDepthBufferSize(24);
  format.setStencilBufferSize(8);
  format.setSamples(0);
  format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  QSurfaceFormat::setDefaultFormat(format);
  // Qt reads this attribute while the application object is constructed; set later, it has no
  // effect.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
