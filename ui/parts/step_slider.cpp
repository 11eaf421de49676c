#include "ui/parts/step_slider.h"

#include <QApplication>
#include <QWheelEvent>
#include <algorithm>

namespace zm {

StepSlider::StepSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  // The signal comes after the position moved and before the value follows it: the edit sets
  // both to the position of the value it stores.
  QObject::connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) { Triggered(action); });
}

void StepSlider::wheelEvent(QWheelEvent* event) {
  if (!stepped_) {
    QSlider::wheelEvent(event);
    return;
  }
  event->accept();
  if (isSliderDown()) return;
  const QPoint angle = event->angleDelta();
  // Up, or to the right, raises the value, as on any slider.
  int delta = angle.y() != 0 ? angle.y() : -angle.x();
  if (event->inverted()) delta = -delta;
  if (invertedControls()) delta = -delta;
  if ((wheel_ > 0 && delta < 0) || (wheel_ < 0 && delta > 0)) wheel_ = 0;
  wheel_ += delta;
  const int notches = wheel_ / 120;
  wheel_ -= notches * 120;
  if (notches == 0) return;
  int steps = notches * QApplication::wheelScrollLines() * singleStep();
  if (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) steps = notches > 0 ? pageStep() : -pageStep();
  stepped_({SliderGesture::kSteps, std::clamp(steps, -pageStep(), pageStep())});
}

void StepSlider::Triggered(int action) {
  if (isSliderDown() || !stepped_) return;
  SliderGesture g;
  switch (action) {
    case SliderSingleStepAdd: g = {SliderGesture::kSteps, singleStep()}; break;
    case SliderSingleStepSub: g = {SliderGesture::kSteps, -singleStep()}; break;
    case SliderPageStepAdd: g = {SliderGesture::kSteps, pageStep()}; break;
    case SliderPageStepSub: g = {SliderGesture::kSteps, -pageStep()}; break;
    case SliderToMinimum: g.kind = SliderGesture::kToMinimum; break;
    case SliderToMaximum: g.kind = SliderGesture::kToMaximum; break;
    default: return;  // a position set by a click: taken as the value follows it
  }
  stepped_(g);
}

}  // namespace zm
