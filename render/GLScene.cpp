/*
 * Draws one view with fixed-function OpenGL: frames, pick passes, markers and geometry batches.
 * Init takes the context from its host and sets the lasting state; a frame runs from BeginFrame to
 * EndFrame and a pick pass from BeginPickPass to ReadPickColors, and the context stays current
 * between the two ends. The drawing methods rely on that, while methods such as Resize, Finish and
 * ReadFrame take the context and give it up themselves, so they belong outside a frame. Look-at
 * and projection are only stored when set and reach GL when a frame or pick pass begins. Uploaded
 * batches live in a table whose handles stay the same until they are freed.
 */
#include "GLScene.h"

// Has to come before glext.h, which declares the buffer functions (glGenBuffers, glMapBuffer and
// so on) only when this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <malloc.h>

#include <cmath>
#include <cstdint>

#include "ContextHost.h"
#include "Materials.h"
#include "OverlayGL.h"

namespace {

// One stroke of the axis frame from a to b, in units where each axis is 1 long; DrawAxes scales it
// to the view.
struct Segment {
  double a[3], b[3];
};

// The axis frame: each axis from the origin with a letter beyond its end.
const Segment kAxisX[] = {{{0, 0, 0}, {1, 0, 0}}, {{1.1, 0.1, 0}, {1.3, -0.1, 0}}, {{1.3, 0.1, 0}, {1.1, -0.1, 0}}};
// The stem, then the two arms of the letter meeting at (0, 1.2) and its foot down to 1.1.
const Segment kAxisY[] = {{{0, 0, 0}, {0, 1, 0}}, {{-0.1, 1.3, 0}, {0, 1.2, 0}}, {{0.1, 1.3, 0}, {0, 1.2, 0}},
                          {{0, 1.2, 0}, {0, 1.1, 0}}};
// The letter lies in the plane x = 0: top bar, diagonal, bottom bar.
const Segment kAxisZ[] = {{{0, 0, 0}, {0, 0, 1}}, {{0, -0.1, 1.3}, {0, 0.1, 1.3}}, {{0, 0.1, 1.3}, {0, -0.1, 1.1}},
                          {{0, -0.1, 1.1}, {0, 0.1, 1.1}}};

// The GL mode of a PrimitiveKind (kPrimPoints ... kPrimPolygon).
GLenum GlModeOf(int kind) {
  // Indexed by the distance from kPrimPoints, so the order must follow the kinds; the assertion
  // stops the build if their numbering changes.
  static const GLenum kModes[] = {GL_POINTS, GL_LINES, GL_TRIANGLES, GL_QUADS, GL_POLYGON};
  static_assert(kPrimLines == kPrimPoints + 1 && kPrimTriangles == kPrimPoints + 2 && kPrimQuads == kPrimPoints + 3 &&
                kPrimPolygon == kPrimPoints + 4);
  // The kind is not checked here: DrawArrays and BeginPrimitive turn away values outside the table
  // first.
  return kModes[kind - kPrimPoints];
}

// Sends both ends of each segment as a vertex pair, so it must run between glBegin(GL_LINES) and
// glEnd. The array length comes from the type.
template <std::size_t N>
void Lines(const Segment (&segments)[N]) {
  for (const Segment& s : segments) {
    glVertex3d(s.a[0], s.a[1], s.a[2]);
    glVertex3d(s.b[0], s.b[1], s.b[2]);
  }
}

// Mesa's software renderer takes memory for the vertices of every few hundred primitives
// it draws and gives it back at once. With the C library's first thresholds those blocks
// are fresh mappings whose pages the system clears each time, which costs a large frame
// a third of its time; the library raises the thresholds by itself only after a large
// block was freed. They are set as it would set them then, once per process.
void KeepRendererBlocksInTheHeap() {
#ifdef __GLIBC__
  // The initialiser of a local static runs once, so a second Init leaves the allocator alone. The
  // trim threshold is twice the mapping threshold, the ratio the C library keeps when it adjusts
  // them itself.
  static const bool once = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    return true;
  }();
  (void)once;
#endif
}

}  // namespace

// Makes no GL calls: the buffers, texture and display list are freed by Release, which needs the
// host and so has to run earlier.
GLScene::~GLScene() = default;

