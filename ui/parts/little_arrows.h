// Little arrows: an up and a down button beside a digit. The control keeps a value between its
// minimum and maximum; a click reports its part (20 up, 21 down) and leaves the value to the owner,
// which sets it after checking what the step would do.
#pragma once

#include <QWidget>

class QToolButton;

namespace zm {

class LittleArrows : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kUpPart = 20;
  static constexpr int kDownPart = 21;

  explicit LittleArrows(QWidget* parent = nullptr);

  int value() const { return value_; }
  void setValue(int value);
  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }
  void setRange(int minimum, int maximum);

  QToolButton* upButton() const { return up_; }
  QToolButton* downButton() const { return down_; }

 signals:
  // A click on one of the arrows (user action only).
  void partClicked(int part);

 private:
  QToolButton* up_;
  QToolButton* down_;
  int value_ = 0;
  int minimum_ = 0;
  int maximum_ = 9;
};

}  // namespace zm
