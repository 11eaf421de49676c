// Configuration packages for the benchmarks of opening one: a package as the program writes it
// (through its own writers), and copies whose files are padded to a given size with elements no
// reader asks for, placed after the last item or between every two elements (where each element
// a reader asks for is then found by a query over the whole document).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "config/lifecycle.h"
#include "config/nodesmith_static.h"
#include "config/prefs.h"
#include "config/prefs_vars_files.h"
#include "engine/model.h"
#include "engine/table.h"
#include "engine/timer.h"
#include "nodesmith/package.h"
#include "platform/text.h"

namespace zm::bench {

namespace fs = std::filesystem;

class AnswerPanel : public FilePanelService {
 public:
  explicit AnswerPanel(std::string path) : path_(std::move(path)) {}
  std::optional<std::string> RunOpenPanel(const std::vector<std::string>&) override { return path_; }
  std::optional<std::string> RunSavePanel(const std::string&, const std::string&) override { return path_; }

 private:
  std::string path_;
};

// Writes a package at `path` with the program's writers: the preferences (the synthesizer off),
// a table, the default timers, `actions` actions and `states` states of one timer line each. The
// same preferences go into `prefsDirectory` when it is given, so that a program started there
// asks nothing. The engine's model is emptied afterwards.
inline bool WritePlainPackage(const std::string& path, int actions, int states,
                              const std::string& prefsDirectory = {}) {
  SetNodesmithBinder([](NodesmithFunctions* f, NodesmithPackageFunctions* p) { return BindStaticNodesmith(f, p); });
  AnswerPanel panel(path);
  SetFilePanelService(&panel);
  ResetPrefsState();
  SetDefaultPrefValues();
  ResetEngineModel();
  PrefList.PrefQuickSynth = 0;  // no sound output on the machine that measures
  if (!prefsDirectory.empty()) {
    fs::create_directories(prefsDirectory);
    SetPrefsDirectory(prefsDirectory);
    const bool saved = SavePrefs();
    SetPrefsDirectory("");
    if (!saved) return false;
  }
  if (_tab* t = AllocateTable()) {
    InitFirstTable(t, gDataRange.load());
    TableList[0] = t;
    gMaxTables = 1;
  }
  AddDefaultTimers(PrefList.PrefMaxTimers);
  for (int i = 0; i < actions; ++i) {
    CreateAction(nullptr, 2);
    CopyToField(ActionList[i]->actName, sizeof ActionList[i]->actName, "Action " + std::to_string(i + 1));
  }
  gMaxStates = states;
  for (int s = 0; s < states; ++s) {
    PatchRecord& line = PatchData[s][0];
    line.patchSrcType = 2;
    line.patchSrc.timer = new _tsrc{};
    LoadTimerCopy(line.patchSrc.timer, *TimerList[0]);
    line.patchActNr = 0;
    line.patchAction = ActionList[0];
    gMaxPatches[s] = 1;
  }
  const bool ok = SaveConfigurationAsXML();
  SetFilePanelService(nullptr);
  ResetEngineModel();
  return ok;
}

enum class Padding { kAfterTheItems, kBetweenEveryTwoElements };

inline std::string FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Pads `file` to `bytes` bytes (or a little less) with elements no reader asks for.
inline void PadFile(const fs::path& file, size_t bytes, Padding padding) {
  std::string text = FileText(file);
  if (text.size() >= bytes) return;
  const size_t room = bytes - text.size();
  if (padding == Padding::kAfterTheItems) {
    const std::string unit = "    <Pad>1 | 2 | 3 | 4</Pad>\n";
    std::string pad;
    pad.reserve(room);
    while (pad.size() + unit.size() <= room) pad += unit;
    text.insert(text.rfind("</"), pad);
  } else {
    // Before every element but the first of the root (its comment block) and the closing tags.
    std::vector<size_t> gaps;
    for (size_t at = text.find("\n"); at != std::string::npos; at = text.find("\n", at + 1)) {
      size_t lt = text.find_first_not_of(' ', at + 1);
      if (lt == std::string::npos || text[lt] != '<' || lt + 1 >= text.size()) continue;
      if (text[lt + 1] == '/' || text[lt + 1] == '!' || text.compare(lt, 8, "<COMMENT") == 0) continue;
      gaps.push_back(at);
    }
    const std::string unit = "<p/>";
    const size_t per = gaps.empty() ? 0 : room / unit.size() / gaps.size();
    std::string pad;
    for (size_t i = 0; i < per; ++i) pad += unit;
    std::string out;
    out.reserve(text.size() + per * unit.size() * gaps.size());
    size_t last = 0;
    for (size_t g : gaps) {
      out.append(text, last, g - last);
      out += pad;
      last = g;
    }
    out.append(text, last, std::string::npos);
    text = std::move(out);
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace zm::bench
