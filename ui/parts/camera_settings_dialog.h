// The Camera Settings dialog: the open camera's own settings (brightness, contrast, saturation,
// exposure, white balance, gain, focus, ...), one row each: a slider with its value for numbers, a
// check box for switches, a popup for choices. Every change goes to the camera at once; "Defaults"
// puts every setting back to the camera's default. Without a camera it says so and offers nothing.
#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <vector>

#include "tracker/capture_backend.h"

class QLabel;
class QPushButton;

namespace zm {

// The dialog's texts.
inline constexpr char kCameraSettingsTitle[] = "Camera Settings";
inline constexpr char kNoCameraFound[] = "No camera found.";
inline constexpr char kCameraHasNoSettings[] = "This camera has no settings to change.";
inline constexpr char kCameraRefusedSetting[] = "The camera did not take this setting.";

// The channel the dialog works on, asked again for every change (the camera may be closed while the
// dialog is open); null: no camera.
using CameraChannelSource = std::function<OVCaptureChannel*()>;

class CameraSettingsDialog final : public QDialog {
 public:
  explicit CameraSettingsDialog(CameraChannelSource source, QWidget* parent = nullptr);

  // The row widget of a setting (QSlider, QCheckBox or QComboBox, named "cameraControl_<id>"),
  // null when the dialog shows no such setting.
  QWidget* ControlWidget(uint32_t id) const;
  QLabel* Message() const { return message_; }
  QPushButton* DefaultsButton() const { return defaults_; }

 private:
  void Build();
  // Sends a value of the user's to the camera, then shows what the camera holds now.
  void Change(uint32_t id, int32_t value);
  void RestoreDefaults();
  // Reads every setting back into the rows, quietly; false when the camera cannot be read.
  bool Refresh();
  void ShowValue(const OVCameraControl& c);

  CameraChannelSource source_;
  std::vector<OVCameraControl> controls_;  // as listed when the dialog opened
  std::map<uint32_t, QWidget*> editors_;
  std::map<uint32_t, QLabel*> values_;
  QLabel* message_ = nullptr;
  QPushButton* defaults_ = nullptr;
};

// How the dialog is run: modally unless a test installs its own runner (which gets the dialog,
// built and shown, and returns when done with it). Empty restores the modal run.
using CameraSettingsRunner = std::function<void(CameraSettingsDialog& dialog)>;
void SetCameraSettingsRunner(CameraSettingsRunner runner);

// Builds the dialog over `source` and runs it; returns when it is closed.
void RunCameraSettings(QWidget* parent, CameraChannelSource source);

}  // namespace zm
