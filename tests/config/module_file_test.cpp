// The file code bound to the Nodesmith.so module the program loads, instead of the linked core.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "config/actions_file.h"
#include "config/nodesmith_api.h"
#include "config/package_layout.h"
#include "engine/model.h"
#include "platform/plugin.h"
#include "platform/text.h"

namespace zm::test {
namespace {

namespace fs = std::filesystem;

TEST(NodesmithModuleFiles, ActionsFileRoundTripThroughTheLoadedModule) {
  PluginModule module;
  // The Nodesmith symbol names and the four package entry points are all resolved from the module.
  // If the open fails, module.Error() is printed with the failure.
  std::vector<std::string> names = NodesmithSymbolNames();
  for (const char* n :
       {"InitXMLConfigPackage", "WriteXMLConfigDir", "LoadXMLConfigDir", "ReleaseXMLConfigPackage"})
    names.emplace_back(n);
  ASSERT_TRUE(module.OpenFromPluginDirectory("Nodesmith.so", names)) << module.Error();
  // The function table is filled by looking each name up in the loaded module. It is then
  // installed, so the file code calls into the module. It is uninstalled with nullptr at the end,
  // before the model and file state are reset.
  const NodesmithFunctions f = NodesmithFunctionsFrom([&](std::string_view n) { return module.Symbol(n); });
  SetNodesmithFunctions(&f);
  ASSERT_TRUE(NodesmithBound());
  EXPECT_NE(f.AddXMLValueWarning, nullptr);
  EXPECT_NE(f.AddXMLValueNote, nullptr);

  // mkdtemp replaces the XXXXXX in place, so tmpl then holds the directory that holds the package
  // and is removed at the end.
  char tmpl[] = "/tmp/zm_config_module_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string package = std::string(tmpl) + "/m.zxml";

  ResetEngineModel();
  ASSERT_EQ(CreateAction(nullptr, 2), 1);
  CopyToField(ActionList[0]->actName, sizeof ActionList[0]->actName, "Through the module");
  ActionList[0]->actChangeValue = 0.5f;
  // The write order is: start a package, write the actions document into it, write the package
  // directory, then release it.
  ASSERT_TRUE(module.Function<bool (*)()>("InitXMLConfigPackage")());
  EXPECT_TRUE(WriteActionsXMLDoc());
  ASSERT_TRUE(module.Function<bool (*)(const char*)>("WriteXMLConfigDir")(package.c_str()));
  module.Function<void (*)()>("ReleaseXMLConfigPackage")();

  ResetEngineModel();
  // The read mirrors the write: load the directory, read the actions, release. The one action must
  // come back with its name and value unchanged.
  gMaxActionsCreate = 1;
  ASSERT_TRUE(module.Function<bool (*)(const char*)>("LoadXMLConfigDir")(package.c_str()));
  EXPECT_TRUE(ReadActionsXMLDoc());
  module.Function<void (*)()>("ReleaseXMLConfigPackage")();
  ASSERT_EQ(gMaxActions, 1);
  EXPECT_STREQ(ActionList[0]->actName, "Through the module");
  EXPECT_FLOAT_EQ(ActionList[0]->actChangeValue, 0.5f);

  SetNodesmithFunctions(nullptr);
  ResetEngineModel();
  ResetConfigFileState();
  std::error_code ec;
  fs::remove_all(tmpl, ec);
}

}  // namespace
}  // namespace zm::test
