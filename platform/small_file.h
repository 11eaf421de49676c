// The program's own small files beside the preferences: the notes it leaves for the next start and
// the places of its windows.
//
// They are read as the files of a configuration package are: only a regular file is read (a link
// is not followed; a fifo, a device or a folder is refused without waiting on it), and only up to
// a bound. They are written whole: into a fresh file beside, synced, then renamed into place, so
// that a reader never finds one half written, and a write that fails (a full disk) leaves nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zm {

// The text of the regular file at `path` when it holds at most `maxBytes` bytes; nullopt when
// nothing is there, something else is there, it is larger or it cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path, size_t maxBytes);

// Writes `text` as the whole file at `path`. Where something other than a regular file is at
// `path` (a folder, a link, a fifo), it is left alone and nothing is written (EEXIST). 0 or an
// errno value; on failure nothing new is left behind.
int ReplaceSmallFile(const std::string& path, std::string_view text);

// Removes the regular file at `path`; anything else there is left alone. True when nothing is
// there afterwards that this call could have removed.
bool RemoveSmallFile(const std::string& path);

// The folder that holds `path`: "." for a bare name, "/" for a name at the root.
std::string FolderOf(const std::string& path);

}  // namespace zm
