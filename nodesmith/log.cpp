/*
 * Routes the plug-in's diagnostics through one shared sink held in a function-local static: log
 * lines fall back to stderr when no sink is set, and trace lines are dropped.
 */
#include "nodesmith/log.h"

#include <cstdio>
#include <string>

namespace zm {

namespace {
std::function<void(std::string_view)>& Sink() {
  static std::function<void(std::string_view)> sink;
  return sink;
}
}  // namespace

void NodesmithLog(std::string_view text) {
  if (Sink()) {
    Sink()(text);
    return;
  }
  // The %.*s format prints exactly text.size() bytes, because a string_view need not end in a null
  // character.
  std::fprintf(stderr, "Nodesmith: %.*s\n", static_cast<int>(text.size()), text.data());
}

void NodesmithTrace(std::string_view text) {
  if (Sink()) Sink()(text);
}

void SetNodesmithLogSink(std::function<void(std::string_view)> sink) { Sink() = std::move(sink); }

}  // namespace zm
