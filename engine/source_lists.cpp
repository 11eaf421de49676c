/*
 * Defines the six fixed-size source lists and their counts, each list starting with null slots and
 * each count at 0. ResetSourceLists returns them all to that state by freeing every entry together
 * with the records it owns.
 */
#include "engine/source_lists.h"

namespace zm {

_osrc* OSCMessageList[kMaxOSCMessages] = {};
int32_t gMaxOSCMessages = 0;

WiiRemoteEntry* WiiRemoteList[kWiiRemoteListEntries] = {};
int32_t gNumWiiConnected = 0;

_asrc* AudioMessageList[kMaxAudioMessages] = {};
int32_t gMaxAudioMessages = 0;

SerialDevice* SerialDeviceList[kMaxSerialDevices] = {};
int32_t gMaxSerialDevices = 0;

SerialPref* SerialPrefList[kMaxSerialPrefs] = {};
int32_t gNumSerialPrefs = 0;

VideoObject* VideoObjectList[kMaxVideoObjects] = {};
int32_t gMaxVideoObjects = 0;

void ResetSourceLists() {
  for (auto*& s : OSCMessageList) {
    delete s;
    // The slot is set back to null after delete, so a second reset does not free it twice.
    s = nullptr;
  }
  gMaxOSCMessages = 0;

  for (auto*& r : WiiRemoteList) {
    if (r != nullptr) {
      // Each slot of the element array is deleted, whether in use or not, so every slot must hold
      // an owned record or null.
      for (auto*& e : r->wreElements) delete e;
      delete r;
    }
    r = nullptr;
  }
  gNumWiiConnected = 0;

  for (auto*& a : AudioMessageList) {
    delete a;
    a = nullptr;
  }
  gMaxAudioMessages = 0;

  for (auto*& b : SerialDeviceList) {
    if (b != nullptr) {
      for (auto*& e : b->serDevElements) delete e;
      delete b;
    }
    b = nullptr;
  }
  gMaxSerialDevices = 0;
  for (auto*& p : SerialPrefList) {
    delete p;
    p = nullptr;
  }
  gNumSerialPrefs = 0;

  for (auto*& o : VideoObjectList) {
    if (o != nullptr) {
      for (auto*& e : o->voElements) delete e;
      delete o;
    }
    o = nullptr;
  }
  gMaxVideoObjects = 0;
}

}  // namespace zm
