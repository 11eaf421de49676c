/*
 * Stacks two auto-repeating arrow buttons that only report which arrow was clicked; the value is
 * kept within a range and changed only by the owner.
 */
#include "ui/parts/little_arrows.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace zm {

LittleArrows::LittleArrows(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  up_ = new QToolButton(this);
  down_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) {
    b->setFixedSize(16, 10);
    b->setAutoRepeat(true);
    // Clicks do not take focus away from the field being edited.
    b->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(b);
  }
  connect(up_, &QToolButton::clicked, this, [this] { emit partClicked(kUpPart); });
  connect(down_, &QToolButton::clicked, this, [this] { emit partClicked(kDownPart); });
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LittleArrows::setValue(int value) {
  // With range 0..9, setValue(12) gives 9 and setValue(-3) gives 0.
  value_ = value < minimum_ ? minimum_ : (value > maximum_ ? maximum_ : value);
}

void LittleArrows::setRange(int minimum, int maximum) {
  minimum_ = minimum;
  // An inverted range collapses to its minimum, and the value is clamped again.
  maximum_ = maximum < minimum ? minimum : maximum;
  setValue(value_);
}

}  // namespace zm
