// The slider of a value held as the number its window shows (a value in data units of the action
// editor, a variable's initial value): its keys, its wheel and a click in its groove are steps
// from the value stored, which may lie between two positions; they are taken also at the slider's
// ends, where the position itself cannot move. A drag is left to the slider's own signals and
// taken where it is let go.
#pragma once

#include <QSlider>
#include <functional>

#include "ui/slider_position.h"

class QWheelEvent;

namespace zm {

class StepSlider : public QSlider {
 public:
  using Stepped = std::function<void(SliderGesture)>;
  explicit StepSlider(QWidget* parent = nullptr);
  explicit StepSlider(Stepped stepped) : StepSlider() { SetStepped(std::move(stepped)); }
  // Who takes the steps (none: the slider moves as any slider).
  void SetStepped(Stepped stepped) { stepped_ = std::move(stepped); }

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  void Triggered(int action);

  Stepped stepped_;
  int wheel_ = 0;
};

}  // namespace zm
