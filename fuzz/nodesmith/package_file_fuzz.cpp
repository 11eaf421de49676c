// Reads arbitrary bytes as one file of a package and walks it with the reading calls the
// configuration reader uses, then writes it back out as text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "nodesmith/document.h"
#include "nodesmith/log.h"
#include "nodesmith/package.h"
#include "nodesmith/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    zm::SetNodesmithLogSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  zm::ResetNodesmithState();
  zm::_errorAlerts = std::make_unique<zm::ErrorAlertOutline>(std::string("/fuzz.zxml"));
  zm::_configDirWrap = std::make_unique<zm::ConfigPackage>();
  zm::_configDirWrap->files["Fuzz.xml"].data.assign(reinterpret_cast<const char*>(data), size);
  if (zm::GetXMLDoc("Fuzz.xml")) {
    const std::vector<std::string> defaults{"d0", "d1", "d2"};
    for (int i = 0; i < 32; ++i) {
      switch (i % 6) {
        case 0: zm::GetNextNodeValues("Name", ".//Actions/Action1/", defaults, 3); break;
        case 1: zm::GetNextSibIntValue("Size", ".//", 7); break;
        case 2: zm::SetNextAsActiveNode("General", ".//Actions/"); break;
        case 3: zm::SetNextUncleAsActiveNode("Table1", ".//Tables/"); break;
        case 4: zm::SetParentAsActiveNode(); break;
        default: zm::SetNextSibAsActiveNode("x", "//*["); break;
      }
      zm::GetLevelOfActiveNode();
      zm::GetNumChildNodes();
    }
    if (zm::SerializeCurrentDocument().empty()) __builtin_trap();  // a parsed document has a root
    zm::CreateXMLFile("Copy.xml");
    zm::ReleaseXMLTree();
  }
  zm::ResetNodesmithState();
  return 0;
}
