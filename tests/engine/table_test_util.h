// Shared set-up of the table tests: tables prefilled with a sentinel, so that points a descriptor
// or a generator does not write show up, and a recording alert presenter.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model.h"
#include "engine/table.h"
#include "engine/table_descriptor.h"
#include "platform/alerts.h"
#include "platform/pause.h"
#include "platform/text.h"
#include "platform/alert_table.h"

namespace zm::test {

inline constexpr float kSentinel = -7.0f;

inline void FillSentinel(_tab* t) {
  for (float& v : t->tabValues) v = kSentinel;
}

inline void SetInput(_tab* t, std::string_view text) {
  CopyToField(t->tabInput, sizeof t->tabInput, text);
}

inline std::string Input(const _tab* t) {
  return std::string(FieldText(t->tabInput, sizeof t->tabInput));
}

// Index of the first point at or after `from` that holds the sentinel, or 65536.
inline int FirstSentinel(const _tab* t, int from = 0) {
  for (int i = from; i < kTablePoints; ++i)
    if (t->tabValues[i] == kSentinel) return i;
  return kTablePoints;
}

// Index of the first point at or after `from` that does not hold the sentinel, or 65536.
inline int FirstWritten(const _tab* t, int from = 0) {
  for (int i = from; i < kTablePoints; ++i)
    if (t->tabValues[i] != kSentinel) return i;
  return kTablePoints;
}

class TableFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPauseState();
    ResetTables();
    ResetTableRandom();
    SetTableRandom(nullptr);
    gDataRange = 127.0f;
    for (int i = 0; i < 3; ++i) {
      TableList[i] = AllocateTable();
      ASSERT_NE(TableList[i], nullptr);
      FillSentinel(TableList[i]);
    }
    gMaxTables = 3;
  }
  void TearDown() override {
    ResetTables();
    SetTableRandom(nullptr);
    gDataRange = 127.0f;
  }

  _tab* T(int i = 0) { return TableList[i]; }

  // Rebuilds table i from `text` on a sentinel-filled table.
  _tab* Regen(std::string_view text, int type = 0, float range = 127.0f, int i = 0) {
    _tab* t = T(i);
    FillSentinel(t);
    SetInput(t, text);
    t->tabType = type;
    RegenerateTable(t, range);
    return t;
  }

  // Whether the only alert shown so far is the one of `code`.
  bool OnlyAlert(int code) const {
    AlertEntry e;
    if (!LookUpAlert(code, &e) || alerts.shown.size() != 1) return false;
    return alerts.shown[0].title == e.title && alerts.shown[0].text == e.text;
  }

  FakeAlertPresenter alerts;
  ScopedAlertPresenter scopedAlerts{&alerts};
};

}  // namespace zm::test
