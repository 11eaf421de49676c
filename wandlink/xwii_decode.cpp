/*
 * Converts libxwiimote and kernel input readings into the button numbers, raw bytes and IR
 * coordinates the remote slots use. It also finds a Nunchuk's event node under sysfs and decides
 * when the Bluetooth adapters are read again. None of the functions keeps state between calls.
 */
#include "wandlink/xwii_decode.h"

#include <dirent.h>
#include <xwiimote.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace zm {

int WiiButtonOfKey(unsigned code) {
  switch (code) {
    case XWII_KEY_A: return 0;
    case XWII_KEY_B: return 1;
    case XWII_KEY_ONE: return 2;
    case XWII_KEY_TWO: return 3;
    case XWII_KEY_MINUS: return 4;
    case XWII_KEY_HOME: return 5;
    case XWII_KEY_PLUS: return 6;
    case XWII_KEY_UP: return 7;
    case XWII_KEY_DOWN: return 8;
    case XWII_KEY_LEFT: return 9;
    case XWII_KEY_RIGHT: return 10;
    default: return -1;
  }
}

uint8_t WiiAccelByte(int32_t value) {
  // Shifts to 0..1023 and drops two bits: 0 gives 512 >> 2 = 128, -512 gives 0, 511 gives 255;
  // anything further out is clamped.
  const int64_t raw = (static_cast<int64_t>(value) + 0x200) >> 2;
  return static_cast<uint8_t>(std::clamp<int64_t>(raw, 0, 255));
}

uint8_t WiiStickByte(int32_t value) {
  // -128 gives 0, 0 gives 128, 127 gives 255.
  return static_cast<uint8_t>(std::clamp<int64_t>(static_cast<int64_t>(value) + 128, 0, 255));
}

void WiiIRPoint(const WiiIRSlot slots[4], float* x, float* y) {
  float sx = 0, sy = 0;
  int seen = 0;
  // At most two tracked sources are averaged. Sources at x 0 and 1023 average 511.5, which maps to
  // 0.
  for (int i = 0; i < 4 && seen < 2; ++i) {
    if (slots[i].x == 1023 && slots[i].y == 1023) continue;  // not tracking
    sx += static_cast<float>(slots[i].x);
    sy += static_cast<float>(slots[i].y);
    ++seen;
  }
  if (seen == 0) {
    *x = *y = -100.0f;
    return;
  }
  *x = std::clamp(sx / static_cast<float>(seen) / 1023.0f * 2.0f - 1.0f, -1.0f, 1.0f);
  *y = std::clamp(sy / static_cast<float>(seen) / 767.0f * 2.0f - 1.0f, -1.0f, 1.0f);
}

std::string FindNunchukInputNode(const std::string& syspath, const std::string& devRoot) {
  const std::string inputDir = syspath + "/input";
  DIR* d = opendir(inputDir.c_str());
  if (!d) return {};
  std::string node;
  while (dirent* e = readdir(d)) {
    // Skips "." and ".." along with every entry not named input*.
    if (std::strncmp(e->d_name, "input", 5) != 0) continue;
    const std::string dir = inputDir + "/" + e->d_name;
    std::ifstream nameFile(dir + "/name");
    std::string name;
    std::getline(nameFile, name);
    if (name != "Nintendo Wii Remote Nunchuk") continue;
    if (DIR* sub = opendir(dir.c_str())) {
      while (dirent* f = readdir(sub)) {
        const char* n = f->d_name;
        // "eventN" with N all digits: the node's name goes into a path.
        if (std::strncmp(n, "event", 5) != 0 || n[5] == '\0') continue;
        bool digits = true;
        for (const char* c = n + 5; *c; ++c) digits = digits && *c >= '0' && *c <= '9';
        // If several eventN entries exist, the last one read wins.
        if (digits) node = devRoot + "/" + n;
      }
      closedir(sub);
    }
    // Stops at the first Nunchuk directory that has an event node.
    if (!node.empty()) break;
  }
  closedir(d);
  return node;
}

bool AskAdaptersAgain(bool everRead, bool present, bool watched, bool reported, int64_t sinceLastMs) {
  if (!everRead || reported) return true;
  // With a watch and no adapter, time alone never triggers a new read.
  if (watched && !present) return false;
  return sinceLastMs >= 200;
}

}  // namespace zm
