/*
 * Tests that a plugin module binds every requested symbol or none. A load naming one missing
 * symbol fails, leaves the module closed and puts that name in the error. Open refuses bare and
 * relative paths, OpenFromPluginDirectory refuses parent references and absent files, and the
 * plugin directory is "plugins" under the executable's directory.
 */
#include "platform/plugin.h"

#include <gtest/gtest.h>

namespace zm {
namespace {

TEST(PluginModule, BindsAllSymbolsOrNone) {
  PluginModule m;
  ASSERT_TRUE(m.OpenFromPluginDirectory("zm_test_plugin.so", {"ZmTestPluginAnswer", "ZmTestPluginTwice"}))
      << m.Error();
  EXPECT_EQ(m.Function<int (*)()>("ZmTestPluginAnswer")(), 42);
  EXPECT_EQ(m.Function<int (*)(int)>("ZmTestPluginTwice")(4), 8);
  // A name that was not asked for at open gives null.
  EXPECT_EQ(m.Symbol("NotAskedFor"), nullptr);

  PluginModule partial;
  EXPECT_FALSE(partial.OpenFromPluginDirectory("zm_test_plugin.so", {"ZmTestPluginAnswer", "Missing"}));
  EXPECT_FALSE(partial.IsOpen());
  EXPECT_NE(partial.Error().find("Missing"), std::string::npos);
}

TEST(PluginModule, RefusesRelativeAndBareNames) {
  PluginModule m;
  EXPECT_FALSE(m.Open("zm_test_plugin.so", {}));
  EXPECT_FALSE(m.Open("plugins/zm_test_plugin.so", {}));
  EXPECT_FALSE(m.OpenFromPluginDirectory("../zm_test_plugin.so", {}));
  EXPECT_FALSE(m.OpenFromPluginDirectory("missing.so", {}));
  EXPECT_FALSE(m.IsOpen());
  EXPECT_EQ(PluginDirectory(), ExecutableDirectory() + "/plugins");
}

}  // namespace
}  // namespace zm
