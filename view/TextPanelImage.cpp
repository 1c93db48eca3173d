#include "TextPanelImage.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>

bool PaintTextPanel(const std::vector<std::string>& lines, double dpr, OverlayImage& out) {
  if (lines.empty()) return false;
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(int(12 * dpr + 0.5));
  const QFontMetrics metrics(font);
  const int pad = int(5 * dpr + 0.5);
  int width = 0;
  for (const std::string& line : lines) width = std::max(width, metrics.horizontalAdvance(QString::fromStdString(line)));
  const int lineHeight = metrics.height();
  const int w = width + 2 * pad;
  const int h = lineHeight * int(lines.size()) + 2 * pad;

  QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(image.rect(), QColor(30, 30, 30, 200));
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255));
    int y = pad + metrics.ascent();
    for (const std::string& line : lines) {
      painter.drawText(pad, y, QString::fromStdString(line));
      y += lineHeight;
    }
  }
  out.width = w;
  out.height = h;
  out.rgba.resize(std::size_t(w) * std::size_t(h) * 4);
  for (int r = 0; r < h; ++r) {  // bottom row first
    const uchar* src = image.constScanLine(h - 1 - r);
    std::copy(src, src + std::size_t(w) * 4, out.rgba.begin() + std::ptrdiff_t(std::size_t(r) * std::size_t(w) * 4));
  }
  return true;
}