// Framebuffer pixels per client pixel; 1 without a host, so that the device sizes are still
// defined.
double GLScene::Dpr() const { return m_host ? m_host->DevicePixelRatio() : 1.0; }
int GLScene::DeviceWidth() const { return int(std::lround(m_width * Dpr())); }
int GLScene::DeviceHeight() const { return int(std::lround(m_height * Dpr())); }

// Keeps the first error since m_lastError was last reset. glGetError hands out one flag per call,
// so the loop empties the rest; otherwise an old error would be blamed on a later step.
void GLScene::NoteError() {
  const GLenum e = glGetError();
  if (e != GL_NO_ERROR && m_lastError == 0) m_lastError = e;
  while (glGetError() != GL_NO_ERROR) {
  }
}

// m_host is set only once the context was made current, so a failed first Init leaves the scene
// without a context and the drawing entry points refuse to start.
bool GLScene::Init(ContextHost* host) {
  KeepRendererBlocksInTheHeap();
  if (!host || !host->MakeCurrent()) return false;
  m_host = host;
  // A newly attached context does not hold m_projection yet; the next frame or pick pass loads it.
  m_projectionApplied = false;
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  // Sets only the amount. It acts while GL_POLYGON_OFFSET_FILL is enabled, and then pushes filled
  // faces slightly back so that lines along the same faces win the depth test.
  glPolygonOffset(1, 1);
  glEnable(GL_DEPTH_TEST);
  glClearDepth(1);

  const GLfloat frontAmbDiff[] = {0.25f, 0.652647f, 0.254303f, 1};
  const GLfloat frontSpec[] = {0.478814f, 0.457627f, 0.5f, 1};
  const GLfloat backAmbDiff[] = {0.175f, 0.3263f, 0.2772f, 1};
  const GLfloat backSpec[] = {0.1596f, 0.1525f, 0.1667f, 1};
  glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, frontAmbDiff);
  glMaterialfv(GL_FRONT, GL_SPECULAR, frontSpec);
  glMaterialf(GL_FRONT, GL_SHININESS, 25);
  glMaterialfv(GL_BACK, GL_AMBIENT_AND_DIFFUSE, backAmbDiff);
  glMaterialfv(GL_BACK, GL_SPECULAR, backSpec);
  glMaterialf(GL_BACK, GL_SHININESS, 100);
  // Back faces are lit with the reversed normal and the GL_BACK material; without this they would
  // be shaded as fronts.
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);

  // GL transforms a light position by the modelview matrix of the moment it is set, so the
  // identity must be loaded before the glLightfv calls below.
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();  // the lights stay fixed relative to the viewer
  const GLfloat ambient[] = {0.1f, 0.1f, 0.1f, 1};
  const GLfloat diffuse0[] = {0.8f, 0.8f, 0.8f, 1};
  const GLfloat specular0[] = {0.8f, 0.8f, 0.8f, 1};
  // The fourth component 1 makes this a point light at (5, 3, 1) in eye coordinates. Light 1 is
  // given no position and keeps GL's default, a directional light shining from the viewer into the
  // scene, and its default black specular colour.
  const GLfloat position0[] = {5, 3, 1, 1};
  const GLfloat diffuse1[] = {0.4f, 0.4f, 0.4f, 1};
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse0);
  glLightfv(GL_LIGHT0, GL_SPECULAR, specular0);
  glLightfv(GL_LIGHT0, GL_POSITION, position0);
  glLightfv(GL_LIGHT1, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse1);
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHT1);
  glEnable(GL_LIGHTING);

  CompileAxisList();
  NoteError();
  m_host->DoneCurrent();
  return true;
}

// Records the axis frame once for DrawAxes to replay; needs a current context. If no list can be
// made, m_axisList stays 0 and DrawAxes draws nothing.
void GLScene::CompileAxisList() {
  m_axisList = glGenLists(1);
  if (m_axisList == 0) return;
  glNewList(m_axisList, GL_COMPILE);
  // This group covers the lighting switch but not the depth test, which is therefore switched back
  // on by hand before the pop.
  glPushAttrib(GL_LIGHTING_BIT);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glBegin(GL_LINES);
  glColor3f(1, 0, 0);
  Lines(kAxisX);
  glColor3f(0, 1, 0);
  Lines(kAxisY);
  glColor3f(0, 0, 1);
  Lines(kAxisZ);
  glEnd();
  glEnable(GL_DEPTH_TEST);
  glPopAttrib();
  glEndList();
}

