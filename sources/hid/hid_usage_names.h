// Display names of HID usages, named after the USB HID usage tables.
#pragma once

#include <cstddef>
#include <string>

namespace zm {

// The usage page of the maker's sensor boxes: the scan gives their elements this page, which
// selects the box names ("Analog #1", "Usound #1", "Switch #n").
inline constexpr long kQuendUsagePage = -1;

// Writes the display name of a usage into `name` (a C-string field of `nameSize` bytes, 256 by
// default), cut at a character boundary.
void NewHIDGetUsageName(long usagePage, long usage, char* name, size_t nameSize = 256);

// The same name as a string.
std::string HIDUsageName(long usagePage, long usage);

}  // namespace zm
