// The HID module's default hooks work on the engine's patch lines.
#include <gtest/gtest.h>

#include "engine/model.h"
#include "sources/hid/hid_sources.h"

namespace zm {
namespace {

TEST(HidEngineHooks, DefaultHooksWalkAndRelinkTheEnginesLines) {
  ResetEngineModel();
  ASSERT_EQ(CreateAction(nullptr, 2), 1);
  ASSERT_EQ(CreateAction(nullptr, 2), 1);
  _sens a{}, b{};
  _msrc* notHid = nullptr;
  PatchData[0][0].patchSrcType = 0;
  PatchData[0][0].patchSrc.hid = &a;
  PatchData[0][0].patchActNr = 1;
  PatchData[0][1].patchSrcType = 1;  // a MIDI line is not visited
  PatchData[0][1].patchSrc.midi = notHid;
  PatchData[0][1].patchActNr = 7;    // out of range: relinked to action 0
  gMaxPatches[0] = 2;
  PatchData[3][0].patchSrcType = 0;
  PatchData[3][0].patchSrc.hid = &b;
  gMaxPatches[3] = 1;

  HidHooks hooks;
  int visited = 0;
  hooks.ForEachHidSource([&](_sens& s) {
    EXPECT_TRUE(&s == &a || &s == &b);
    ++visited;
  });
  EXPECT_EQ(visited, 2);

  hooks.RelinkPatchActions();
  EXPECT_EQ(PatchData[0][0].patchAction, ActionList[1]);
  EXPECT_EQ(PatchData[0][1].patchAction, ActionList[0]);
  EXPECT_EQ(PatchData[0][1].patchActNr, 0);

  for (auto* line : {&PatchData[0][0], &PatchData[0][1], &PatchData[3][0]}) line->patchSrc.any = nullptr;
  ResetEngineModel();
}

}  // namespace
}  // namespace zm
