// Unmangled, exported symbols that plugin_test binds by name and calls.
extern "C" __attribute__((visibility("default"))) int ZmTestPluginAnswer() { return 42; }
extern "C" __attribute__((visibility("default"))) int ZmTestPluginTwice(int x) { return 2 * x; }
