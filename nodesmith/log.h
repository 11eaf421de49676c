// Diagnostics of the XML plug-in. They go to the system's error stream (the journal when the
// program runs as a desktop service); tests may install a sink to look at them.
#pragma once

#include <functional>
#include <string_view>

namespace zm {

void NodesmithLog(std::string_view text);
// A trace line (queries, panel results, paths): only an installed sink sees it, never stderr.
void NodesmithTrace(std::string_view text);
// Replaces the output of NodesmithLog; an empty function restores stderr.
void SetNodesmithLogSink(std::function<void(std::string_view)> sink);

}  // namespace zm
