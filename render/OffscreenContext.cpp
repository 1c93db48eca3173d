/*
 * Builds an EGL context that has no surface and gives it a framebuffer object to draw into
 * instead. Create drops an earlier context, builds the framebuffer while the new context is
 * current and then releases it, so a caller has to call MakeCurrent before drawing. A failing
 * creation step leaves its reason in m_error, and Create undoes the rest through Destroy, which
 * keeps that text.
 */
#include "OffscreenContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
// Has to stand before the GL headers, or they leave the framebuffer functions undeclared.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

OffscreenContext::~OffscreenContext() { Destroy(); }

bool OffscreenContext::Create(int width, int height) {
  Destroy();
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    m_error = "the image size must be between 1 x 1 and 16384 x 16384 pixels";
    return false;
  }
  if (!CreateEglContext() || !CreateFramebuffer(width, height)) {
    Destroy();
    return false;
  }
  m_width = width;
  m_height = height;
  return true;
}

// A desktop OpenGL context on Mesa's surfaceless display, current afterwards.
bool OffscreenContext::CreateEglContext() {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) {
    m_error = "EGL has no platform displays (eglGetPlatformDisplayEXT is missing)";
    return false;
  }
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
    m_error = "no off-screen OpenGL display (Mesa's surfaceless EGL platform is not available)";
    return false;
  }
  m_display = display;
  if (!eglBindAPI(EGL_OPENGL_API)) {
    m_error = "EGL offers no desktop OpenGL";
    return false;
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 2, EGL_CONTEXT_MINOR_VERSION, 1, EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) {
    m_error = "the off-screen OpenGL context could not be created";
    return false;
  }
  // Stored before it is made current, so that Destroy can free it if the next step fails.
  m_context = context;
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    m_error = "the off-screen OpenGL context could not be made current";
    return false;
  }
  return true;
}

// The colour and depth-stencil buffers the context draws into; releases the context.
bool OffscreenContext::CreateFramebuffer(int width, int height) {
  glGenFramebuffers(1, &m_fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
  glGenRenderbuffers(2, m_buffers);
  glBindRenderbuffer(GL_RENDERBUFFER, m_buffers[0]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_buffers[0]);
  glBindRenderbuffer(GL_RENDERBUFFER, m_buffers[1]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
  // One packed buffer serves as both depth and stencil attachment.
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_buffers[1]);
  // Asked before the release below, since GL calls need a current context. An incomplete
  // framebuffer is deleted by Destroy, which makes the context current again for that.
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  eglMakeCurrent(static_cast<EGLDisplay>(m_display), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    m_error = "the off-screen framebuffer could not be created at this size";
    return false;
  }
  return true;
}

bool OffscreenContext::MakeCurrent() {
  if (!m_context) return false;
  if (!eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context)) return false;
  // Without a surface the context has no default framebuffer to draw into, so the own one is bound
  // again each time, whatever was bound before.
  glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
  return true;
}

void OffscreenContext::DoneCurrent() {
  if (m_display) eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// Clearing the handles at the end makes a repeated call harmless, as when Create fails and the
// destructor runs later.
void OffscreenContext::Destroy() {
  if (m_context) {
    // Deleting GL objects needs their context current; if that fails, they are left to go with the
    // context.
    if (eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context)) {
      if (m_fbo) glDeleteFramebuffers(1, &m_fbo);
      if (m_buffers[0]) glDeleteRenderbuffers(2, m_buffers);
    }
    // EGL puts off destroying a context that is still current, so it is released first.
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(m_display, m_context);
  }
  // The surfaceless display is one per process and shared by every off-screen context, so
  // it is not terminated here.
  m_fbo = 0;
  m_buffers[0] = m_buffers[1] = 0;
  m_context = nullptr;
  m_display = nullptr;
  m_width = m_height = 0;
}
