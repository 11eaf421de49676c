/*
 * Writes and reads two files of the configuration package: the OSC message list and the list of
 * video channels (objects). Each writer builds a tree with XmlInitTree, adds a count element and
 * one element per item, creates the file and releases the tree whatever the result. Each reader
 * clears the current items, then parses its file; when it cannot be read, it makes the previous
 * count (`preferred`) of default items, otherwise it reads the declared count through CheckedValue
 * and one element per item by walking siblings. The video side works through ConfigFileHooks:
 * channels are added one by one, then CreateVideoObjects runs.
 */
#include "config/osc_video_files.h"

#include <atomic>
#include <new>

#include "config/package_layout.h"
#include "engine/source_lists.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "tracker/tracker.h"

namespace zm {

namespace {

// Widths of the comment block in the OSC file: the full line, the index heading, and the name and
// type columns.
constexpr int kOSCCommentWidth = 73;
constexpr int kOSCIndexWidth = 29;
constexpr int kOSCNameWidth = 15;
constexpr int kOSCTypeWidth = 9;
constexpr char kOSCRoot[] = "OSCMessages";
constexpr char kVideoRoot[] = "Video";
// Argument positions an OSC input entry holds.
constexpr int kOSCArgumentPositions = 16;

std::string I(long v) { return intToCFStr(v); }
std::string B(unsigned char v) { return boolToCFStr(v); }

// Clamps into 0..capacity: -3 gives 0, capacity + 5 gives capacity.
int ClampCount(int n, int capacity) { return n < 0 ? 0 : (n > capacity ? capacity : n); }

void FreeOSCMessages() {
  // Every slot of OSCMessageList is deleted and nulled, not just the first gMaxOSCMessages.
  for (auto*& m : OSCMessageList) {
    delete m;
    m = nullptr;
  }
  gMaxOSCMessages = 0;
}

// The defaults of message index n.
void DefaultOSCMessage(_osrc* m, int n) {
  // `n` is zero-based while the text is one-based: n = 0 gives "Default OSCMessage #1" and the
  // address "/zMcontrol/1".
  CopyToField(m->osrcName, sizeof m->osrcName, "Default OSCMessage #" + FormatInt(n + 1));
  m->osrcID = n;
  m->osrcRangeMin = 0;
  m->osrcRangeMax = 1;
  m->osrcRange = 1.0f;
  m->osrcPortID = GetConfigFileHooks().OSCInputPort();
  CopyToField(m->osrcAdress, sizeof m->osrcAdress, "/zMcontrol/" + FormatInt(n + 1));
  m->osrcType = 1;
  // Argument position 0, as a message made in the program has.
  m->oscrParmIndex = 0;
  m->oscrMaxParms = 0;
}

}  // namespace

// ---- OSC messages -----------------------------------------------------------------------------

std::vector<std::string> OSCMessageCommentLines() {
  // The index lines a1..a9 follow the order in which WriteOSCMessageAsXML writes the values.
  std::vector<std::string> l;
  l.push_back(CommentBanner(kOSCCommentWidth));
  l.emplace_back(" <ExampleOSCMessage>a1 | a2 | a3 | a4 | a5 | a6 | a7 | a8 | a9</ExampleOSCMessage> ");
  l.push_back(CommentSeparator(kOSCCommentWidth));
  l.push_back(CommentBlank(kOSCCommentWidth));
  l.push_back(CommentIndexHeading(kOSCIndexWidth));
  const struct {
    const char* id;
    const char* name;
    const char* type;
  } index[] = {{"a1", "osrcName", "string"},  {"a2", "osrcID", "int"},        {"a3", "osrcRangeMin", "int"},
               {"a4", "osrcRangeMax", "int"}, {"a5", "osrcPortID", "int"},    {"a6", "osrcAdress", "string"},
               {"a7", "osrcType", "int"},     {"a8", "oscrParmIndex", "int"}, {"a9", "oscrMaxParms", "int"}};
  for (const auto& e : index)
    l.push_back(CommentIndexLine(e.id, e.name, e.type, kOSCNameWidth, kOSCTypeWidth));
  l.push_back(CommentBanner(kOSCCommentWidth));
  l.push_back(CommentBlank(kOSCCommentWidth));
  l.push_back(CommentPadded(" CONFIGURATION OSC MESSAGES:", kOSCCommentWidth));
  l.push_back(CommentBlank(kOSCCommentWidth));
  return l;
}

void CreateOSCMsgCommentNodes() { WriteCommentBlock(OSCMessageCommentLines()); }

void WriteOSCMessageAsXML(const _osrc* message, int index) {
  static const _osrc kEmpty{};
  // A null message is written as an all-zero entry, so the entry still takes its numbered name.
  const _osrc& m = message ? *message : kEmpty;
  // The input walk stores the type of each arriving message on its own thread.
  const int32_t type =
      std::atomic_ref<int32_t>(const_cast<int32_t&>(m.osrcType)).load(std::memory_order_relaxed);
  XmlValuesChild(
      ItemName("OSCMessage", index + 1),
      {std::string(FieldText(m.osrcName, sizeof m.osrcName)), I(m.osrcID), I(m.osrcRangeMin),
       I(m.osrcRangeMax), I(m.osrcPortID), std::string(FieldText(m.osrcAdress, sizeof m.osrcAdress)),
       I(type), I(m.oscrParmIndex), I(m.oscrMaxParms)});
}

bool WriteOSCMessagesXMLDoc() {
  if (!NodesmithBound()) return false;
  if (!XmlInitTree(kOSCRoot)) return false;
  CreateOSCMsgCommentNodes();
  // The count written is the same clamped count the loop writes, so the file never declares more
  // entries than it holds.
  const int count = ClampCount(gMaxOSCMessages, kMaxOSCMessages);
  XmlIntChild("gMaxOSCMessages", count);
  for (int i = 0; i < count; ++i) WriteOSCMessageAsXML(OSCMessageList[i], i);
  const bool result = XmlCreateFile(std::string(kOSCMessagesFileName));
  XmlRelease();
  return result;
}

bool ReadOSCMessageFromXML(_osrc* m, const std::string& path, int n) {
  ConfigFileHooks& hooks = GetConfigFileHooks();
  const std::string name = ItemName("OSCMessage", n + 1);
  const ValueList v =
      XmlNextSibValues(name, path,
                       {"Default OSCMessage #" + FormatInt(n + 1), I(n), "0", "1", I(hooks.OSCInputPort()),
                        "/zMcontrol/" + FormatInt(n + 1), "1", "1", "1"});
  arrayValueToField(v, 0, m->osrcName, sizeof m->osrcName);
  // The ID is checked against 0..kMaxOSCMessages-1, with the message index passed as the fallback.
  m->osrcID = CheckedValue(arrayValueToInt(v, 1), 0, kMaxOSCMessages - 1, n, path + name, "osrcID");
  m->osrcRangeMin = arrayValueToInt(v, 2);
  m->osrcRangeMax = arrayValueToInt(v, 3);
  // A range without a span (0..0, or a maximum below the minimum) would map every value above
  // the minimum to 1: the default range is used instead.
  if (m->osrcRangeMax <= m->osrcRangeMin) {
    ReportValueProblem(path + name, "osrcRangeMin " + FormatInt(m->osrcRangeMin) + " and osrcRangeMax " +
                                        FormatInt(m->osrcRangeMax) + " make no range; 0 and 1 are used");
    m->osrcRangeMin = 0;
    m->osrcRangeMax = 1;
  }
  m->osrcPortID = arrayValueToInt(v, 4);
  arrayValueToField(v, 5, m->osrcAdress, sizeof m->osrcAdress);
  m->osrcType = arrayValueToInt(v, 6);
  m->oscrParmIndex =
      CheckedValue(arrayValueToInt(v, 7), 0, kOSCArgumentPositions - 1, 1, path + name, "oscrParmIndex");
  m->oscrMaxParms =
      // -1: a message learned with no arguments.
      CheckedValue(arrayValueToInt(v, 8), -1, kOSCArgumentPositions - 1, 1, path + name, "oscrMaxParms");
  // Derived after the range fix, so with integer bounds it is at least 1; for example 0..127 gives
  // 127.
  m->osrcRange = static_cast<float>(m->osrcRangeMax) - static_cast<float>(m->osrcRangeMin);
  return true;
}

bool ReadOSCMessagesXMLDoc() {
  // Taken before FreeOSCMessages sets gMaxOSCMessages to 0.
  const int preferred = ClampCount(gMaxOSCMessages, kMaxOSCMessages);
  FreeOSCMessages();
  const std::string root = RootPath(kOSCRoot);
  if (!XmlGetDoc(std::string(kOSCMessagesFileName))) {
    for (int n = 0; n < preferred; ++n) {
      _osrc* m = new (std::nothrow) _osrc{};
      // Out of memory stops the loop; gMaxOSCMessages counts only the slots that were filled.
      if (!m) break;
      DefaultOSCMessage(m, n);
      OSCMessageList[n] = m;
      gMaxOSCMessages = n + 1;
    }
    return false;
  }
  // Steps onto the comment element, so the sibling read that follows finds the count.
  XmlNext(std::string(kCommentElement), root);
  const int declared = XmlNextSibInt("gMaxOSCMessages", root, preferred);
  // A count above kMaxOSCMessages passes kMaxOSCMessages as its fallback; any other bad count
  // passes 0.
  const int count =
      CheckedValue(declared, 0, kMaxOSCMessages, declared > kMaxOSCMessages ? kMaxOSCMessages : 0,
                   root + "gMaxOSCMessages", "gMaxOSCMessages");
  for (int n = 0; n < count; ++n) {
    _osrc* m = new (std::nothrow) _osrc{};
    if (!m) break;
    // Each message is read as the next sibling of the element before it, so the walk follows file
    // order.
    ReadOSCMessageFromXML(m, root, n);
    OSCMessageList[n] = m;
    gMaxOSCMessages = n + 1;
  }
  XmlRelease();
  return true;
}

// ---- Video objects ------------------------------------------------------------------------------

void WriteVideoChannelAsXML(const OVChannel* channel, int index) {
  // A null channel writes nothing, while the count written still includes it.
  if (!channel) return;
  const OVChannel& c = *channel;
  XmlCollChild(ItemName("Object", index + 1));
  XmlValuesChild("General",
                 {std::string(FieldText(c.name, sizeof c.name)), I(c.filterCount.load()), I(c.filterTypes[0]),
                  I(c.filterTypes[1]), I(c.filterTypes[2]), I(c.filterTypes[3])});
  XmlValuesChild("Flags", {B(c.thresholdBW), B(c.difSSUse), B(c.difSSAuto), B(c.colorTableBlend)});
  ValueList vars;
  for (int16_t v : c.filterVars) vars.push_back(I(v));
  vars.push_back(I(static_cast<long>(c.minObjectSize)));
  vars.push_back(I(static_cast<long>(c.maxObjectSize)));
  XmlValuesChild("Variables", vars);
  // Back up from the Object collection, so the next Object is created as its sibling.
  XmlParent();
}

bool WriteVideoChannelsXMLDoc() {
  if (!NodesmithBound()) return false;
  if (!XmlInitTree(kVideoRoot)) return false;
  // No channels array gives a count of 0.
  const int count = gOcuvel.channels ? ClampCount(gOcuvel.channelCount.load(), kOVMaxChannels) : 0;
  XmlIntChild("VideoChannelCount", count);
  for (int i = 0; i < count; ++i) WriteVideoChannelAsXML(&gOcuvel.channels[i], i);
  const bool result = XmlCreateFile(std::string(kVideoFileName));
  XmlRelease();
  return result;
}

bool ReadVideoChannelFromXML(const std::string& path, int index) {
  ConfigFileHooks& hooks = GetConfigFileHooks();
  const std::string name = ItemName("Object", index + 1);
  if (!XmlNextSib(name, path)) {
    // A missing Object element still adds an empty channel, so the channels added match the count
    // read; the result is false.
    hooks.AddVideoChannel(0, nullptr, nullptr, nullptr, nullptr);
    return false;
  }
  const std::string itemPath = path + name + "/";
  // A filter count that is no number: the filter types given count ("?" marks it).
  const ValueList g = XmlNextValues("General", itemPath, {"Object " + FormatInt(index + 1), "0", "0", "0", "0", "0"},
                                    {"", "?", "0", "0", "0", "0"});
  const ValueList f = XmlNextSibValues("Flags", itemPath, {"false", "false", "false", "false"});
  const ValueList v =
      XmlNextSibValues("Variables", itemPath, {"2", "15", "2", "2", "2", "1", "2", "20", "200"});
  // Root is level 1, so level 2 is the Object element; the next Object is then found as its
  // sibling.
  XmlReturnToLevel(2);

  char channelName[kOVNameSize];
  arrayValueToField(g, 0, channelName, sizeof channelName);
  int16_t types[kOVMaxFilters];
  for (int k = 0; k < kOVMaxFilters; ++k)
    types[k] = static_cast<int16_t>(arrayValueToInt(g, static_cast<size_t>(k + 2)));
  int filters = arrayValueToInt(g, 1);
  if (g.size() > 1 && g[1] == "?") {
    filters = 0;
    while (filters < kOVMaxFilters && types[filters] != 0) ++filters;
  } else {
    // Otherwise the count is checked against 0..kOVMaxFilters with 0 as its fallback.
    filters = CheckedValue(filters, 0, kOVMaxFilters, 0, itemPath + "General", "filterCount");
  }
  bool flags[4];
  for (int k = 0; k < 4; ++k) flags[k] = arrayValueToBool(f, static_cast<size_t>(k));
  int vars[9];
  for (int k = 0; k < 9; ++k) vars[k] = arrayValueToInt(v, static_cast<size_t>(k));
  const int channel = hooks.AddVideoChannel(filters, types, flags, vars, channelName);
  // A negative channel index means the channel was not added, so no colours are set for it.
  if (channel >= 0) hooks.SetObjectPrefColors(channel);
  return true;
}

bool ReadVideoChannelsXMLDoc() {
  ConfigFileHooks& hooks = GetConfigFileHooks();
  // Taken before the current video objects are removed.
  const int preferred = ClampCount(gMaxVideoObjects, kMaxVideoObjects);
  hooks.RemoveVideoObjects();
  bool result = XmlGetDoc(std::string(kVideoFileName));
  if (!result) {
    // Unreadable file: `preferred` empty channels, each with no filters.
    for (int i = 0; i < preferred; ++i) hooks.AddVideoChannel(0, nullptr, nullptr, nullptr, nullptr);
    gMaxVideoObjects = preferred;
  } else {
    const std::string root = RootPath(kVideoRoot);
    const int declared = XmlNextInt("VideoChannelCount", root, preferred);
    const int count =
        CheckedValue(declared, 0, kMaxVideoObjects, declared > kMaxVideoObjects ? kMaxVideoObjects : 0,
                     root + "VideoChannelCount", "VideoChannelCount");
    gMaxVideoObjects = count;
    // The preference is written only when it differs from the count read.
    if (hooks.PrefMaxVideoObjects() != count) hooks.SetPrefMaxVideoObjects(count);
    for (int i = 0; i < count; ++i) ReadVideoChannelFromXML(root, i);
    XmlRelease();
  }
  // Runs on both paths, once every channel has been added.
  hooks.CreateVideoObjects();
  return result;
}

}  // namespace zm
