/*
 * The registry lives in a function-local static, so registrations made during other files' static
 * initialization find it constructed in any order.
 */
#include "platform/hook_families.h"

namespace zm {

namespace {
std::vector<HookFamily>& Registry() {
  static std::vector<HookFamily> families;
  return families;
}
}  // namespace

HookFamilyRegistration::HookFamilyRegistration(const char* name, bool (*installed)()) {
  Registry().push_back({name, installed});
}

const std::vector<HookFamily>& HookFamilies() { return Registry(); }

}  // namespace zm
