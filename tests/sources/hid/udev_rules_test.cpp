// The HID udev rule of packaging/ run over recorded properties of real kinds of devices: a small
// interpreter of the rule syntax the file uses (match keys, GOTO/LABEL, PROGRAM and RESULT, with
// the PROGRAM run by the shell over a copy of the device's sysfs report descriptor).
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Key {
  std::string name;  // "SUBSYSTEM", "ATTRS", "PROGRAM", ...
  std::string attr;  // the name in braces, for ATTRS{...}
  std::string op;    // "==", "!=", "=", "+="
  std::string value;
};
using Rule = std::vector<Key>;

// One rule line into its keys; fails the test on syntax it does not know.
Rule ParseRule(const std::string& line) {
  Rule rule;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == ',')) ++i;
    if (i >= line.size()) break;
    Key k;
    while (i < line.size() && (std::isupper(static_cast<unsigned char>(line[i])) || line[i] == '_')) k.name += line[i++];
    if (i < line.size() && line[i] == '{') {
      const size_t close = line.find('}', i);
      k.attr = line.substr(i + 1, close - i - 1);
      i = close + 1;
    }
    while (i < line.size() && line[i] != '"') k.op += line[i++];
    const size_t end = line.find('"', i + 1);
    EXPECT_NE(end, std::string::npos) << line;
    k.value = line.substr(i + 1, end - i - 1);
    i = end + 1;
    EXPECT_TRUE(k.op == "==" || k.op == "!=" || k.op == "=" || k.op == "+=") << line;
    rule.push_back(k);
  }
  return rule;
}

std::vector<Rule> ReadRules(const fs::path& file) {
  std::ifstream in(file);
  std::vector<Rule> rules;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    rules.push_back(ParseRule(line));
  }
  return rules;
}

// udev's patterns: shell globs, alternatives separated by "|".
bool Matches(const std::string& pattern, const std::string& value) {
  std::stringstream alternatives(pattern);
  std::string alt;
  while (std::getline(alternatives, alt, '|'))
    if (fnmatch(alt.c_str(), value.c_str(), 0) == 0) return true;
  return false;
}

struct Device {
  const char* what;
  std::string subsystem;
  // The parents, nearest first (the hid device, the USB interface, the USB device, ...), each
  // with its sysfs attributes.
  std::vector<std::map<std::string, std::string>> parents;
  std::vector<unsigned char> descriptor;  // the HID report descriptor
  bool granted;                           // the seat user gets the node
};

// Runs a PROGRAM key: true when it exits with 0; its output goes to *out.
bool RunProgram(std::string command, const fs::path& sysRoot, std::string* out) {
  // udev's substitutions: %p is the device path below /sys, "$$" a dollar sign.
  for (size_t at; (at = command.find("/sys%p")) != std::string::npos;) command.replace(at, 6, sysRoot.string());
  for (size_t at = 0; (at = command.find("$$", at)) != std::string::npos; ++at) command.replace(at, 2, "$");
  EXPECT_EQ(command.find('%'), std::string::npos) << command;
  FILE* p = popen(command.c_str(), "r");
  out->clear();
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  const int status = pclose(p);
  while (!out->empty() && out->back() == '\n') out->pop_back();
  return status == 0;
}

// Whether the rules tag the device "uaccess".
bool Granted(const std::vector<Rule>& rules, const Device& d, const fs::path& sysRoot) {
  std::string result;
  bool tagged = false;
  std::string skipTo;
  for (const Rule& rule : rules) {
    if (!skipTo.empty()) {
      if (rule.size() == 1 && rule[0].name == "LABEL" && rule[0].value == skipTo) skipTo.clear();
      continue;
    }
    bool match = true;
    // ATTRS keys of one rule must all hold on the same parent.
    std::vector<const Key*> attrs;
    for (const Key& k : rule) {
      if (k.name == "SUBSYSTEM") {
        match = match && (Matches(k.value, d.subsystem) == (k.op == "=="));
      } else if (k.name == "PROGRAM") {
        match = match && RunProgram(k.value, sysRoot, &result);
      } else if (k.name == "RESULT") {
        match = match && (Matches(k.value, result) == (k.op == "=="));
      } else if (k.name == "ATTRS") {
        EXPECT_EQ(k.op, "==");
        attrs.push_back(&k);
      } else {
        EXPECT_TRUE(k.name == "TAG" || k.name == "GOTO" || k.name == "LABEL") << k.name;
      }
    }
    if (!attrs.empty()) {
      bool any = false;
      for (const auto& parent : d.parents) {
        bool all = true;
        for (const Key* k : attrs) {
          const auto it = parent.find(k->attr);
          all = all && it != parent.end() && Matches(k->value, it->second);
        }
        any = any || all;
      }
      match = match && any;
    }
    if (!match) continue;
    for (const Key& k : rule) {
      if (k.name == "TAG" && k.value == "uaccess") tagged = true;
      if (k.name == "GOTO") skipTo = k.value;
    }
  }
  EXPECT_TRUE(skipTo.empty()) << "GOTO without its LABEL: " << skipTo;
  return tagged;
}

