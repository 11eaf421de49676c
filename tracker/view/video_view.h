// The video view: a widget that shows the tracker's display image. Once the capture has installed
// its drawing handler, every paint goes through OVViewDrawEventHandler.
#pragma once

#include <QWidget>

#include "tracker/capture.h"

namespace zm {

class OVVideoViewWidget : public QWidget, public OVVideoView {
  Q_OBJECT

 public:
  explicit OVVideoViewWidget(QWidget* parent = nullptr);

  int ViewWidth() const override { return width(); }
  int ViewHeight() const override { return height(); }
  int InstallDrawHandler(OVDataHolder* holder) override;
  void ViewNeedsDisplay() override { update(); }

  // Forgets the holder (the view then paints black only).
  void RemoveDrawHandler() { holder_ = nullptr; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  OVDataHolder* holder_ = nullptr;
};

}  // namespace zm
