/*
 * Turns text into RGBA pixel arrays. Both painters measure the text in the font they draw with,
 * size an image to fit it plus padding, paint the box and then the text, and pass the image to one
 * shared routine that copies it out bottom row first. Empty input returns false and leaves the
 * output untouched.
 */
#include "TextPanelImage.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>

namespace {

// The image's rows, bottom row first, as the overlay draws them.
void ToOverlayImage(const QImage& image, OverlayImage& out) {
  const int w = image.width(), h = image.height();
  out.width = w;
  out.height = h;
  out.rgba.resize(std::size_t(w) * std::size_t(h) * 4);
  for (int r = 0; r < h; ++r) {
    const uchar* src = image.constScanLine(h - 1 - r);
    std::copy(src, src + std::size_t(w) * 4, out.rgba.begin() + std::ptrdiff_t(std::size_t(r) * std::size_t(w) * 4));
  }
}

QFont MonospaceFont(double dpr) {
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::Monospace);
  // A size in pixels follows dpr alone, not the screen's logical DPI; adding 0.5 rounds, so dpr
  // 1.3 gives 15.6 and then 16.
  font.setPixelSize(int(12 * dpr + 0.5));
  return font;
}

}  // namespace

bool PaintTextPanel(const std::vector<std::string>& lines, double dpr, OverlayImage& out) {
  if (lines.empty()) return false;
  const QFont font = MonospaceFont(dpr);
  const QFontMetrics metrics(font);
  const int pad = int(5 * dpr + 0.5);
  int width = 0;
  for (const std::string& line : lines) width = std::max(width, metrics.horizontalAdvance(QString::fromStdString(line)));
  const int lineHeight = metrics.height();
  const int w = width + 2 * pad;
  const int h = lineHeight * int(lines.size()) + 2 * pad;

  // The colours handed out are already multiplied by alpha: the box's 30 at alpha 200 is stored as
  // about 24.
  QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
  // A new QImage is uninitialised, and the translucent box blends with what lies beneath.
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(image.rect(), QColor(30, 30, 30, 200));
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255));
    // drawText takes the baseline, so the first line starts one ascent below the padding.
    int y = pad + metrics.ascent();
    for (const std::string& line : lines) {
      painter.drawText(pad, y, QString::fromStdString(line));
      y += lineHeight;
    }
  }
  ToOverlayImage(image, out);
  return true;
}

bool PaintLabel(const std::string& text, double dpr, OverlayImage& out) {
  if (text.empty()) return false;
  const QFont font = MonospaceFont(dpr);
  const QFontMetrics metrics(font);
  const QString line = QString::fromStdString(text);
  const int pad = int(3 * dpr + 0.5);
  const int w = metrics.horizontalAdvance(line) + 2 * pad;
  const int h = metrics.height() + 2 * pad;
  QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(image.rect(), QColor(255, 128, 0));
    // At least one pixel, since a dpr below 0.5 would round to no frame.
    const int frame = std::max(1, int(dpr + 0.5));
    painter.fillRect(image.rect().adjusted(frame, frame, -frame, -frame), QColor(255, 250, 240));
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 20));
    painter.drawText(pad, pad + metrics.ascent(), line);
  }
  ToOverlayImage(image, out);
  return true;
}
