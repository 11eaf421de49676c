// How large each file of a configuration package may be when it is read.
//
// A file's bound is what the program's own writer puts into it with every list at its capacity
// and every text field full of the characters that take the most room in XML, with room to spare
// for a file that another version or an editor laid out differently. A file beyond its bound
// cannot be one of ours: it is refused unread and named in the error report, and its items take
// their defaults.
#pragma once

#include <string_view>

namespace zm {

// The bound of the package file named `fileName`; 0 for a name that is no file of a package
// (the plug-in then applies its own cap).
long PackageFileByteBound(std::string_view fileName);

}  // namespace zm
