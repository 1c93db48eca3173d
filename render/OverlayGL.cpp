/*
 * Draws lines, points and images over a finished picture with fixed-function OpenGL, and projects
 * scene points to framebuffer pixels. Lines and points go through BeginOverlay, DrawArray and
 * EndOverlay, which bracket the state changes; the image sets up its own state because it needs
 * blending. Sizes in client pixels are multiplied by dpr to get framebuffer pixels.
 */
#include "OverlayGL.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <algorithm>

namespace {

// Over the shading: no depth test, lighting, texture or colour material; the state is
// restored afterwards.
void BeginOverlay() {
  glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_POINT_BIT | GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_POLYGON_BIT);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_COLOR_MATERIAL);
  glDisable(GL_BLEND);
  glDisable(GL_LINE_SMOOTH);
  glDisable(GL_POINT_SMOOTH);
  glEnableClientState(GL_VERTEX_ARRAY);
}

void EndOverlay() {
  // The vertex array is client state, which glPopAttrib does not cover, so it is switched off by
  // hand.
  glDisableClientState(GL_VERTEX_ARRAY);
  glPopAttrib();
}

void DrawArray(GLenum mode, const float* xyz, std::size_t points) {
  glVertexPointer(3, GL_FLOAT, 0, xyz);
  glDrawArrays(mode, 0, GLsizei(points));
}

}  // namespace

void DrawOverlayLines(const float* xyz, std::size_t points, Rgb8 color, float width, double dpr, bool rim) {
  if (!xyz || points < 2) return;
  BeginOverlay();
  if (rim) {
    // Drawn first, so the coloured line covers its middle: width 2 at dpr 1.5 gives a white line
    // of 6 pixels under one of 3.
    glLineWidth(GLfloat((width + 2) * dpr));
    glColor3ub(255, 255, 255);
    // Clearing the lowest bit drops an unpaired last point: 5 points draw 2 segments.
    DrawArray(GL_LINES, xyz, points & ~std::size_t(1));
  }
  glLineWidth(GLfloat(width * dpr));
  glColor3ub(color.r, color.g, color.b);
  DrawArray(GL_LINES, xyz, points & ~std::size_t(1));
  EndOverlay();
}

void DrawOverlayPoints(const float* xyz, std::size_t points, Rgb8 color, float size, double dpr) {
  if (!xyz || points == 0) return;
  BeginOverlay();
  glPointSize(GLfloat(size * dpr));
  glColor3ub(color.r, color.g, color.b);
  DrawArray(GL_POINTS, xyz, points);
  EndOverlay();
}

bool ProjectToWindow(const double point[3], double& x, double& y) {
  double model[16], projection[16], z = 0;
  GLint vp[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, model);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetIntegerv(GL_VIEWPORT, vp);
  // In a perspective view a point behind the eye gets a depth above 1, so the range test rejects
  // it too.
  return gluProject(point[0], point[1], point[2], model, projection, vp, &x, &y, &z) && z >= 0 && z <= 1;
}

void DrawOverlayImageAt(const unsigned char* rgba, int width, int height, int x, int y) {
  if (!rgba || width <= 0 || height <= 0) return;
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  // Inside the view where it fits; a raster position outside it would draw nothing.
  x = std::max(vp[0], std::min(x, vp[0] + vp[2] - width));
  // The lower bound is applied last, so an image taller than the view starts at its bottom edge.
  y = std::max(vp[1], std::min(y, vp[1] + vp[3] - height));
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_PIXEL_MODE_BIT);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  // The colours are already multiplied by alpha, so the source factor is one.
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glWindowPos2i(x, y);
  glDrawPixels(width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glPopAttrib();
}