// Deletes the GL objects if the context can still be made current, and forgets them in either
// case. Batch handles given out earlier end here too: after another Init the same numbers can
// stand for other batches, so callers must drop them. A second call does nothing.
void GLScene::Release() {
  if (!m_host) return;
  if (m_host->MakeCurrent()) {
    if (m_axisList) glDeleteLists(m_axisList, 1);
    if (m_texture) glDeleteTextures(1, &m_texture);
    for (Uploaded& u : m_uploaded)
      if (u.buffers[0]) glDeleteBuffers(2, u.buffers);
    m_host->DoneCurrent();
  }
  m_uploaded.clear();
  m_axisList = 0;
  m_texture = 0;
  m_host = nullptr;
}

// The sizes are stored before the context is asked for, so they are kept even without one. This is
// the only place that sets the viewport, in device pixels.
void GLScene::Resize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  m_width = width;
  m_height = height;
  if (!m_host || !m_host->MakeCurrent()) return;
  glViewport(0, 0, DeviceWidth(), DeviceHeight());
  ApplyProjection();
  m_host->DoneCurrent();
}

// Needs no context: it only marks the projection as stale, and the next BeginFrame or
// BeginPickPass loads it. An equal projection costs nothing.
void GLScene::SetProjection(const Projection& projection) {
  if (projection == m_projection) return;
  m_projection = projection;
  m_projectionApplied = false;
}

