// The built module loads through the program's plug-in loader and, on a machine without
// Bluetooth, answers quietly.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <string>
#include <vector>

#include "platform/plugin.h"
#include "wandlink/wandlink.h"
#include "wandlink/wii_driver.h"

namespace zm {
namespace {

const std::vector<std::string> kExports = {
    "InitializeCocoa",      "InitWandLinkReceiver", "ReleaseWandLinkReceiver",
    "CheckWiiInquiry",      "StopWiiInquiry",       "WiiRemoteState",
    "GetWiiElements",       "GetValueOfWiiElement", "GetTypeOfWiiElement",
    "CheckWiiBatteryLevel", "SetLEDs",              "StartForceFeedBack",
    "StopForceFeedBack"};

std::vector<std::string> gShown;
void Record(int, const char* message, const char*) { gShown.emplace_back(message); }

TEST(WandLinkModule, ResolvesEveryExportAndSearchesQuietlyWithoutBluetooth) {
  ASSERT_EQ(kExports.size(), 13u);
  PluginModule m;
  ASSERT_TRUE(m.OpenFromPluginDirectory("WandLink.so", kExports)) << m.Error();
  for (const auto& name : kExports) EXPECT_NE(m.Symbol(name), nullptr) << name;

  PluginModule withHandler;
  ASSERT_TRUE(withHandler.OpenFromPluginDirectory("WandLink.so", {"SetWandLinkAlertHandler"}))
      << withHandler.Error();
  withHandler.Function<void (*)(WandLinkAlertHandler)>("SetWandLinkAlertHandler")(&Record);

  auto driver = MakeXwiiDriver();
  if (driver->isBluetoothAvailable() && driver->isBluetoothPoweredOn())
    GTEST_SKIP() << "this machine has a Bluetooth adapter that is up";

  m.Function<void (*)()>("InitializeCocoa")();
  EXPECT_EQ(m.Function<int (*)()>("InitWandLinkReceiver")(), 0);
  auto check = m.Function<int (*)(int, char)>("CheckWiiInquiry");
  auto state = m.Function<int (*)(int)>("WiiRemoteState");
  EXPECT_EQ(check(0, 0), 0);
  EXPECT_TRUE(gShown.empty()) << "a quiet search before any success is silent";
  EXPECT_EQ(state(0), 0);
  EXPECT_EQ(m.Function<char** (*)(int)>("GetWiiElements")(0), nullptr);
  EXPECT_EQ(m.Function<float (*)(int, int)>("GetValueOfWiiElement")(3, 0), 0.0f);
  EXPECT_EQ(m.Function<int (*)(int)>("GetTypeOfWiiElement")(14), 2);

  EXPECT_EQ(check(1, 1), 0);
  EXPECT_EQ(gShown, std::vector<std::string>{"Bluetooth not available for Wii Remote"});

  EXPECT_EQ(m.Function<int (*)()>("ReleaseWandLinkReceiver")(), 0);
  EXPECT_EQ(m.Function<float (*)(int, int)>("GetValueOfWiiElement")(3, 0), -1.0f);
  withHandler.Function<void (*)(WandLinkAlertHandler)>("SetWandLinkAlertHandler")(nullptr);
}

// The names the module defines for the dynamic linker, read from its ELF dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  if (bytes.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr eh;
  std::memcpy(&eh, bytes.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return names;
  auto section = [&](size_t i) {
    Elf64_Shdr sh{};
    const size_t at = eh.e_shoff + i * eh.e_shentsize;
    if (at + sizeof sh <= bytes.size()) std::memcpy(&sh, bytes.data() + at, sizeof sh);
    return sh;
  };
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr sh = section(i);
    if (sh.sh_type != SHT_DYNSYM || sh.sh_entsize != sizeof(Elf64_Sym)) continue;
    const Elf64_Shdr strings = section(sh.sh_link);
    for (size_t k = 0; k < sh.sh_size / sizeof(Elf64_Sym); ++k) {
      Elf64_Sym sym;
      const size_t at = sh.sh_offset + k * sizeof sym;
      if (at + sizeof sym > bytes.size()) break;
      std::memcpy(&sym, bytes.data() + at, sizeof sym);
      const int bind = ELF64_ST_BIND(sym.st_info);
      if (sym.st_shndx == SHN_UNDEF) continue;
      if (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE) continue;
      const size_t name = strings.sh_offset + sym.st_name;
      if (name < bytes.size()) names.insert(std::string(bytes.data() + name));
    }
  }
  return names;
}

TEST(WandLinkModule, ExportsOnlyItsCInterface) {
  const std::set<std::string> expected = {
#include "wandlink_exports.inc"
  };
  ASSERT_EQ(expected.size(), 16u);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string module = (std::filesystem::path(self).parent_path() / "plugins" / "WandLink.so").string();
  ASSERT_TRUE(std::filesystem::exists(module)) << module;
  EXPECT_EQ(DefinedDynamicSymbols(module), expected);
}

}  // namespace
}  // namespace zm
