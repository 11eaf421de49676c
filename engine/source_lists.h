// The live source lists of the OSC, Wii, audio, serial and video sources: the records each list
// holds and the lists themselves. The source modules fill and maintain them; the engine's connect
// operations copy an entry into a patch line. Everything here is touched on the GUI thread only,
// except the value fields of the live records, which the source modules write as whole floats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/src_audio.h"
#include "engine/src_osc.h"
#include "engine/src_serial.h"
#include "engine/src_video.h"
#include "engine/src_wii.h"
#include "platform/capacities.h"

namespace zm {

// ---- Capacities -------------------------------------------------------------------------------
inline constexpr int kMaxOSCMessages = 100;         // slots of OSCMessageList
inline constexpr int kWiiRemoteListEntries = 5;     // entries of WiiRemoteList
inline constexpr int kWiiElementSlots = 50;         // live element records per remote entry
inline constexpr int kMaxAudioMessages = 100;       // records of AudioMessageList (2 per channel)
inline constexpr int kMaxAudioChannels = kMaxAudioMessages / 2;
inline constexpr int kMaxSerialDevices = kMaxSerialBoards;  // entries of SerialDeviceList
inline constexpr int kSerialDeviceElements = kSerialMaxInputs;
inline constexpr int kMaxSerialPrefs = 10;          // records of SerialPrefList
inline constexpr int kMaxVideoObjects = 10;         // entries of VideoObjectList (tracker channels)
inline constexpr int kVideoObjectElements = 6;      // values of one tracked object

// ---- OSC message sources ----------------------------------------------------------------------
// Slots 0 .. gMaxOSCMessages - 1; slot n has osrcID n.
extern _osrc* OSCMessageList[kMaxOSCMessages];
extern int32_t gMaxOSCMessages;

// ---- Wii Remotes ------------------------------------------------------------------------------
// One connected remote.
struct WiiRemoteEntry {
  WiiInfo wreInfo;
  char wreName[64];                     // "Wii Remote No: %d", remote index + 1
  int32_t wreExpanded;                  // its browser row is open
  int32_t wreNumElements;               // 16, or 23 with Nunchuk
  char wreConnected;                    // 1 while connected
  std::vector<std::string> wreElementNames;  // the element names from the bundle
  _wsrc* wreElements[kWiiElementSlots];      // one live record per element (owned)
};

// Entries 0 .. gNumWiiConnected - 1, kept sorted by remote index.
extern WiiRemoteEntry* WiiRemoteList[kWiiRemoteListEntries];
extern int32_t gNumWiiConnected;

// ---- Audio input sources ----------------------------------------------------------------------
// Record 2c is the level of input channel c, 2c + 1 its pitch; 2 * gMaxAudioMessages are in use.
extern _asrc* AudioMessageList[kMaxAudioMessages];
extern int32_t gMaxAudioMessages;  // input channels

// ---- Serial boards ----------------------------------------------------------------------------
// The settings of one board name.
struct SerialPref {
  char serPrefName[64];        // the board's tty name, compared exactly
  int32_t serPrefDeviceIndex;  // index of the matched board in SerialDeviceList
  int32_t serPrefPortIndex;    // index of the board in the driver's board list
  int32_t serPrefIndex;        // own index in the settings list
  char serPrefConnected;       // 1 while a board of that name is present
  char serPrefSettingsSent;    // the input settings were sent
  char AnalogPinEnabled[6];
  char DigitalPinEnabled[14];
};

// One detected board.
struct SerialDevice {
  SerialPref* serDevPref;
  char serDevName[64];
  int32_t serDevPortIndex;    // index in the driver's board list
  int32_t serDevExpanded;     // its browser row is open
  int32_t serDevNumElements;  // at most kSerialDeviceElements
  _ssrc* serDevElements[kSerialDeviceElements];  // the live input records (owned)
};

// Entries 0 .. gMaxSerialDevices - 1.
extern SerialDevice* SerialDeviceList[kMaxSerialDevices];
extern int32_t gMaxSerialDevices;

// The settings records of the board names met so far, 0 .. gNumSerialPrefs - 1. Records are only
// ever appended or overwritten in place (patch lines point at them), never freed while the
// program runs; a configuration stores a line's board as the record's serPrefIndex.
extern SerialPref* SerialPrefList[kMaxSerialPrefs];
extern int32_t gNumSerialPrefs;

// ---- Tracked video objects --------------------------------------------------------------------
struct VideoObject {
  char voName[32];        // the tracker channel's name
  int32_t voExpanded;     // its browser row is open
  int32_t voNumElements;  // 6
  _vsrc* voElements[kVideoObjectElements];  // the live value records (owned)
};

// One entry per tracker channel, in channel order; gMaxVideoObjects are in use.
extern VideoObject* VideoObjectList[kMaxVideoObjects];
extern int32_t gMaxVideoObjects;

// Frees every entry of the five lists with the records they own and zeroes the counts (tests,
// shutdown).
void ResetSourceLists();

}  // namespace zm