// Loads the projection matrix (the context is current).
void GLScene::ApplyProjection() {
  // Without a size there is no aspect ratio; the applied flag stays false, so a later frame tries
  // again.
  if (m_width <= 0 || m_height <= 0) return;
  const Projection& p = m_projection;
  // The height is given and the width follows: an 800 x 400 view with a half height of 1.5 shows x
  // from -3 to 3 in the parallel projection.
  const double aspect = double(m_width) / double(m_height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  if (p.orthographic)
    glOrtho(-p.halfHeight * aspect, p.halfHeight * aspect, -p.halfHeight, p.halfHeight, p.nearPlane, p.farPlane);
  else
    gluPerspective(40, aspect, p.nearPlane, p.farPlane);
  // The rest of the class expects the modelview matrix to be selected; the glLoadIdentity of
  // BeginFrame would otherwise wipe out the projection.
  glMatrixMode(GL_MODELVIEW);
  m_projectionApplied = true;
}

// Only stores the vectors; they take effect at the next BeginFrame or BeginPickPass.
void GLScene::SetLookAt(const double eye[3], const double center[3], const double up[3]) {
  for (int i = 0; i < 3; ++i) {
    m_eye[i] = eye[i];
    m_center[i] = center[i];
    m_up[i] = up[i];
  }
}

// On false nothing was started and EndFrame must not be called. On true the context stays current
// until EndFrame, and m_drawing lets UploadBatch and FreeBatches use it.
bool GLScene::BeginFrame() {
  if (!m_host || !m_host->MakeCurrent()) return false;
  m_lastError = 0;
  m_drawing = true;
  if (!m_projectionApplied) ApplyProjection();
  glClearColor(clearColor[0], clearColor[1], clearColor[2], 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // gluLookAt multiplies onto the current matrix, so the last frame's view has to be cleared
  // first.
  glLoadIdentity();
  gluLookAt(m_eye[0], m_eye[1], m_eye[2], m_center[0], m_center[1], m_center[2], m_up[0], m_up[1], m_up[2]);
  return true;
}

// Errors are collected before DoneCurrent, since glGetError needs the context.
void GLScene::EndFrame() {
  m_drawing = false;
  glFlush();
  NoteError();
  m_host->Present();
  m_host->DoneCurrent();
}

void GLScene::Finish() {
  if (!m_host || !m_host->MakeCurrent()) return;
  glFinish();
  m_host->DoneCurrent();
}

// Stands alone outside a frame: it takes and releases the context itself and leaves m_drawing and
// the last error untouched.
void GLScene::ClearOnly() {
  if (!m_host || !m_host->MakeCurrent()) return;
  glClearColor(clearColor[0], clearColor[1], clearColor[2], 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glFlush();
  m_host->Present();
  m_host->DoneCurrent();
}

// Multiplies onto the look-at matrix, so it belongs inside a frame. The scale is the eye's
// distance from the origin over 30: an eye at (0, 0, 3) gives axes 0.1 long, and in perspective
// they keep about the same size on screen as the eye moves away.
void GLScene::DrawAxes() {
  if (!m_axisList) return;
  glPushMatrix();
  const double s = std::sqrt(m_eye[0] * m_eye[0] + m_eye[1] * m_eye[1] + m_eye[2] * m_eye[2]) * 0.03333333333333333;
  glScaled(s, s, s);
  const double dpr = Dpr();
  if (dpr != 1.0) glLineWidth(GLfloat(dpr));
  glCallList(m_axisList);
  if (dpr != 1.0) glLineWidth(1);
  glPopMatrix();
}

namespace {

// Over the shading: no depth test, lighting or texture, and the colour to be restored.
void BeginMarker() {
  // Saves all that the markers change, including line width and current colour. The caller must
  // end with one glPopAttrib.
  glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT | GL_LIGHTING_BIT | GL_POLYGON_BIT);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_COLOR_MATERIAL);
}

}  // namespace

// Projects the point to window coordinates, then draws the circle under a projection measured in
// pixels, so its radius does not depend on depth or zoom.
void GLScene::DrawMarkerRing(const double point[3], double radius) {
  double model[16], projection[16], wx, wy, wz;
  GLint vp[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, model);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetIntegerv(GL_VIEWPORT, vp);
  // A depth outside 0 to 1 lies before the near or beyond the far plane. Returning here, ahead of
  // BeginMarker, leaves nothing to undo.
  if (!gluProject(point[0], point[1], point[2], model, projection, vp, &wx, &wy, &wz) || wz < 0 || wz > 1) return;
  BeginMarker();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // One unit becomes one framebuffer pixel of the viewport, so wx and wy from gluProject can be
  // used as they are.
  glOrtho(vp[0], vp[0] + vp[2], vp[1], vp[1] + vp[3], -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  const double dpr = Dpr(), r = radius * dpr;
  // White at width 4 first, then red at width 2 over its middle, which leaves a rim of one client
  // pixel on each side.
  for (int pass = 0; pass < 2; ++pass) {
    glLineWidth(GLfloat((pass == 0 ? 4 : 2) * dpr));
    if (pass == 0)
      glColor3f(1, 1, 1);
    else
      glColor3f(1, 0, 0);
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < 32; ++i) {
      const double a = 2 * 3.14159265358979323846 * i / 32;
      glVertex2d(wx + r * std::cos(a), wy + r * std::sin(a));
    }
    glEnd();
  }
  // Both matrix stacks are popped, each under its own mode, and modelview is selected again by
  // hand: the attributes saved by BeginMarker do not include the matrix mode.
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopAttrib();
}

// `points` holds count xyz triples in scene coordinates, drawn under the frame's own matrices. The
// white pass is 2 wider than the red one, so a width of 3 is drawn as 5 and then 3.
void GLScene::DrawMarkerLines(const double* points, int count, bool closed, double width) {
  if (count < 2) return;
  BeginMarker();
  const double dpr = Dpr();
  for (int pass = 0; pass < 2; ++pass) {
    glLineWidth(GLfloat((pass == 0 ? width + 2 : width) * dpr));
    if (pass == 0)
      glColor3f(1, 1, 1);
    else
      glColor3f(1, 0, 0);
    glBegin(closed ? GL_LINE_LOOP : GL_LINE_STRIP);
    for (int i = 0; i < count; ++i) glVertex3dv(points + 3 * i);
    glEnd();
  }
  glPopAttrib();
}

// Turns the distance from the top into one from the bottom: in a view 600 high, an image 50 high
// with margin 10 is placed at 600 - 10 - 50 = 540.
void GLScene::DrawOverlayImage(const unsigned char* rgba, int width, int height, int margin) {
  DrawOverlayImageAt(rgba, width, height, margin, DeviceHeight() - margin - height);
}

// Leaves two attribute groups pushed, the scissor and the lighting and enable state, which
// ReadPickColors pops; after true, that call must follow even for a point outside the view.
bool GLScene::BeginPickPass(int x, int y) {
  if (!m_host || !m_host->MakeCurrent()) return false;
  m_lastError = 0;
  m_drawing = true;
  if (!m_projectionApplied) ApplyProjection();
  // Only the block read back is cleared and drawn: the rest is never read, and the view
  // draws its frame again after a pick.
  glPushAttrib(GL_SCISSOR_BIT);
  glEnable(GL_SCISSOR_TEST);
  if (PickPointInside(x, y, m_width, m_height)) {
    double block[4];
    PickBlock(x, y, block);
    glScissor(GLint(block[0]), GLint(block[1]), kPickBlock, kPickBlock);
  } else {
    // An empty scissor box lets no pixel through, so the caller can go through the same drawing
    // calls for a point outside the view.
    glScissor(0, 0, 0, 0);
  }
  // Puts the clear colour back right after the black clear.
  glPushAttrib(GL_COLOR_BUFFER_BIT);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glPopAttrib();
  glLoadIdentity();
  gluLookAt(m_eye[0], m_eye[1], m_eye[2], m_center[0], m_center[1], m_center[2], m_up[0], m_up[1], m_up[2]);
  // Nothing may blend, dither or texture the identification colours.
  glPushAttrib(GL_LIGHTING_BIT | GL_ENABLE_BIT);
  glDisable(GL_LIGHTING);
  glDisable(GL_DITHER);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_POINT_SMOOTH);
  glDisable(GL_LINE_SMOOTH);
  glDisable(GL_MULTISAMPLE);
  return true;
}

