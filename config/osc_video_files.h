// The OSC input messages ("zalMOSCMessages.xml", root OSCMessages) and the tracked video objects
// ("zalMVideo.xml", root Video, no comment block) of a configuration in its package. Patch lines
// of these kinds name their entries by number, so a load reads these files before the patch
// states.
#pragma once

#include <string>
#include <vector>

namespace zm {

struct _osrc;
struct OVChannel;

bool WriteOSCMessagesXMLDoc();
void WriteOSCMessageAsXML(const _osrc* message, int index);
// Replaces OSCMessageList and gMaxOSCMessages: from the file, or, when it is missing, default
// messages for the gMaxOSCMessages the package's preferences gave (result false).
bool ReadOSCMessagesXMLDoc();
// Reads `OSCMessage%d` (index + 1) into `message`; always true.
bool ReadOSCMessageFromXML(_osrc* message, const std::string& path, int index);
std::vector<std::string> OSCMessageCommentLines();
void CreateOSCMsgCommentNodes();

// Writes one Object%d per channel of the tracker.
bool WriteVideoChannelsXMLDoc();
void WriteVideoChannelAsXML(const OVChannel* channel, int index);
// Rebuilds the tracker's channels and the video objects from the file (through ConfigFileHooks),
// or, when it is missing, default channels for the gMaxVideoObjects the package's preferences gave.
bool ReadVideoChannelsXMLDoc();
// Reads `Object%d` (index + 1) and adds its channel; false (and a default channel) when missing.
bool ReadVideoChannelFromXML(const std::string& path, int index);

}  // namespace zm
