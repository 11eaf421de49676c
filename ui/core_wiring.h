// The program's implementations of the hooks the Qt-free cores call on one another: the engine's
// preferences (EngineHooks), the package readers' reach into the source kinds (ConfigFileHooks,
// PrefsFilesHooks), and the inputs started at start-up, after a load and stopped at quit.
// Installed by the start-up sequence; GUI thread only.
#pragma once

namespace zm {

class AudioHardware;
struct AudioPrefSettings;

// Installs EngineHooks, ConfigFileHooks and PrefsFilesHooks; RemoveCoreHooks restores the defaults.
void InstallCoreHooks();
void RemoveCoreHooks();
bool CoreHooksInstalled();

// The audio capture devices the program uses: `hardware` when given, else the system's ALSA
// capture devices (opened once for the whole run). Then the audio inputs are set up and started.
void StartAudioInputs(AudioHardware* hardware);
// The camera tracker with its channels (the objects of the configuration), started when video is
// on in the preferences and a camera is there. The video browser itself is the Sensors drawer's.
void StartVideoSources();
// After a load: the MIDI, audio, serial and video patch sources bound to their live sources.
void RelinkLoadedSources();
// After a load: the OSC receiver follows the package (started, moved or stopped) and the audio
// input follows its preferences.
void FollowLoadedInputs();
// The preferences' audio choices: applied to the running input, or kept for its start.
void ApplyAudioPreferences(const AudioPrefSettings& settings);
AudioPrefSettings CurrentAudioPreferences();
// At quit: audio capture stopped and the tracker released.
void StopInputs();

}  // namespace zm
