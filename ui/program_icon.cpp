/*
 * Paints the program's icon in code at seven sizes and collects them in one QIcon; every size is
 * drawn on the same 128-unit grid, scaled to its pixmap.
 */
#include "ui/program_icon.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>

namespace zm {

namespace {

// One size of the icon, drawn on the 128 x 128 grid of the SVG.
QPixmap PaintIcon(int size) {
  QPixmap pixmap(size, size);
  // Transparent fill keeps the corners outside the rounded square see-through.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Scaling maps the 128 grid onto the pixmap: size 16 gives 0.125, so the 116-unit square becomes
  // 14.5 pixels.
  p.scale(size / 128.0, size / 128.0);

  const QColor navy(0x23, 0x39, 0x5d);
  const QColor amber(0xf6, 0xb7, 0x3c);
  p.setPen(Qt::NoPen);
  p.setBrush(navy);
  p.drawRoundedRect(QRectF(6, 6, 116, 116), 22, 22);

  // A sensor's curve running into MIDI keys.
  QPainterPath curve(QPointF(18, 78));
  curve.cubicTo(QPointF(34, 30), QPointF(50, 30), QPointF(64, 60));
  curve.cubicTo(QPointF(78, 90), QPointF(94, 96), QPointF(110, 40));
  QPen pen(amber, 9);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(curve);

  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  for (int x : {22, 40, 58, 76, 94}) p.drawRoundedRect(QRectF(x, 90, 14, 22), 2, 2);
  p.setBrush(amber);
  // The dot sits on the curve's end point, (110, 40).
  p.drawEllipse(QPointF(110, 40), 9, 9);
  return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(PaintIcon(size));
  return icon;
}

}  // namespace zm
