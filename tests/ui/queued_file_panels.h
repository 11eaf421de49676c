// Open and save panels for the tests that drive File > Open and File > Save As through the
// program's menus: each panel answers with the next path the test queued, or as a Cancel when
// none is left.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "nodesmith/package.h"

namespace zm::test {

class QueuedFilePanels : public FilePanelService {
 public:
  std::optional<std::string> RunOpenPanel(const std::vector<std::string>&) override { return Next(); }
  std::optional<std::string> RunSavePanel(const std::string&, const std::string&) override {
    return Next();
  }
  std::optional<std::string> Next() {
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
  std::deque<std::string> answers;
};

}  // namespace zm::test