// Ends the pass begun by BeginPickPass and should be given the same point, since only the block
// around that one was drawn.
int GLScene::ReadPickColors(int x, int y) {
  m_drawing = false;
  // Popped in reverse order and before the early return, so the attribute stack is balanced on
  // both ways out.
  glPopAttrib();
  glPopAttrib();  // the scissor of BeginPickPass
  m_pickCount = 0;
  if (!PickPointInside(x, y, m_width, m_height)) {
    NoteError();
    m_host->DoneCurrent();
    return 0;
  }
  glFinish();
  double block[4];
  PickBlock(x, y, block);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(GLint(block[0]), GLint(block[1]), kPickBlock, kPickBlock, GL_RGBA, GL_UNSIGNED_BYTE, m_pickPixels);
  m_pickCount = ScanPickBlock(m_pickPixels, m_pickColors);
  NoteError();
  m_host->DoneCurrent();
  return m_pickCount;
}

// Places the block around the point and flips y, since client y runs down and GL's runs up. At
// ratio 1 in a view 600 high, point (100, 50) gives x from 98 to 102 and y from 548 to 552, the
// ends exclusive. BeginPickPass and ReadPickColors both use it, so the drawn and the read block
// agree.
void GLScene::PickBlock(int x, int y, double rect[4]) const {
  const double dpr = Dpr();
  rect[0] = int(x * dpr) - 2;
  rect[1] = DeviceHeight() - int(y * dpr) - 2;
  rect[2] = rect[0] + kPickBlock;
  rect[3] = rect[1] + kPickBlock;
}

void GLScene::ClipTransform(double clip[16], double viewport[4]) const {
  double model[16], projection[16];
  GLint vp[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, model);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetIntegerv(GL_VIEWPORT, vp);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double sum = 0;
      // Projection times modelview; in GL's column-major order, row r of column c is element c * 4
      // + r.
      for (int k = 0; k < 4; ++k) sum += projection[k * 4 + r] * model[c * 4 + k];
      clip[c * 4 + r] = sum;
    }
  for (int i = 0; i < 4; ++i) viewport[i] = vp[i];
}

