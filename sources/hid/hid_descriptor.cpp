/*
 * Parses a HID report descriptor item by item into a flat list of elements, then turns input
 * reports into one value per element. Parser holds the global item state (with a push/pop stack),
 * the local usages of the current main item, the collection depth and a running bit offset for
 * each report kind and id. Each main item uses up the locals and emits collection, input, output
 * or feature elements that record where their bits lie. HidReportDecoder groups the input elements
 * by report id into fields, and Decode writes the extracted bits into an atomic value per element,
 * indexed like the parsed list.
 */
#include "sources/hid/hid_descriptor.h"

#include <algorithm>
#include <limits>
#include <map>

namespace zm {

namespace {

// The global item state in force. Push copies it whole onto stack_ and pop restores it, so the raw
// maximums travel with it.
struct Globals {
  uint32_t usagePage = 0;
  int64_t logicalMin = 0;
  int64_t logicalMax = 0;
  int64_t physicalMin = 0;
  int64_t physicalMax = 0;
  uint32_t reportSize = 0;
  uint32_t reportID = 0;
  uint32_t reportCount = 0;
  // Raw data of the maximum items, read again once the minimum's sign is known.
  uint32_t logicalMaxRaw = 0;
  int logicalMaxBytes = 0;
  uint32_t physicalMaxRaw = 0;
  int physicalMaxBytes = 0;
};

// A usage with its page in the high 16 bits. `extended`: the item gave the page itself (4-byte
// form); otherwise the page is the one in force when the usage was declared.
struct LocalUsage {
  uint32_t value;
  bool extended;
};

// The local items since the last main item. Main replaces it with a fresh Locals after every main
// item, so usages never carry over to the next one.
struct Locals {
  std::vector<LocalUsage> usages;
  bool haveMin = false;
  bool haveMax = false;
  LocalUsage usageMin{0, false};
  LocalUsage usageMax{0, false};
  // Set when a usage or a range went past kHidMaxUsagesPerItem; Main turns it into
  // info_.truncated.
  bool tooMany = false;
};

// Sign-extends the item data by its size: a one-byte 0xFF reads -1 and a two-byte 0x8000 reads
// -32768. A 0-byte item gives 0.
int64_t SignedData(uint32_t raw, int bytes) {
  switch (bytes) {
    case 1: return static_cast<int8_t>(raw);
    case 2: return static_cast<int16_t>(raw);
    case 4: return static_cast<int32_t>(raw);
    default: return 0;
  }
}

// Saturates to the int32 range. A 4-byte maximum 0xFFFFFFFF with a minimum of 0 becomes INT32_MAX.
int32_t ClampInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The maximum is signed only when the minimum is below 0: a one-byte 0xFF maximum with a
// minimum of 0 means 255.
int64_t MaximumFor(int64_t minimum, uint32_t raw, int bytes) {
  return minimum < 0 ? SignedData(raw, bytes) : static_cast<int64_t>(raw);
}

class Parser {
 public:
  Parser(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // Walks the items in order and stops at the first malformed one, returning through Fail what was
  // built so far. Any item whose data would run past the end fails.
  HidDescriptorInfo Run() {
    size_t pos = 0;
    while (pos < size_) {
      const uint8_t prefix = data_[pos];
      if (prefix == 0xFE) {  // long item: size, tag, data; nothing of ours uses them
        // The prefix, size and tag bytes must all be present before the data length byte can be
        // read.
        if (pos + 3 > size_) return Fail();
        const size_t len = data_[pos + 1];
        pos += 3 + len;
        if (pos > size_) return Fail();
        continue;
      }
      // The low two bits give the data size: 0, 1 or 2 bytes, and 3 means 4 bytes.
      const int bytes = (prefix & 3) == 3 ? 4 : (prefix & 3);
      if (pos + 1 + bytes > size_) return Fail();
      uint32_t raw = 0;
      // The data is little-endian: the bytes 0x34 0x12 give raw 0x1234.
      for (int i = 0; i < bytes; ++i) raw |= static_cast<uint32_t>(data_[pos + 1 + i]) << (8 * i);
      pos += 1 + bytes;
      // Bits 2-3 are the item type (main, global, local, reserved) and bits 4-7 the tag. Prefix
      // 0x05 is a one-byte global with tag 0, the usage page.
      const int type = (prefix >> 2) & 3;
      const int tag = prefix >> 4;
      bool ok = true;
      switch (type) {
        case 0: ok = Main(tag, raw); break;
        case 1: ok = Global(tag, raw, bytes); break;
        // Local items never fail; they only fill the usage list or drop usages from it.
        case 2: Local(tag, raw, bytes); break;
        default: break;  // reserved
      }
      if (!ok) return Fail();
    }
    // Reached only when every item parsed, so complete stays true.
    return std::move(info_);
  }

 private:
  // Marks the result incomplete but keeps the elements found before the fault.
  HidDescriptorInfo Fail() {
    info_.complete = false;
    return std::move(info_);
  }

  // Returns false on a report id outside 1..255, a push past kHidMaxGlobalStack or a pop of an
  // empty stack; any of these makes the whole descriptor malformed.
  bool Global(int tag, uint32_t raw, int bytes) {
    switch (tag) {
      // Kept to 16 bits so it can be shifted into the high half of a usage.
      case 0x0: g_.usagePage = raw & 0xFFFF; break;
      case 0x1: g_.logicalMin = SignedData(raw, bytes); break;
      // Stored raw only: its sign depends on the logical minimum, which may come after it, so
      // DataItem resolves it through MaximumFor.
      case 0x2: g_.logicalMaxRaw = raw; g_.logicalMaxBytes = bytes; break;
      case 0x3: g_.physicalMin = SignedData(raw, bytes); break;
      case 0x4: g_.physicalMaxRaw = raw; g_.physicalMaxBytes = bytes; break;
      case 0x5: case 0x6: break;  // unit exponent, unit
      case 0x7: g_.reportSize = raw; break;
      case 0x8:
        if (raw == 0 || raw > 255) return false;
        g_.reportID = raw;
        // Once any report id appears, Decode expects every input report to start with its id byte.
        info_.usesReportIDs = true;
        break;
      case 0x9: g_.reportCount = raw; break;
      case 0xA:  // push
        if (stack_.size() >= kHidMaxGlobalStack) return false;
        stack_.push_back(g_);
        break;
      case 0xB:  // pop
        if (stack_.empty()) return false;
        g_ = stack_.back();
        stack_.pop_back();
        break;
      default: break;
    }
    return true;
  }

  // A 4-byte item carries its own page in its high 16 bits: 0x00090001 is page 9, usage 1.
  void Local(int tag, uint32_t raw, int bytes) {
    // A 1- or 2-byte usage belongs to the usage page in force where it is declared.
    const LocalUsage u = bytes == 4 ? LocalUsage{raw, true}
                                    : LocalUsage{(g_.usagePage << 16) | (raw & 0xFFFF), false};
    switch (tag) {
      case 0x0:
        // Usages past the limit are dropped without making the descriptor malformed.
        if (l_.usages.size() < kHidMaxUsagesPerItem) l_.usages.push_back(u);
        else l_.tooMany = true;
        break;
      case 0x1: l_.usageMin = u; l_.haveMin = true; CloseRange(); break;
      case 0x2: l_.usageMax = u; l_.haveMax = true; CloseRange(); break;
      default: break;  // designators, strings, delimiters
    }
  }

  // A usage minimum and maximum both given: expand the range into the usage list, on the page
  // of the minimum.
  void CloseRange() {
    // Acts on whichever of the pair comes second. Clearing both flags lets a later pair start a
    // new range. A minimum of 1 and a maximum of 3 on page 9 add (9,1), (9,2) and (9,3); a maximum
    // below the minimum adds nothing.
    if (!l_.haveMin || !l_.haveMax) return;
    l_.haveMin = l_.haveMax = false;
    const uint32_t page = l_.usageMin.value >> 16;
    const uint32_t lo = l_.usageMin.value & 0xFFFF;
    const uint32_t hi = l_.usageMax.value & 0xFFFF;
    // u is 32-bit, so a hi of 0xFFFF cannot wrap the loop; the usage limit ends it first in any
    // case.
    for (uint32_t u = lo; u <= hi; ++u) {
      if (l_.usages.size() >= kHidMaxUsagesPerItem) {
        l_.tooMany = true;
        break;
      }
      l_.usages.push_back(LocalUsage{(page << 16) | u, l_.usageMin.extended});
    }
  }

  // Usages declared before the last usage page item of their main item, when no usage follows on
  // that page, take that page (some devices declare the page after the usages); the rest keep
  // the page of their declaration. The same rule as the Linux HID parser.
  void ConcatenateLastUsagePage() {
    // Walks back from the last usage and moves each usage to the current page until it finds one
    // already on it. Example: usage page 1, usage 0x30, usage page 9, Input: the usage becomes (9,
    // 0x30). Extended usages are skipped without stopping the walk.
    const uint32_t page = g_.usagePage;
    for (size_t i = l_.usages.size(); i-- > 0;) {
      LocalUsage& u = l_.usages[i];
      if (u.extended) continue;
      if ((u.value >> 16) == page) break;
      u.value = (page << 16) | (u.value & 0xFFFF);
    }
  }

  static void Resolve(const LocalUsage& u, int32_t* page, int32_t* usage) {
    *page = static_cast<int32_t>(u.value >> 16);
    *usage = static_cast<int32_t>(u.value & 0xFFFF);
  }

  // Returns false and sets truncated once kHidMaxParsedElements exist; callers then skip the
  // element.
  bool Room() {
    if (static_cast<int>(info_.elements.size()) >= kHidMaxParsedElements) {
      info_.truncated = true;
      return false;
    }
    return true;
  }

  HidParsedElement& Add(int32_t type) {
    info_.elements.emplace_back();
    HidParsedElement& e = info_.elements.back();
    e.type = type;
    // Element i of the list gets cookie i + 1.
    e.cookie = static_cast<int32_t>(info_.elements.size());
    e.depth = depth_;
    return e;
  }

  // Handles Input (tag 8), Output (9), Feature (0xB), Collection (0xA) and End Collection (0xC);
  // all other tags only clear the locals.
  bool Main(int tag, uint32_t raw) {
    bool ok = true;
    // Must run before the handlers read the usages.
    ConcatenateLastUsagePage();
    switch (tag) {
      case 0x8: DataItem(kHIDElementTypeInputMisc, raw); break;
      case 0x9: DataItem(kHIDElementTypeOutput, raw); break;
      case 0xB: DataItem(kHIDElementTypeFeature, raw); break;
      case 0xA: Collection(raw & 0xFF); break;
      case 0xC:
        // An End Collection with no open collection makes the descriptor malformed.
        if (depth_ == 0) ok = false;
        else --depth_;
        break;
      default: break;
    }
    if (l_.tooMany) info_.truncated = true;
    // Local items last only until the next main item, whatever its tag.
    l_ = Locals{};
    return ok;
  }

  void Collection(uint32_t kind) {
    // The first usage names the collection; with no usage it is the current page with usage 0.
    int32_t page = static_cast<int32_t>(g_.usagePage), usage = 0;
    if (!l_.usages.empty()) Resolve(l_.usages.front(), &page, &usage);
    // Kind 1 is an application collection; only top-level ones are listed in info_.applications.
    if (depth_ == 0 && kind == 1) info_.applications.push_back({page, usage});
    if (Room()) {
      HidParsedElement& e = Add(kHIDElementTypeCollection);
      e.usagePage = page;
      e.usage = usage;
      e.collectionType = static_cast<int32_t>(kind);
    }
    // Depth rises even when the element limit dropped the collection, so the matching End
    // Collection still balances.
    ++depth_;
  }

  // Advances the bit offset of the item's report by reportSize × reportCount, then adds elements
  // unless the item is padding.
  void DataItem(int32_t kind, uint32_t flags) {
    const bool constant = flags & 0x01;
    const bool variable = flags & 0x02;
    const bool relative = flags & 0x04;
    const bool nullState = flags & 0x40;

    const int64_t lmin = g_.logicalMin;
    const int64_t lmax = MaximumFor(lmin, g_.logicalMaxRaw, g_.logicalMaxBytes);
    const int64_t pmin = g_.physicalMin;
    const int64_t pmax = MaximumFor(pmin, g_.physicalMaxRaw, g_.physicalMaxBytes);
    // Both physical bounds at 0 means no physical range was given, so the logical range is copied
    // in its place.
    const bool noPhysical = pmin == 0 && pmax == 0;

    const int typeIndex = kind == kHIDElementTypeInputMisc ? 0 : kind == kHIDElementTypeOutput ? 1 : 2;
    // Input, output and feature each have their own offset per report id, starting at 0. Two 8-bit
    // inputs of report 1 sit at bits 0 and 8, while a feature of report 1 starts again at bit 0.
    int64_t& offset = offsets_[{typeIndex, g_.reportID}];
    const int64_t start = offset;
    const int64_t size = g_.reportSize;
    const int64_t count = g_.reportCount;
    // Both factors are 32-bit: their product fits in 64 unsigned bits, not always in signed.
    constexpr int64_t kMaxBits = static_cast<int64_t>(kHidMaxReportBytes) * 8;
    // Example: size 8 and count 600 need 4800 bits, which fit only while the offset is at most
    // 32768 - 4800.
    const uint64_t bits = static_cast<uint64_t>(size) * static_cast<uint64_t>(count);
    if (offset > kMaxBits || bits > static_cast<uint64_t>(kMaxBits - offset)) {
      // The offset stays above kMaxBits, so every later item of the same kind and id fails this
      // check too.
      offset = kMaxBits + 1;
      info_.truncated = true;
      return;  // no field of an oversized report is usable
    }
    offset += static_cast<int64_t>(bits);
    // Padding has already taken its bits above, so later fields still land at the right offsets.
    if (constant || size == 0 || count == 0) return;  // padding

    auto fill = [&](HidParsedElement& e) {
      e.min = ClampInt32(lmin);
      e.max = ClampInt32(lmax);
      e.physicalMin = ClampInt32(noPhysical ? lmin : pmin);
      e.physicalMax = ClampInt32(noPhysical ? lmax : pmax);
      e.relative = relative;
      e.nullState = nullState;
      e.reportID = static_cast<int32_t>(g_.reportID);
      e.reportSize = static_cast<int32_t>(size);
    };

    if (!variable) {
      // Array: one element per usage, 1 while one of the slots holds it. The undefined usage 0
      // stands for "nothing reported" and gets no element.
      if (size > 32) return;
      for (size_t i = 0; i < l_.usages.size(); ++i) {
        int32_t page, usage;
        Resolve(l_.usages[i], &page, &usage);
        // With logical minimum 1 and usages A, B, C, a slot holding 2 means B.
        const int64_t slotValue = lmin + static_cast<int64_t>(i);
        // Slot values outside 0..kHidMaxArrayValue - 1 are skipped, since the decoder's bitset
        // cannot hold them.
        if (usage == 0 || slotValue < 0 || slotValue >= kHidMaxArrayValue) continue;
        if (!Room()) return;
        // Input arrays become buttons; output and feature arrays keep their kind.
        HidParsedElement& e = Add(kind == kHIDElementTypeInputMisc ? kHIDElementTypeInputButton : kind);
        e.usagePage = page;
        e.usage = usage;
        fill(e);
        e.min = 0;
        e.max = 1;
        e.physicalMin = 0;
        e.physicalMax = 1;
        e.isArray = true;
        // Every usage element of one array shares the start offset and the slot count, which the
        // decoder uses to merge them into one field.
        e.reportCount = static_cast<int32_t>(count);
        e.bitOffset = static_cast<int32_t>(start);
        e.arrayIndex = static_cast<int32_t>(lmin + static_cast<int64_t>(i));
      }
      return;
    }

    // Variable item: one element per field, each with its own value.
    for (int64_t i = 0; i < count; ++i) {
      if (!Room()) return;
      int32_t page = static_cast<int32_t>(g_.usagePage), usage = 0;
      // Field i takes usage i, and the last usage repeats once they run out: usages X, Y with
      // count 4 give X, Y, Y, Y.
      if (!l_.usages.empty())
        Resolve(l_.usages[std::min<size_t>(static_cast<size_t>(i), l_.usages.size() - 1)], &page, &usage);
      int32_t type = kind;
      if (kind == kHIDElementTypeInputMisc) {
        // One-bit inputs are buttons and page 1 usages 0x30..0x38 are axes; every other input
        // stays Misc.
        if (size == 1) type = kHIDElementTypeInputButton;
        else if (page == 1 && usage >= 0x30 && usage <= 0x38) type = kHIDElementTypeInputAxis;
      }
      HidParsedElement& e = Add(type);
      e.usagePage = page;
      e.usage = usage;
      fill(e);
      e.reportCount = 1;
      // Start 16 with size 8 puts the fields at bits 16, 24, 32 and so on.
      e.bitOffset = static_cast<int32_t>(start + i * size);
      if (size > 32) e.reportSize = 0;  // wider than a value: listed, never decoded
    }
  }

  const uint8_t* data_;
  size_t size_;
  HidDescriptorInfo info_;
  Globals g_;
  Locals l_;
  std::vector<Globals> stack_;
  int32_t depth_ = 0;
  // The next free bit per (0 input, 1 output, 2 feature; report id); operator[] creates each one
  // at 0.
  std::map<std::pair<int, uint32_t>, int64_t> offsets_;
};

}  // namespace

HidDescriptorInfo ParseReportDescriptor(const uint8_t* data, size_t size) {
  // A null buffer parses as empty: no elements, with complete still true.
  if (data == nullptr) size = 0;
  return Parser(data, size).Run();
}

int ReportByteLength(const HidDescriptorInfo& info, int32_t type, int32_t reportID) {
  // The four input types count as one kind, so asking with any of them measures the whole input
  // report.
  const bool wantInput = type >= kHIDElementTypeInputMisc && type <= kHIDElementTypeInputScanCodes;
  int64_t bits = 0;
  for (const HidParsedElement& e : info.elements) {
    const bool isInput = e.type >= kHIDElementTypeInputMisc && e.type <= kHIDElementTypeInputScanCodes;
    if ((wantInput ? !isInput : e.type != type) || e.reportID != reportID) continue;
    // An array covers all its slots: at bitOffset 8 with 8-bit slots and 3 slots it ends at bit
    // 32.
    const int64_t end = static_cast<int64_t>(e.bitOffset) +
                        static_cast<int64_t>(e.reportSize) * (e.isArray ? e.reportCount : 1);
    bits = std::max(bits, end);
  }
  // Rounds up to whole bytes: 33 bits give 5.
  return static_cast<int>((bits + 7) / 8);
}

int32_t ExtractReportBits(const uint8_t* data, size_t length, int32_t bitOffset, int32_t bitSize,
                          bool isSigned) {
  // A size outside 1..32, a negative offset or a field past the end reads 0.
  if (bitSize <= 0 || bitSize > 32 || bitOffset < 0) return 0;
  const size_t endBit = static_cast<size_t>(bitOffset) + static_cast<size_t>(bitSize);
  if (endBit > length * 8) return 0;
  uint64_t v = 0;
  const size_t first = static_cast<size_t>(bitOffset) / 8;
  const size_t last = (endBit - 1) / 8;
  // Builds v from the last byte down to the first, so the first byte ends up lowest. This is at
  // most 5 bytes (7 bits of offset plus 32), which fits in 64 bits. Offset 12 and size 8 read
  // bytes 1 and 2, shift right by 4 and mask 8 bits.
  for (size_t b = last + 1; b-- > first;) v = (v << 8) | data[b];
  v >>= (bitOffset % 8);
  const uint64_t mask = bitSize == 32 ? 0xFFFFFFFFull : ((1ull << bitSize) - 1);
  v &= mask;
  // Fills every bit above the field, so a 4-bit 0xF reads -1 when signed.
  if (isSigned && bitSize < 64 && (v & (1ull << (bitSize - 1)))) v |= ~mask;
  return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// Builds one Report per input report id, in element order, from input elements of 1..32 bits only.
HidReportDecoder::HidReportDecoder(const HidDescriptorInfo& info) : usesReportIDs_(info.usesReportIDs) {
  const auto& els = info.elements;
  for (size_t i = 0; i < els.size(); ++i) {
    const HidParsedElement& e = els[i];
    if (e.type < kHIDElementTypeInputMisc || e.type > kHIDElementTypeInputScanCodes) continue;
    if (e.reportSize <= 0 || e.reportSize > 32) continue;
    Report* report = nullptr;
    for (Report& r : reports_)
      if (r.id == e.reportID) report = &r;
    if (report == nullptr) {
      reports_.push_back(Report{e.reportID, {}});
      report = &reports_.back();
    }
    if (!e.isArray) {
      // A variable field is signed when its logical minimum is negative.
      report->fields.push_back(Field{e.bitOffset, e.reportSize, e.min < 0, false,
                                     static_cast<int32_t>(i), 1, {}});
      continue;
    }
    // Elements of one array field follow each other and share its offset.
    Field* field = nullptr;
    if (!report->fields.empty()) {
      Field& last = report->fields.back();
      // Consecutive array elements at the same offset belong to one field.
      if (last.isArray && last.bitOffset == e.bitOffset) field = &last;
    }
    if (field == nullptr) {
      report->fields.push_back(Field{e.bitOffset, e.reportSize, false, true, static_cast<int32_t>(i),
                                     e.reportCount, {}});
      field = &report->fields.back();
    }
    // usageElements is indexed by slot value; values that no usage has stay -1.
    if (e.arrayIndex >= 0 && e.arrayIndex < kHidMaxArrayValue) {
      if (static_cast<int32_t>(field->usageElements.size()) <= e.arrayIndex)
        field->usageElements.resize(static_cast<size_t>(e.arrayIndex) + 1, -1);
      field->usageElements[static_cast<size_t>(e.arrayIndex)] = static_cast<int32_t>(i);
    }
  }
}

// Linear search by report id; null for an id the descriptor never used.
const HidReportDecoder::Report* HidReportDecoder::Find(int32_t id) const {
  for (const Report& r : reports_)
    if (r.id == id) return &r;
  return nullptr;
}

// Returns true when at least one field lay wholly inside the report.
bool HidReportDecoder::Decode(const uint8_t* report, size_t length, std::atomic<int32_t>* values) const {
  if (report == nullptr || values == nullptr) return false;
  int32_t id = 0;
  // With report ids, the first byte picks the report and is not counted in its bit offsets.
  // Without them every report is id 0.
  if (usesReportIDs_) {
    if (length < 1) return false;
    id = report[0];
    ++report;
    --length;
  }
  const Report* r = Find(id);
  if (r == nullptr) return false;
  bool any = false;
  for (const Field& f : r->fields) {
    if (!f.isArray) {
      // A field cut off by a short report keeps its previous value.
      if (static_cast<size_t>(f.bitOffset) + static_cast<size_t>(f.bitSize) > length * 8) continue;
      values[f.element].store(ExtractReportBits(report, length, f.bitOffset, f.bitSize, f.isSigned),
                              std::memory_order_relaxed);
      any = true;
      continue;
    }
    const size_t endBit = static_cast<size_t>(f.bitOffset) +
                          static_cast<size_t>(f.bitSize) * static_cast<size_t>(f.slots);
    if (endBit > length * 8) continue;
    // Every usage of the array is 0 unless a slot names it.
    constexpr size_t kWords = kHidMaxArrayValue / 64;
    // Bits for the usages that any slot names, cleared on each report so that a usage no slot
    // holds reads 0.
    uint64_t pressed[kWords] = {};
    for (int32_t s = 0; s < f.slots; ++s) {
      const uint32_t v = static_cast<uint32_t>(
          ExtractReportBits(report, length, f.bitOffset + s * f.bitSize, f.bitSize, false));
      // Slot values with no usage entry, such as 0 for nothing, mark nothing.
      if (v < f.usageElements.size()) pressed[v / 64] |= 1ull << (v % 64);
    }
    for (size_t u = 0; u < f.usageElements.size(); ++u) {
      const int32_t el = f.usageElements[u];
      if (el < 0) continue;
      // Every usage element of the array is written, 1 or 0.
      values[el].store((pressed[u / 64] >> (u % 64)) & 1 ? 1 : 0, std::memory_order_relaxed);
    }
    any = true;
  }
  return any;
}

}  // namespace zm
