// The preferences file on disk: found in its directory without regard to case, read whole, and
// written atomically (temporary file, fsync, rename).
#pragma once

#include <cstddef>
#include <string>

#include "config/prefs.h"

namespace zm {

// The name of the entry of `directory` that equals `name` without regard to (ASCII) case and is a
// regular file; empty when there is none. An exact match is preferred.
std::string FindPrefsEntry(const std::string& directory, const std::string& name);

// Reads the current file, or else the first earlier version's file that exists: 11084 bytes of a
// current file, 4112 of an earlier one, into `image` (the rest zeroed) with the count in `size`.
// False when no file exists or the one found cannot be read in full.
bool ReadPrefsFile(const std::string& directory, PrefsImage* image, size_t* size);

// Writes the image as the current file, creating the directory when needed. The file is replaced
// only once the new one is complete on disk; false when anything failed (the old file stays).
bool WritePrefsFile(const std::string& directory, const PrefsImage& image);

}  // namespace zm