// Works only between the begin and end of a frame or pick pass, when the context is current. A
// batch with a source is judged by its counts, one without by its index array; with no indices the
// result is 0.
unsigned GLScene::UploadBatch(const GeometryBatch& batch) {
  const bool fromSource = batch.source != nullptr;
  if (!m_host || !m_drawing || (fromSource ? batch.indexCount == 0 : batch.indices.empty())) return 0;
  NoteError();  // keep an earlier error apart from the upload's
  Uploaded u;
  u.primitive = batch.primitive;
  u.attributes = batch.attributes;
  u.stride = batch.Stride();
  const GLsizeiptr vertexBytes = GLsizeiptr(batch.vertexCount * std::size_t(u.stride) * sizeof(float));
  const GLsizeiptr indexBytes = GLsizeiptr(batch.indexCount * sizeof(std::uint32_t));
  glGenBuffers(2, u.buffers);
  glBindBuffer(GL_ARRAY_BUFFER, u.buffers[0]);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, u.buffers[1]);
  bool ok = true;
  if (fromSource) {
    // The source writes straight into the buffers: no copy of the arrays is made.
    glBufferData(GL_ARRAY_BUFFER, vertexBytes, nullptr, GL_STATIC_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, indexBytes, nullptr, GL_STATIC_DRAW);
    // glGetError removes the error it reports, so the final check cannot see a failed allocation;
    // the null pointer carries the failure on through `ok`.
    void* vertices = glGetError() == GL_NO_ERROR ? glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY) : nullptr;
    void* indices = vertices ? glMapBuffer(GL_ELEMENT_ARRAY_BUFFER, GL_WRITE_ONLY) : nullptr;
    if (vertices && indices) batch.source->Fill(static_cast<float*>(vertices), static_cast<std::uint32_t*>(indices));
    ok = vertices && indices;
    // The unmap stands left of && so that it runs even when `ok` is already false. It returns
    // false if the buffer's contents were lost meanwhile.
    if (vertices) ok = glUnmapBuffer(GL_ARRAY_BUFFER) == GL_TRUE && ok;
    if (indices) ok = glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER) == GL_TRUE && ok;
  } else {
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(batch.vertices.size() * sizeof(float)), batch.vertices.data(), GL_STATIC_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(batch.indices.size() * sizeof(std::uint32_t)),
                 batch.indices.data(), GL_STATIC_DRAW);
  }
  // Left bound, the buffers would make GL read the memory addresses passed by DrawBatch as
  // offsets.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  if (glGetError() != GL_NO_ERROR || !ok) {  // out of memory, most likely
    // Errors of a failed upload are dropped rather than noted: the caller learns of it from the 0
    // and can draw the batch from memory.
    while (glGetError() != GL_NO_ERROR) {
    }
    glDeleteBuffers(2, u.buffers);
    return 0;
  }
  // Entries freed earlier are used again before the table grows. Handles are index + 1, so entry 2
  // is handle 3 and 0 stays free to mean failure.
  for (std::size_t i = 0; i < m_uploaded.size(); ++i)
    if (m_uploaded[i].buffers[0] == 0) {
      m_uploaded[i] = u;
      return unsigned(i + 1);
    }
  m_uploaded.push_back(u);
  return unsigned(m_uploaded.size());
}

// Draws interleaved vertices: position, then normal, colour and texture coordinate as far as
// `attributes` has them. `offset` steps over those present: with a normal and a texture coordinate
// but no colour, they start at bytes 12 and 24. `stride` is in floats, and `count` is a number of
// indices, not of primitives.
void GLScene::DrawArrays(int primitive, unsigned attributes, int stride, const float* base,
                         const std::uint32_t* indices, std::size_t first, std::size_t count) {
  if (primitive < kPrimPoints || primitive > kPrimPolygon || count == 0) return;
  // Addresses in memory, or offsets into the bound buffers when the bases are null.
  auto at = [](const void* p, std::size_t bytes) {
    // Done on integers, because the base may be null and arithmetic on a null pointer is not
    // defined.
    return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + bytes);
  };
  const GLsizei bytes = GLsizei(stride * int(sizeof(float)));
  std::size_t offset = 3 * sizeof(float);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, bytes, base);
  if (attributes & kBatchNormal) {
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, bytes, at(base, offset));
    offset += 3 * sizeof(float);
  }
  if (attributes & kBatchColor) {
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(3, GL_FLOAT, bytes, at(base, offset));
    offset += 3 * sizeof(float);
  }
  if (attributes & kBatchTexCoord) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, bytes, at(base, offset));
  }
  glDrawElements(GlModeOf(primitive), GLsizei(count), GL_UNSIGNED_INT, at(indices, first * sizeof(std::uint32_t)));
  // All four are switched off whichever were on; an array left enabled would make a later batch
  // without that attribute read through an old pointer.
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// Unknown and freed handles are ignored, as is a call inside BeginPrimitive, where GL forbids
// binding buffers. The caller keeps first + count within the uploaded indices.
void GLScene::DrawUploadedBatch(unsigned handle, std::size_t first, std::size_t count) {
  if (handle == 0 || handle > m_uploaded.size() || m_inPrimitive) return;
  const Uploaded& u = m_uploaded[handle - 1];
  if (u.buffers[0] == 0) return;
  glBindBuffer(GL_ARRAY_BUFFER, u.buffers[0]);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, u.buffers[1]);
  // With buffers bound, the pointers are offsets into them.
  DrawArrays(u.primitive, u.attributes, u.stride, nullptr, nullptr, first, count);
  // Unbound again so that draws from memory can pass real addresses.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Unlike the uploaded form, this checks the range against the batch's indices and draws nothing if
