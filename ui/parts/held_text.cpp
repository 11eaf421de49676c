/*
 * Swaps a QLabel in its parent's layout for a TextHolder that keeps the label's old size hints,
 * then makes the label the holder's child and sizes it to the holder, so text changes no longer
 * reach the layout.
 */
#include "ui/parts/held_text.h"

#include <QLabel>
#include <QLayout>
#include <QResizeEvent>
#include <QWidget>
#include <algorithm>

namespace zm {

namespace {

class TextHolder : public QWidget {
 public:
  TextHolder(QLabel* label, QWidget* parent, int chars)
      : QWidget(parent), label_(label), hint_(label->sizeHint()), minimumHint_(label->minimumSizeHint()) {
    // The room is chars widths of '0': 12 digits at 7 pixels each widens the hint to 84, unless
    // the label was already wider.
    const int room = chars * label->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    hint_.setWidth(std::max(hint_.width(), room));
    setSizePolicy(label->sizePolicy());
  }
  // After the holder has taken the label's place (a layout forgets a child that leaves it).
  void TakeLabel() {
    // Reparenting hides the label, so its visibility is saved first and restored after.
    const bool hidden = label_->isHidden();
    label_->setParent(this);  // hides it
    label_->setGeometry(rect());
    if (!hidden) label_->show();
  }
  QSize sizeHint() const override { return hint_; }
  QSize minimumSizeHint() const override { return minimumHint_; }

 protected:
  void resizeEvent(QResizeEvent*) override { label_->resize(size()); }

 private:
  QLabel* label_;
  QSize hint_;
  QSize minimumHint_;
};

}  // namespace

bool HoldTextOutOfLayout(QLabel* label, int chars) {
  QWidget* parent = label != nullptr ? label->parentWidget() : nullptr;
  QLayout* layout = parent != nullptr ? parent->layout() : nullptr;
  if (layout == nullptr) return false;
  auto* holder = new TextHolder(label, parent, chars);
  QLayoutItem* old = layout->replaceWidget(label, holder);
  // Null means the label was not found in the layout; the holder is deleted and the label left as
  // it was.
  if (old == nullptr) {
    delete holder;
    return false;
  }
  // old is the layout item that held the label; deleting it leaves the label itself alive.
  delete old;
  holder->TakeLabel();
  return true;
}

}  // namespace zm
