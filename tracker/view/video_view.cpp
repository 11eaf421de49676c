/*
 * Paints the video view. Each paint event fills the widget black and, once a holder has been
 * installed, wraps the QPainter in a drawing context and passes it to OVViewDrawEventHandler,
 * which draws through DrawImage. InstallDrawHandler stores the holder and asks for a repaint.
 */
#include "tracker/view/video_view.h"

#include <QImage>
#include <QPainter>

namespace zm {

namespace {

class PainterContext : public OVDrawContext {
 public:
  explicit PainterContext(QPainter* painter) : painter_(painter) {}
  void DrawImage(const uint32_t* pixels, int width, int height, int rowBytes, double scale,
                 const OVRectF& bounds) override {
    // Nothing is drawn for null pixels, an empty size, or rows shorter than width four-byte
    // pixels; for example, width 640 needs rowBytes of at least 2560.
    if (!pixels || width <= 0 || height <= 0 || rowBytes < width * 4) return;
    // The pixel words are 0xAARRGGBB in native order, not premultiplied: Qt's ARGB32.
    const QImage image(reinterpret_cast<const uchar*>(pixels), width, height, rowBytes,
                       QImage::Format_ARGB32);
    // The scale also applies to bounds, so bounds 320 wide at scale 2 cover 640 widget pixels.
    // save and restore keep that scale from reaching later drawing on the same painter.
    painter_->save();
    painter_->scale(scale, scale);
    painter_->drawImage(QRectF(bounds.x, bounds.y, bounds.width, bounds.height), image);
    painter_->restore();
  }

 private:
  QPainter* painter_;
};

}  // namespace

OVVideoViewWidget::OVVideoViewWidget(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("OVBl_100"));
  setAttribute(Qt::WA_OpaquePaintEvent);
}

int OVVideoViewWidget::InstallDrawHandler(OVDataHolder* holder) {
  if (!holder) return kOVErrBadArgument;
  holder_ = holder;
  update();
  return 0;
}

void OVVideoViewWidget::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (!holder_) return;
  PainterContext context(&painter);
  OVViewDrawEventHandler(nullptr, &context, holder_);
}

}  // namespace zm