// it runs past them. It also needs the vertices in memory.
void GLScene::DrawBatch(const GeometryBatch& batch, std::size_t first, std::size_t count) {
  if (m_inPrimitive || batch.vertices.empty() || first + count > batch.indices.size()) return;
  DrawArrays(batch.primitive, batch.attributes, batch.Stride(), batch.vertices.data(), batch.indices.data(), first, count);
}

void GLScene::DrawArraysInMemory(int primitive, unsigned attributes, const float* vertices,
                                 const std::uint32_t* indices, std::size_t first, std::size_t count) {
  if (m_inPrimitive || !vertices || !indices) return;
  // An empty batch that serves only to work out the stride belonging to these attributes.
  GeometryBatch layout;
  layout.attributes = attributes;
  DrawArrays(primitive, attributes, layout.Stride(), vertices, indices, first, count);
  // The software renderer keeps the triangles it is given, sorted into screen tiles, until
  // a flush or until they fill the memory it sets aside for them: a flush after each
  // piece keeps that memory small.
  glFlush();
}

// Drawing with a colour or normal array leaves GL's current colour or normal undefined, so a
// caller that needs them later brackets the draw with this pair. Each save takes a place on the
// attribute stack until its restore.
void GLScene::SaveCurrent() { glPushAttrib(GL_CURRENT_BIT); }
void GLScene::RestoreCurrent() { glPopAttrib(); }

// Draws with an index list of the caller's in place of the batch's own; its values must be
// vertices of this batch.
void GLScene::DrawBatchIndices(const GeometryBatch& batch, const std::vector<std::uint32_t>& indices) {
  if (m_inPrimitive || batch.vertices.empty() || indices.empty()) return;
  DrawArrays(batch.primitive, batch.attributes, batch.Stride(), batch.vertices.data(), indices.data(), 0, indices.size());
}

// During a frame or pick pass the context is already current and must stay so; otherwise it is
// taken and released here.
void GLScene::FreeBatches(const std::vector<unsigned>& handles) {
  if (!m_host || handles.empty()) return;
  if (!m_drawing && !m_host->MakeCurrent()) return;
  for (unsigned h : handles) {
    if (h == 0 || h > m_uploaded.size()) continue;
    Uploaded& u = m_uploaded[h - 1];
    if (u.buffers[0]) glDeleteBuffers(2, u.buffers);
    // The entry is emptied, not removed, so the other handles keep their meaning. A handle listed
    // twice finds no buffers the second time.
    u = Uploaded();
  }
  if (!m_drawing) m_host->DoneCurrent();
}

std::string GLScene::RendererInfo() {
  if (!m_host || !m_host->MakeCurrent()) return "";
  auto text = [](GLenum name) {
    // glGetString may return null, from which no string may be built.
    const GLubyte* t = glGetString(name);
    return t ? std::string(reinterpret_cast<const char*>(t)) : std::string("?");
  };
  const std::string info = text(GL_RENDERER) + ", " + text(GL_VERSION);
  m_host->DoneCurrent();
  return info;
}

// On false the outputs are left as they were. The sizes returned are in framebuffer pixels, not
// client pixels.
bool GLScene::ReadFrame(std::vector<unsigned char>& rgba, int& width, int& height) {
  if (!m_host || m_width <= 0 || !m_host->MakeCurrent()) return false;
  width = DeviceWidth();
  height = DeviceHeight();
  std::vector<unsigned char> rows(std::size_t(width) * std::size_t(height) * 4);
  glFinish();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  m_host->DoneCurrent();
  rgba.resize(rows.size());
  // GL delivers the bottom row first, so the rows are copied in reverse: with a height of 3,
  // output row 0 comes from row 2.
  const std::size_t stride = std::size_t(width) * 4;
  for (int r = 0; r < height; ++r)
    std::copy(rows.begin() + std::ptrdiff_t(stride * std::size_t(height - 1 - r)),
              rows.begin() + std::ptrdiff_t(stride * std::size_t(height - r)), rgba.begin() + std::ptrdiff_t(stride * std::size_t(r)));
  return true;
}

