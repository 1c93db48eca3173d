// What owns a GL context for a scene: the view window, or an off-screen buffer.
#pragma once

class ContextHost {
 public:
  virtual ~ContextHost() = default;
  /// Makes the context current with the host's framebuffer bound; false when it cannot.
  virtual bool MakeCurrent() = 0;
  virtual void DoneCurrent() = 0;
  /// Shows the frame just drawn (the buffer swap); may do nothing.
  virtual void Present() = 0;
  /// Framebuffer pixels per client pixel.
  virtual double DevicePixelRatio() const { return 1.0; }
};
