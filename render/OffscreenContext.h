// A GL context without any window or display (EGL on Mesa's surfaceless platform) that
// renders into its own framebuffer object: for screenshots, batch thumbnails and tests.
#pragma once

#include <string>

#include "ContextHost.h"

class OffscreenContext : public ContextHost {
 public:
  OffscreenContext() = default;
  ~OffscreenContext() override;
  OffscreenContext(const OffscreenContext&) = delete;
  OffscreenContext& operator=(const OffscreenContext&) = delete;

  /// Creates the context and a width x height framebuffer. False with a reason in Error().
  bool Create(int width, int height);
  const std::string& Error() const { return m_error; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }

  bool MakeCurrent() override;
  void DoneCurrent() override;
  void Present() override {}

 private:
  bool CreateEglContext();
  bool CreateFramebuffer(int width, int height);
  void Destroy();

  void* m_display = nullptr;
  void* m_context = nullptr;
  unsigned m_fbo = 0;
  unsigned m_buffers[2] = {0, 0};
  int m_width = 0;
  int m_height = 0;
  std::string m_error;
};
