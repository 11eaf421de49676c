// The Camera Settings dialog over the capture channel's settings.
#include "ui/parts/camera_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace zm {

namespace {

// An empty runner means RunCameraSettings runs the dialog modally.
CameraSettingsRunner& Runner() {
  static CameraSettingsRunner runner;
  return runner;
}

// Prefix "cameraControl_" with id 7 gives "cameraControl_7".
QString ObjectName(const char* prefix, uint32_t id) {
  return QString::fromLatin1(prefix) + QString::number(id);
}

// The nearest value the slider's steps reach.
int32_t OnStep(const OVCameraControl& c, int32_t value) {
  // With a step of 1 or less every value is reachable, so it is returned as it is.
  if (c.step <= 1) return value;
  // Rounds to the nearest step counted from the minimum, in 64 bits. With minimum 0 and step 10:
  // 24 gives k = (24+5)/10 = 2, so 20; 25 gives k = 3, so 30.
  const int64_t k = (static_cast<int64_t>(value) - c.minimum + c.step / 2) / c.step;
  // The stepped value is capped at the maximum: with maximum 25, 30 becomes 25.
  return static_cast<int32_t>(std::min<int64_t>(c.minimum + k * c.step, c.maximum));
}

}  // namespace

// Every row is built here from one listing of the controls. Later changes update values but never
// add or remove rows.
CameraSettingsDialog::CameraSettingsDialog(CameraChannelSource source, QWidget* parent)
    : QDialog(parent), source_(std::move(source)) {
  setObjectName(QStringLiteral("CameraSettings"));
  setWindowTitle(QString::fromLatin1(kCameraSettingsTitle));
  Build();
}

QWidget* CameraSettingsDialog::ControlWidget(uint32_t id) const {
  const auto it = editors_.find(id);
  return it != editors_.end() ? it->second : nullptr;
}

void CameraSettingsDialog::Build() {
  auto* layout = new QVBoxLayout(this);
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("cameraMessage"));
  message_->setWordWrap(true);

  // An empty source or a null channel counts as no camera (-ENODEV).
  OVCaptureChannel* channel = source_ ? source_() : nullptr;
  const int listed = channel != nullptr ? channel->ListControls(&controls_) : -ENODEV;
  // After a failed listing, controls_ is cleared so the no-settings path below runs.
  if (listed != 0) controls_.clear();

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("cameraClose"));

  // A failed listing says no camera was found; a listing with no controls says the camera has
  // none. This path adds no Defaults button, so defaults_ stays null.
  if (controls_.empty()) {
    message_->setText(QString::fromLatin1(listed != 0 ? kNoCameraFound : kCameraHasNoSettings));
    layout->addWidget(message_);
    layout->addWidget(buttons);
    return;
  }

  auto* rows = new QWidget;
  auto* form = new QFormLayout(rows);
  for (const OVCameraControl& c : controls_) {
    const uint32_t id = c.id;
    QWidget* editor = nullptr;
    switch (c.type) {
      case OVCameraControlType::kInteger: {
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setRange(c.minimum, c.maximum);
        slider->setSingleStep(c.step);
        // The page step is a tenth of the range but at least one step: 0..255 with step 1 gives
        // 25. 64-bit arithmetic keeps maximum minus minimum from overflowing.
        slider->setPageStep(std::max<int64_t>(c.step, (static_cast<int64_t>(c.maximum) - c.minimum) / 10));
        slider->setMinimumWidth(220);
        auto* value = new QLabel;
        value->setObjectName(ObjectName("cameraValue_", id));
        // The label is given room for a sign and seven digits, so the row does not shift as the
        // number changes.
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("-0000000")));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        values_[id] = value;
        // A drag goes to the camera when the slider is let go (each change asks the camera again
        // for every setting); the number follows the drag meanwhile. Signals are blocked whenever
        // the program sets the slider, so a value change is the user's.
        slider->setTracking(false);
        connect(slider, &QSlider::sliderMoved, value, [value](int v) { value->setText(QString::number(v)); });
        connect(slider, &QSlider::valueChanged, this, [this, id](int v) { Change(id, v); });
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(slider, 1);
        h->addWidget(value);
        editor = slider;
        form->addRow(QString::fromStdString(c.name), row);
        break;
      }
      case OVCameraControlType::kBoolean: {
        auto* box = new QCheckBox;
        // Only the box itself takes clicks, so the row does not stretch it.
        box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // clicked comes only from the user, never from setChecked.
        connect(box, &QCheckBox::clicked, this, [this, id](bool on) { Change(id, on ? 1 : 0); });
        editor = box;
        form->addRow(QString::fromStdString(c.name), box);
        break;
      }
      case OVCameraControlType::kMenu: {
        auto* popup = new QComboBox;
        // Names and values are paired only up to the shorter of the two lists.
        for (size_t i = 0; i < c.menuValues.size() && i < c.menuNames.size(); ++i)
          popup->addItem(QString::fromStdString(c.menuNames[i]), c.menuValues[i]);
        // The item's data holds the camera's menu value, not the popup index.
        connect(popup, &QComboBox::activated, this, [this, id, popup](int index) {
          if (index >= 0) Change(id, popup->itemData(index).toInt());
        });
        editor = popup;
        form->addRow(QString::fromStdString(c.name), popup);
        break;
      }
    }
    editor->setObjectName(ObjectName("cameraControl_", id));
    editors_[id] = editor;
    // Shown with signals blocked, so building the rows sends nothing to the camera.
    ShowValue(c);
  }

  auto* scroll = new QScrollArea(this);
  scroll->setWidget(rows);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setMinimumWidth(rows->sizeHint().width() + 24);
  // The height is capped at 480, so a long list scrolls.
  scroll->setMinimumHeight(std::min(rows->sizeHint().height() + 8, 480));
  layout->addWidget(scroll, 1);
  layout->addWidget(message_);
  message_->hide();

  // Defaults exists only when there are rows to reset.
  defaults_ = buttons->addButton(QStringLiteral("Defaults"), QDialogButtonBox::ResetRole);
  defaults_->setObjectName(QStringLiteral("cameraDefaults"));
  connect(defaults_, &QPushButton::clicked, this, [this] { RestoreDefaults(); });
  layout->addWidget(buttons);
}