// An unknown kind opens nothing, and the matching EndPrimitive then does nothing either. While
// m_inPrimitive is set, batch draws and SetColorMaterial are refused, as GL allows few calls
// between glBegin and glEnd.
void GLScene::BeginPrimitive(int kind) {
  if (kind < kPrimPoints || kind > kPrimPolygon) return;
  glBegin(GlModeOf(kind));
  m_inPrimitive = true;
}

void GLScene::EndPrimitive() {
  if (!m_inPrimitive) return;
  glEnd();
  m_inPrimitive = false;
}

// A vertex takes the normal, texture coordinate and colour current at this call, so those have to
// be set before it.
void GLScene::EmitVertex(double x, double y, double z) { glVertex3d(x, y, z); }
void GLScene::EmitNormal(double x, double y, double z) { glNormal3d(x, y, z); }
void GLScene::EmitTexCoord(float u, float v) { glTexCoord2f(u, v); }
void GLScene::SetColor3d(double r, double g, double b) { glColor3d(r, g, b); }
void GLScene::SetColor3ub(unsigned char r, unsigned char g, unsigned char b) { glColor3ub(r, g, b); }

// Changes front faces only; back faces keep the material from Init. While colour material is on,
// ambient and diffuse follow the current colour instead.
void GLScene::SetMaterial(const Material& m) {
  glMaterialfv(GL_FRONT, GL_AMBIENT, m.ambient);
  glMaterialfv(GL_FRONT, GL_DIFFUSE, m.diffuse);
  glMaterialfv(GL_FRONT, GL_SPECULAR, m.specular);
  glMaterialf(GL_FRONT, GL_SHININESS, m.shininess);
}

// With lighting off, lines take the current colour.
void GLScene::WireState() {
  glShadeModel(GL_FLAT);
  glDisable(GL_LIGHTING);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
}

// Fills faces in the background colour, pushed back by the polygon offset, so that they hide the
// lines behind them but not those on their own edges. Switching off returns to line mode with the
// background colour still current, so the line colour must be set afterwards.
void GLScene::BackgroundFillState(bool on) {
  if (on) {
    glShadeModel(GL_FLAT);
    glDisable(GL_LIGHTING);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glColor3f(clearColor[0], clearColor[1], clearColor[2]);
  } else {
    glDisable(GL_LIGHTING);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  }
}

// The offset is only ever switched on here; BackgroundFillState(false) switches it off.
void GLScene::FlatLitState(bool withOffset) {
  if (withOffset) glEnable(GL_POLYGON_OFFSET_FILL);
  glShadeModel(GL_FLAT);
  glEnable(GL_LIGHTING);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void GLScene::SmoothLitState() {
  glShadeModel(GL_SMOOTH);
  glEnable(GL_LIGHTING);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void GLScene::SetColorMaterial(bool on) {
  if (m_inPrimitive) return;
  if (on) {
    // Set before enabling: colour material takes over the current colour at once, and GL's default
    // mode would overwrite the back material as well.
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
  } else {
    glDisable(GL_COLOR_MATERIAL);
  }
}

// Client pixels to framebuffer pixels: a size of 2 at ratio 1.5 becomes 3.
void GLScene::SetPointSize(float pixels) { glPointSize(GLfloat(pixels * Dpr())); }
void GLScene::SetLineWidth(float pixels) { glLineWidth(GLfloat(pixels * Dpr())); }

// The texture name is made once and reused, while the image is sent anew at each call. `bgr` holds
// side x side pixels of three bytes without padding.
void GLScene::BeginCheckerTexture(const unsigned char* bgr, int side) {
  if (!m_texture) glGenTextures(1, &m_texture);
  glBindTexture(GL_TEXTURE_2D, m_texture);
  // Rows are 3 * side bytes long, 15 for a side of 5; the default alignment of 4 would make GL
  // skip bytes between them.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, 3, side, side, 0, GL_BGR, GL_UNSIGNED_BYTE, bgr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // GL's default minifying filter expects mipmaps; as none are made here, the texture would count
  // as incomplete and not be applied.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  // Multiplies the image with the lit colour, so the shading stays visible on the checks.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_TEXTURE_2D);
  glShadeModel(GL_SMOOTH);
}

void GLScene::EndCheckerTexture() { glDisable(GL_TEXTURE_2D); }
