// Binding the built Nodesmith.so from the program's plug-in directory.
#include <gtest/gtest.h>

#include "config/lifecycle.h"
#include "platform/plugin.h"

namespace zm::test {
namespace {

TEST(LifecycleModule, TheBuiltPlugInBindsEveryEntry) {
  PluginModule module;
  NodesmithFunctions files;
  NodesmithPackageFunctions package;
  // The module is loaded from the program's plug-in directory; if binding fails, the module's
  // error text becomes the assertion message.
  ASSERT_TRUE(BindNodesmithModule(module, PluginDirectory() + "/" + kNodesmithModule, &files, &package))
      << module.Error();
  EXPECT_TRUE(PackageFunctionsComplete(package));
  EXPECT_NE(package.InitializeCocoa, nullptr);
  SetNodesmithFunctions(&files);
  EXPECT_TRUE(NodesmithBound());
  // Passing nullptr undoes the installation before the test ends.
  SetNodesmithFunctions(nullptr);

  PluginModule missing;
  // A path with no module must fail to bind and leave the PluginModule closed.
  EXPECT_FALSE(BindNodesmithModule(missing, PluginDirectory() + "/NoSuchModule.so", &files, &package));
  EXPECT_FALSE(missing.IsOpen());
}

}  // namespace
}  // namespace zm::test