void CameraSettingsDialog::ShowValue(const OVCameraControl& c) {
  QWidget* editor = ControlWidget(c.id);
  if (editor == nullptr) return;
  // Blocking stops the setters below from calling Change.
  const QSignalBlocker quiet(editor);
  if (auto* slider = qobject_cast<QSlider*>(editor)) {
    slider->setValue(c.value);
    if (QLabel* value = values_[c.id]) value->setText(QString::number(c.value));
  } else if (auto* box = qobject_cast<QCheckBox*>(editor)) {
    box->setChecked(c.value != 0);
  } else if (auto* popup = qobject_cast<QComboBox*>(editor)) {
    // findData gives -1 for a value missing from the menu, and then no item is shown.
    popup->setCurrentIndex(popup->findData(c.value));
  }
  // Controls the camera marks inactive are shown disabled.
  editor->setEnabled(c.active);
}

bool CameraSettingsDialog::Refresh() {
  OVCaptureChannel* channel = source_ ? source_() : nullptr;
  std::vector<OVCameraControl> now;
  // Any failure to list disables every row and Defaults and shows "No camera found.".
  if (channel == nullptr || channel->ListControls(&now) != 0) {
    for (auto& [id, editor] : editors_) editor->setEnabled(false);
    if (defaults_ != nullptr) defaults_->setEnabled(false);
    message_->setText(QString::fromLatin1(kNoCameraFound));
    message_->show();
    return false;
  }
  for (const OVCameraControl& c : now) {
    const auto it = std::find_if(controls_.begin(), controls_.end(),
                                 [&](const OVCameraControl& k) { return k.id == c.id; });
    // Controls not seen when the dialog opened are ignored.
    if (it == controls_.end()) continue;
    // The ranges stay those of the rows; only value and activity follow the camera.
    it->value = c.value;
    it->active = c.active;
    ShowValue(*it);
  }
  return true;
}

void CameraSettingsDialog::Change(uint32_t id, int32_t value) {
  const auto it = std::find_if(controls_.begin(), controls_.end(),
                               [&](const OVCameraControl& k) { return k.id == id; });
  if (it == controls_.end()) return;
  // Integer values are snapped to the slider's steps before they are checked.
  if (it->type == OVCameraControlType::kInteger) value = OnStep(*it, value);
  OVCaptureChannel* channel = source_ ? source_() : nullptr;
  // A value the control does not accept gives -ERANGE without calling the camera; no channel gives
  // -ENODEV.
  const int r = !OVCameraControlAccepts(*it, value) ? -ERANGE
                : channel != nullptr                 ? channel->SetControl(id, value)
                                                     : -ENODEV;
  if (r == 0) message_->hide();
  // Whatever happened, the rows show what the camera holds now (one setting may switch others).
  if (!Refresh()) return;
  if (r != 0) {
    message_->setText(QString::fromLatin1(kCameraRefusedSetting));
    message_->show();
  }
}

void CameraSettingsDialog::RestoreDefaults() {
  OVCaptureChannel* channel = source_ ? source_() : nullptr;
  if (channel == nullptr) {
    Refresh();
    return;
  }
  // Two rounds: an automatic setting put back in the first may free a manual one for the second.
  for (int round = 0; round < 2; ++round) {
    bool pending = false;
    for (const OVCameraControl& c : controls_) {
      // Settings already at their default, or whose default the control does not accept, are
      // skipped. Refresh updates controls_, so the second round resends only what is still off
      // default.
      if (c.value == c.defaultValue || !OVCameraControlAccepts(c, c.defaultValue)) continue;
      // A round is repeated only if some setting failed.
      if (channel->SetControl(c.id, c.defaultValue) != 0) pending = true;
    }
    if (!Refresh()) return;
    if (!pending) break;
  }
  message_->hide();
}

// Passing an empty runner puts the modal run back.
void SetCameraSettingsRunner(CameraSettingsRunner runner) { Runner() = std::move(runner); }

void RunCameraSettings(QWidget* parent, CameraChannelSource source) {
  // The dialog lives on this stack frame, so the runner must finish with it before returning.
  CameraSettingsDialog dialog(std::move(source), parent);
  if (Runner()) {
    dialog.show();
    Runner()(dialog);
    return;
  }
  dialog.exec();
}

}  // namespace zm
