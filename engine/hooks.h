// What the engine needs from the preferences and the user interface, without depending on them.
// The program installs its implementation at start-up; tests install a fake. With none installed
// the defaults below apply.
#pragma once

namespace zm {

class EngineHooks {
 public:
  virtual ~EngineHooks() = default;
  // The preference that a new action's calibrate switch copies.
  virtual int PrefAutoConfigure() { return 0; }
  // The preference that a new action's MIDI destination copies.
  virtual int PrefDefaultOut() { return 0; }
  // A new action was appended at `actionIndex`: add `name` to the action editor's next-action
  // popup and set the popup's maximum.
  virtual void NextActionItemAppended(int actionIndex, const char* name, int popupMaximum) {
    (void)actionIndex;
    (void)name;
    (void)popupMaximum;
  }
};

// Not owned; null restores the defaults.
void SetEngineHooks(EngineHooks* hooks);
EngineHooks& GetEngineHooks();

}  // namespace zm