std::map<std::string, std::string> Usb(const char* vendor, const char* product, const char* name) {
  return {{"idVendor", vendor}, {"idProduct", product}, {"product", name}, {"manufacturer", "Maker"}};
}

// Report descriptors, as devices of each kind send them (the start is what matters; the rest is cut).
const std::vector<unsigned char> kKeyboard = {0x05, 0x01, 0x09, 0x06, 0xa1, 0x01, 0x05, 0x07, 0x19, 0xe0,
                                              0x29, 0xe7, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08,
                                              0x81, 0x02, 0xc0};
const std::vector<unsigned char> kMouse = {0x05, 0x01, 0x09, 0x02, 0xa1, 0x01, 0x09, 0x01, 0xa1, 0x00,
                                           0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x81, 0x02, 0xc0, 0xc0};
const std::vector<unsigned char> kJoystick = {0x05, 0x01, 0x09, 0x04, 0xa1, 0x01, 0xa1, 0x02, 0x75, 0x0a,
                                              0x95, 0x02, 0x15, 0x00, 0x26, 0xff, 0x03, 0x09, 0x30, 0x09,
                                              0x31, 0x81, 0x02, 0xc0, 0xc0};
const std::vector<unsigned char> kGamePad = {0x05, 0x01, 0x09, 0x05, 0xa1, 0x01, 0x85, 0x01, 0x09, 0x30,
                                             0x09, 0x31, 0x15, 0x00, 0x26, 0xff, 0x00, 0x75, 0x08, 0x95,
                                             0x02, 0x81, 0x02, 0xc0};
// A keyboard with a game pad collection after its keyboard one (macro pads, some "gaming" boards).
std::vector<unsigned char> KeyboardAndGamePad() {
  std::vector<unsigned char> d = {0x85, 0x01};
  d.insert(d.end(), kKeyboard.begin(), kKeyboard.end());
  d.insert(d.end(), kGamePad.begin(), kGamePad.end());
  return d;
}
// A vendor-defined collection, as the sensor boxes and most firmware updaters send.
const std::vector<unsigned char> kVendor = {0x06, 0x00, 0xff, 0x09, 0x01, 0xa1, 0x01, 0x15, 0x00, 0x26,
                                            0xff, 0x00, 0x75, 0x08, 0x95, 0x08, 0x09, 0x00, 0x81, 0x02,
                                            0xc0};

TEST(UdevRules, HidRuleGrantsJoysticksGamePadsAndTheBoxesOnly) {
  const std::vector<Rule> rules = ReadRules(ZM_HID_RULES_FILE);
  ASSERT_GT(rules.size(), 3u);

  const std::map<std::string, std::string> hid = {{"country", "00"}};
  const Device devices[] = {
      {"USB keyboard", "hidraw", {hid, Usb("046d", "c31c", "USB Keyboard")}, kKeyboard, false},
      {"keyboard calling itself a Quend box", "hidraw", {hid, Usb("1a2c", "2124", "Quend Box")}, kKeyboard, false},
      {"keyboard with the boxes' ids", "hidraw", {hid, Usb("16c0", "05df", "Quend Box")}, kKeyboard, false},
      {"mouse", "hidraw", {hid, Usb("046d", "c077", "USB Optical Mouse")}, kMouse, false},
      {"mouse over Bluetooth (no USB parent)", "hidraw", {hid}, kMouse, false},
      {"keyboard with a game pad collection", "hidraw", {hid, Usb("1532", "0203", "Gaming Keyboard")},
       KeyboardAndGamePad(), false},
      {"joystick", "hidraw", {hid, Usb("046d", "c215", "Extreme 3D")}, kJoystick, true},
      {"game pad over Bluetooth", "hidraw", {hid}, kGamePad, true},
      {"Quend box", "hidraw", {hid, Usb("16c0", "05df", "Quend Sensor Box")}, kVendor, true},
      {"Quend-named device of other ids", "hidraw", {hid, Usb("1234", "5678", "Quend Box")}, kVendor, false},
      {"other device of the shared ids", "hidraw", {hid, Usb("16c0", "05df", "LED Blinker")}, kVendor, false},
      {"vendor-defined device", "hidraw", {hid, Usb("0483", "5750", "Firmware Updater")}, kVendor, false},
      {"joystick's input node (not hidraw)", "input", {hid, Usb("046d", "c215", "Extreme 3D")}, kJoystick, false},
      {"device without a descriptor", "hidraw", {hid, Usb("16c0", "05df", "Quend Box")}, {}, false},
  };
  char tmpl[] = "/tmp/zm_udev_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path root = tmpl;
  for (const Device& d : devices) {
    SCOPED_TRACE(d.what);
    const fs::path sys = root / "sys";
    fs::remove_all(sys);
    fs::create_directories(sys / "device");
    if (!d.descriptor.empty()) {
      std::ofstream(sys / "device" / "report_descriptor", std::ios::binary)
          .write(reinterpret_cast<const char*>(d.descriptor.data()), static_cast<std::streamsize>(d.descriptor.size()));
    }
    EXPECT_EQ(Granted(rules, d, sys), d.granted);
  }
  fs::remove_all(root);
}

}  // namespace
