// The patch lines of a configuration in its package: one file "zalMPatchesState%d.xml" per state,
// root `State%d`, numbered from 1.
//
// A line is stored as the collection `Patch%d` with the value element `Patch` (source kind, timer,
// OSC message, action, Wii element, audio and video ids) and, for the kinds whose source cannot be
// found again by a number alone, a copy of the source's identifying fields: HIDSource (a
// collection of DevID and General), MIDISource, WiiSource, SERIALSource or VIDEOSource. Timer, OSC
// message and audio lines have no source element; their source is found by its id.
#pragma once

#include <string>
#include <vector>

namespace zm {

struct _sens;
struct _msrc;
struct _wsrc;
struct _ssrc;
struct _vsrc;

// Writes one file per state; the result is the last CreateXMLFile result (false when there is no
// state or the XML functions are not bound).
bool WritePatchesXMLDoc();
bool WriteHIDSrcAsXML(const _sens* source);
bool WriteMIDISrcAsXML(const _msrc* source);
bool WriteWiiSrcAsXML(const _wsrc* source);
bool WriteSerialSrcAsXML(const _ssrc* source);
bool WriteVideoSrcAsXML(const _vsrc* source);

// Reads the state files into PatchData, gMaxPatches and gMaxStates (the count from the file of
// state 1, within the states PatchData holds). Lines whose action is missing get a default action;
// timer lines naming a timer the list lacks ask for the missing timers (ConfigFileHooks). The
// result is the last GetXMLDoc result, or false when timers had to be added in the last state
// read.
// `statesOnDisk`: how many state files the package holds from "zalMPatchesState1.xml" on without
// a gap; when the first file cannot give the number of states, that many are read, so that a
// damaged state file costs only its own lines.
bool ReadPatchesXMLDoc(int statesOnDisk = 0);
// Each reads its element as the next sibling of the active node, with `path` (the line's query
// path) for the fallback query; `n` only shapes the defaults. Always true.
bool ReadHIDSrcFromXML(_sens* source, const std::string& path, int n);
bool ReadMIDISrcFromXML(_msrc* source, const std::string& path, int n);
bool ReadWiiSrcFromXML(_wsrc* source, const std::string& path, int n);
bool ReadSerialSrcFromXML(_ssrc* source, const std::string& path, int n);
bool ReadVideoSrcFromXML(_vsrc* source, const std::string& path, int n);

// The comment block of a state file, one entry per line.
std::vector<std::string> PatchCommentLines();
void CreatePatchCommentNodes();

// Remote indexes a Wii line may name.
inline constexpr int kWiiRemoteSlots = 4;

}  // namespace zm
