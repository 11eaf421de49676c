#include "config/kept_edits.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/lifecycle.h"
#include "config/lifecycle_internal.h"
#include "config/prefs.h"
#include "engine/model.h"
#include "platform/alerts.h"
#include "platform/small_file.h"

namespace zm {

using namespace lifecycle_detail;

namespace {

// One kept copy of edits the note names.
struct KeptEntry {
  std::string kept;      // the package of kept edits
  std::string original;  // the package they were made on ("" for none)
  std::string identity;  // the copy as the program wrote it (CopyIdentity); "" when not recorded
  // Written by an earlier version before its copy (the first entry of its note, without an
  // identity): only a folder not older than the note can be that copy.
  bool beforeItsCopy = false;
};

// The kept copy that the configuration was opened from (from the offer at start).
std::optional<KeptEntry> gOpenedKeptEdits;

// A package the program writes holds a few dozen files: a folder of more is not one of its copies.
constexpr size_t kMostEntriesOfACopy = 4096;

void AddNumber(std::string* text, long long n) {
  *text += std::to_string(n);
  *text += ' ';
}

void AddTime(std::string* text, const timespec& t) {
  AddNumber(text, static_cast<long long>(t.tv_sec));
  AddNumber(text, static_cast<long long>(t.tv_nsec));
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The names of the entries of the open folder `fd` (not consumed) when each is a regular file and
// they are not too many; nullopt otherwise.
std::optional<std::vector<std::string>> FilesOf(int fd) {
  const int own = ::dup(fd);
  if (own < 0) return std::nullopt;
  DIR* dir = ::fdopendir(own);
  if (dir == nullptr) {
    ::close(own);
    return std::nullopt;
  }
  ::rewinddir(dir);
  std::vector<std::string> names;
  bool ok = true;
  while (dirent* ent = ::readdir(dir)) {
    if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
    struct stat st {};
    if (names.size() >= kMostEntriesOfACopy || ::fstatat(fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      ok = false;
      break;
    }
    names.emplace_back(ent->d_name);
  }
  ::closedir(dir);
  if (!ok) return std::nullopt;
  return names;
}

// What identifies the open folder `fd` (not consumed) as it is now: its time of change, and each
// file's name, kind, size and time of change, as a fingerprint. A save into the folder swaps in a
// fresh one whose files were all written then; a file written, added or removed changes a time or
// a size. Device and inode numbers are left out: a stick formatted FAT numbers its files afresh at
// every mount. "" when the folder holds anything but regular files (a copy the program writes
// holds nothing else) or cannot be read.
std::string IdentityOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  std::string text;
  AddTime(&text, st.st_mtim);
  const std::optional<std::vector<std::string>> files = FilesOf(fd);
  if (!files) return {};
  std::vector<std::pair<std::string, std::string>> entries;
  for (const std::string& name : *files) {
    std::string about;
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    AddNumber(&about, static_cast<long long>(st.st_mode & S_IFMT));
    AddNumber(&about, static_cast<long long>(st.st_size));
    AddTime(&about, st.st_mtim);
    entries.emplace_back(name, std::move(about));
  }
  std::sort(entries.begin(), entries.end());
  for (const auto& [name, about] : entries) {
    AddNumber(&text, static_cast<long long>(name.size()));
    text += name;
    text += ' ';
    text += about;
  }
  // FNV-1a, 64 bits: a short text for the note.
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

// The identity of the folder at `path` (a link is never followed); "" when there is none.
std::string CopyIdentity(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  std::string identity = IdentityOf(fd);
  ::close(fd);
  return identity;
}

// The copy is still as the program wrote it: nobody saved into it or changed it since.
bool StillAsWritten(const KeptEntry& e) {
  return !e.identity.empty() && UsablePath(e.kept) && CopyIdentity(e.kept) == e.identity;
}

// Removes the folder at `path` while it is what `identity` says the program wrote: its files, each
// through the folder opened once (never through a link), and then the folder itself, while it is
// still the one opened and empty. Anything that came into it meanwhile stays, and so does the
// folder. False when the folder is not as written (nothing is removed then).
bool RemoveFolderAsWritten(const std::string& path, const std::string& identity) {
  if (identity.empty() || !UsablePath(path)) return false;
  const int parent = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return false;
  const std::string name = NameOf(path);
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  std::optional<std::vector<std::string>> files;
  if (fd >= 0 && IdentityOf(fd) == identity) files = FilesOf(fd);
  if (files) {
    for (const std::string& file : *files) ::unlinkat(fd, file.c_str(), 0);
    struct stat opened {}, there {};
    const bool gone = ::fstat(fd, &opened) == 0 && ::fstatat(parent, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                      opened.st_dev == there.st_dev && opened.st_ino == there.st_ino &&
                      ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
    if (!gone)
      std::fprintf(stderr, "zalMora: the folder \"%s\" is left: %s\n", path.c_str(),
                   errno == ENOTEMPTY ? "something came into it meanwhile" : std::strerror(errno));
  }
  if (fd >= 0) ::close(fd);
  ::close(parent);
  return files.has_value();
}

// The preferences folder, where the note and kept edits of a configuration without a package go.
std::string PrefsFolder() { return WithoutTrailingSlashes(PrefsDirectory()); }

std::string ExtensionOf() { return std::string(".") + kConfigPackageExtension; }

// `path` has a name the program gives kept edits: "<name> (unsaved edits).zxml" or
// "<name> (unsaved edits N).zxml".
bool KeptEditsName(const std::string& path) {
  const std::string name = NameOf(path);
  const std::string ext = ExtensionOf();
  if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0) return false;
  const std::string stem = name.substr(0, name.size() - ext.size());
  const std::string plain = " (unsaved edits)";
  if (stem.size() > plain.size() && stem.compare(stem.size() - plain.size(), plain.size(), plain) == 0) return true;
  const std::string numbered = " (unsaved edits ";
  if (stem.empty() || stem.back() != ')') return false;
  const size_t at = stem.rfind(numbered);
  if (at == std::string::npos || at == 0) return false;
  const std::string digits = stem.substr(at + numbered.size(), stem.size() - 1 - at - numbered.size());
  return !digits.empty() && digits.size() <= 3 && digits.front() != '0' &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// `e` names a copy under a kept-edits name in a folder where kept edits are written: the
// preferences folder, or the folder of the package the edits were made on.
bool WhereKeptEditsGo(const KeptEntry& e) {
  if (!KeptEditsName(e.kept)) return false;
  const std::string folder = FolderOf(e.kept);
  if (folder == PrefsFolder()) return true;
  return !e.original.empty() && folder == FolderOf(WithoutTrailingSlashes(e.original));
}

// Removes a kept copy only where the program can show it wrote it: recorded with its identity,
// still as written, under a kept-edits name where kept edits go. Anything else is left where it is
// and standard error says so.
void RemoveKeptCopy(const KeptEntry& e) {
  if (e.identity.empty()) {
    std::fprintf(stderr,
                 "zalMora: \"%s\" is no longer offered; it is left where it is (nothing shows that zalMora wrote it "
                 "as it is now)\n",
                 e.kept.c_str());
    return;
  }
  if (!WhereKeptEditsGo(e) || !RemoveFolderAsWritten(e.kept, e.identity))
    std::fprintf(stderr, "zalMora: the kept edits in \"%s\" were changed since they were kept: left where they are\n",
                 e.kept.c_str());
}

// The note in the preferences folder that names the kept copies, for the next start to offer.
std::string KeptEditsNotePath() { return PrefsFolder() + "/" + kKeptEditsNoteName; }

// Nothing is at `path`: no file, folder or link, and its folder could be searched.
bool NothingAt(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// Where the edits may go, in order: beside the package, "<name> (unsaved edits).zxml"; then in the
// preferences folder under the same name ("Untitled" for a configuration without a package); then
// the first free "<name> (unsaved edits N).zxml" there; then the first free one beside the
// package. Only names where nothing is are given, and none of `taken` (kept copies the note still
// offers).
std::vector<std::string> KeptEditsPaths(const std::vector<std::string>& taken) {
  const std::string ext = ExtensionOf();
  std::vector<std::string> paths;
  const auto free = [&](const std::string& p) {
    return std::find(taken.begin(), taken.end(), p) == taken.end() && NothingAt(p);
  };
  const auto firstFreeNumbered = [&](const std::string& stem) {
    for (int n = 2; n < 100; ++n) {
      const std::string candidate = stem + " (unsaved edits " + std::to_string(n) + ")" + ext;
      if (free(candidate)) {
        paths.push_back(candidate);
        return;
      }
    }
  };
  std::string name = "Untitled";
  std::string beside;  // the package's path without its extension ("" without a package)
  if (gCurrXMLConfigPath && !gCurrXMLConfigPath->empty()) {
    std::string p = WithoutTrailingSlashes(*gCurrXMLConfigPath);
    if (p.size() > ext.size() && p.compare(p.size() - ext.size(), ext.size(), ext) == 0)
      p.resize(p.size() - ext.size());
    beside = p;
    if (free(p + " (unsaved edits)" + ext)) paths.push_back(p + " (unsaved edits)" + ext);
    const std::string base = NameOf(p);
    if (!base.empty() && base != "/") name = base;
  }
  const std::string folder = PrefsFolder() + "/";
  if (free(folder + name + " (unsaved edits)" + ext)) paths.push_back(folder + name + " (unsaved edits)" + ext);
  firstFreeNumbered(folder + name);
  if (!beside.empty()) firstFreeNumbered(beside);
  return paths;
}

// The note: the kept copies still to offer, newest first.
//
// Its first line says that its entries are three lines each: the kept copy, its package and its
// identity. A note without it has two lines an entry and no identities (what earlier versions of
// the program wrote); no kept copy is ever named like this line. The first entry of a note stands
// for the edits of the last end, which earlier versions noted before writing them; this version
// writes an empty one there (its copies are complete before they are noted), so that an entry
// carried over from an earlier note never takes that place.
constexpr const char* kNoteWithIdentities = "zalMora kept edits, with identities";

std::optional<std::vector<KeptEntry>> ReadKeptEditsNote(const std::string& notePath) {
  const std::optional<std::vector<std::string>> lines = ReadNote(notePath);
  if (!lines) return std::nullopt;
  const bool identities = !lines->empty() && lines->front() == kNoteWithIdentities;
  const size_t first = identities ? 1 : 0;
  const size_t step = identities ? 3 : 2;
  const auto at = [&](size_t i) { return i < lines->size() ? (*lines)[i] : std::string(); };
  std::vector<KeptEntry> entries;
  for (size_t i = first; i < lines->size(); i += step) {
    KeptEntry e{at(i), at(i + 1), identities ? at(i + 2) : std::string()};
    if (e.kept.empty()) continue;
    e.beforeItsCopy = i == first && e.identity.empty();
    entries.push_back(std::move(e));
  }
  return entries;
}

// The note is replaced whole (a fresh file renamed over it), so it is never read half written, and
// one that cannot be written leaves nothing. A note with no entry is removed. Something other than
// a regular file at its name is left alone: the note is then not written.
bool WriteKeptEditsNote(const std::vector<KeptEntry>& entries) {
  const std::string notePath = KeptEditsNotePath();
  if (entries.empty()) return RemoveSmallFile(notePath);
  std::vector<std::string> lines{kNoteWithIdentities, "", "", ""};
  for (const KeptEntry& e : entries) {
    lines.push_back(e.kept);
    lines.push_back(e.original);
    lines.push_back(e.identity);
  }
  return ReplaceSmallFile(notePath, NoteText(lines)) == 0;
}

// The note's entries without the one of the copy at `kept`.
void DropFromNote(const std::string& kept) {
  const std::optional<std::vector<KeptEntry>> note = ReadKeptEditsNote(KeptEditsNotePath());
  if (!note) return;
  std::vector<KeptEntry> left;
  for (const KeptEntry& e : *note)
    if (e.kept != kept) left.push_back(e);
  if (left.size() != note->size()) WriteKeptEditsNote(left);
}

// Makes the plug-in's alerts quiet for the lifetime of the object.
class QuietPluginAlerts {
 public:
  QuietPluginAlerts() { Set(true); }
  ~QuietPluginAlerts() { Set(false); }

 private:
  static void Set(bool quiet) { SetPluginAlertsQuiet(quiet); }
};

bool Older(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The program ended after it noted a copy and before the copy took its name: the complete copy
// waits beside, under the hidden name of a complete copy (".NAME.saved-XXXXXX"). The one whose
// identity the note recorded takes the name now, only while nothing is there.
bool PlaceWaitingCopy(const KeptEntry& e) {
  if (e.identity.empty() || !NothingAt(e.kept)) return false;
  const std::string prefix = "." + NameOf(e.kept) + ".saved-";
  DIR* dir = ::opendir(FolderOf(e.kept).c_str());
  if (dir == nullptr) return false;
  std::optional<std::string> waiting;
  // A folder of a great many entries is not searched to its end.
  int looked = 0;
  while (dirent* ent = ::readdir(dir)) {
    if (++looked > 100000) break;
    const std::string name = ent->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = FolderOf(e.kept) + "/" + name;
    if (CopyIdentity(path) == e.identity) {
      waiting = path;
      break;
    }
  }
  ::closedir(dir);
  if (!waiting) return false;
  {
    // Asked on the way at a start: a plug-in that cannot be bound is reported by the open that
    // needs it, not here.
    ScopedAlertPresenter quiet(nullptr);
    if (!InitXMLCocoaFunctProc()) return false;
  }
  return PlacePackageCopy(*waiting, e.kept) == 0 && StillAsWritten(e);
}

// An entry still to offer. With an identity: its copy is there and still as written (or waits
// complete beside its name, and takes it now). Without one: a folder is there (never a link), and
// for an entry noted before its copy one not older than the note; it is offered, but nothing
// shows that the program wrote it, so it is never removed.
bool StillToOffer(const KeptEntry& e, const timespec& noteTime) {
  if (!UsablePath(e.kept)) return false;
  if (!e.identity.empty()) return StillAsWritten(e) || PlaceWaitingCopy(e);
  struct stat st {};
  if (::lstat(e.kept.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return !e.beforeItsCopy || !Older(st.st_mtim, noteTime);
}

// The entries of the note that are still to offer; nullopt when there is no note that can be read.
std::optional<std::vector<KeptEntry>> EntriesStillToOffer() {
  const std::string notePath = KeptEditsNotePath();
  struct stat noteStat {};
  if (::lstat(notePath.c_str(), &noteStat) != 0) return std::nullopt;
  const std::optional<std::vector<KeptEntry>> note = ReadKeptEditsNote(notePath);
  if (!note) return std::nullopt;
  std::vector<KeptEntry> entries;
  for (const KeptEntry& e : *note)
    if (StillToOffer(e, noteStat.st_mtim)) entries.push_back(e);
  return entries;
}

}  // namespace

namespace lifecycle_detail {

void ForgetOpenedKeptEdits() { gOpenedKeptEdits.reset(); }

void RemoveSavedKeptEdits(const std::string& savedTo) {
  if (!gOpenedKeptEdits) return;
  const KeptEntry opened = *gOpenedKeptEdits;
  gOpenedKeptEdits.reset();
  // Saved into the copy itself: it is the user's package now. Saved elsewhere: the copy has served.
  if (opened.kept != WithoutTrailingSlashes(savedTo)) RemoveKeptCopy(opened);
  DropFromNote(opened.kept);
}

}  // namespace lifecycle_detail

bool KeepUnsavedEdits() {
  GetLifecycleHooks().CommitPendingEdits();
  if (!gConfigChanged) return true;
  // Nobody may be there to answer: whatever goes wrong is logged, no alert waits.
  ScopedAlertPresenter quiet(nullptr);
  if (!InitXMLCocoaFunctProc()) {
    std::fprintf(stderr, "zalMora: the unsaved edits could not be kept: the package plug-in is missing\n");
    return false;
  }
  QuietPluginAlerts quietPlugin;
  std::error_code ec;
  std::filesystem::create_directories(PrefsFolder(), ec);
  // Earlier kept edits that the note still offers stay offered; a copy that became the user's
  // package leaves the note.
  const std::vector<KeptEntry> earlier = EntriesStillToOffer().value_or(std::vector<KeptEntry>{});
  std::vector<std::string> taken;
  for (const KeptEntry& e : earlier) taken.push_back(e.kept);
  const std::string original = gCurrXMLConfigPath ? *gCurrXMLConfigPath : std::string();

  // The copy is written complete under a hidden name beside the name it is for, noted with its
  // identity, and then moved to that name only while nothing is there: a name taken meanwhile
  // (a folder made there during the write) is left as it is, and the copy goes to the next name.
  std::optional<std::string> copy;
  std::string identity;
  std::vector<std::string> tried;
  std::vector<std::string> takenMeanwhile;
  const auto dropCopy = [&] {
    if (copy && !RemoveFolderAsWritten(*copy, identity))
      std::fprintf(stderr, "zalMora: a copy of the unsaved edits is left in \"%s\"\n", copy->c_str());
    copy.reset();
  };
  for (const std::string& kept : KeptEditsPaths(taken)) {
    if (copy && FolderOf(*copy) != FolderOf(kept)) dropCopy();
    if (!copy) {
      copy = WritePackageCopyBeside(kept);
      if (!copy) {
        tried.push_back(kept);
        continue;
      }
      identity = CopyIdentity(*copy);
    }
    KeptEntry fresh{kept, original, identity};
    std::vector<KeptEntry> entries{fresh};
    entries.insert(entries.end(), earlier.begin(), earlier.end());
    bool noted = WriteKeptEditsNote(entries);
    const int e = PlacePackageCopy(*copy, kept);
    if (e == EEXIST) {
      takenMeanwhile.push_back(kept);
      continue;
    }
    if (e != 0) {
      tried.push_back(kept);
      continue;
    }
    copy.reset();
    // Moved within its folder, the copy is as it was; should a file system say otherwise, the note
    // takes what is there now, which is what the program wrote a moment ago.
    if (const std::string now = CopyIdentity(kept); now != identity && noted) {
      entries.front().identity = now;
      noted = WriteKeptEditsNote(entries);
    }
    for (const std::string& t : takenMeanwhile)
      std::fprintf(stderr, "zalMora: \"%s\" was taken while the unsaved edits were written: it is left as it is\n",
                   t.c_str());
    if (noted) {
      std::fprintf(stderr, "zalMora: the unsaved edits were kept in \"%s\"; the next start offers them\n",
                   kept.c_str());
    } else {
      std::fprintf(stderr,
                   "zalMora: the unsaved edits were kept in \"%s\"; the note for the next start could "
                   "not be written in \"%s\": open it with File > Open\n",
                   kept.c_str(), PrefsFolder().c_str());
    }
    // The copy the configuration was opened from holds nothing the fresh one does not: its edits
    // are kept there now.
    if (gOpenedKeptEdits && gOpenedKeptEdits->kept != kept) {
      const KeptEntry opened = *gOpenedKeptEdits;
      gOpenedKeptEdits.reset();
      RemoveKeptCopy(opened);
      DropFromNote(opened.kept);
    }
    return true;
  }
  dropCopy();
  WriteKeptEditsNote(earlier);
  for (const std::string& t : takenMeanwhile)
    std::fprintf(stderr, "zalMora: \"%s\" was taken while the unsaved edits were written: it is left as it is\n",
                 t.c_str());
  if (tried.empty() && takenMeanwhile.empty()) {
    std::fprintf(stderr,
                 "zalMora: the unsaved edits could not be kept: no name for them is free beside the package "
                 "or in \"%s\"\n",
                 PrefsFolder().c_str());
    return false;
  }
  std::string places;
  for (const std::string& t : tried) places += (places.empty() ? "\"" : ", \"") + t + "\"";
  std::fprintf(stderr, "zalMora: the unsaved edits could not be kept%s%s\n",
               places.empty() ? "" : ": none of ", places.c_str());
  return false;
}

std::string OfferKeptEdits() {
  // A copy that is no longer as written became the user's package: it is no longer offered.
  const std::optional<std::vector<KeptEntry>> stillToOffer = EntriesStillToOffer();
  if (!stillToOffer) return {};
  const std::vector<KeptEntry>& offered = *stillToOffer;
  // Each is offered at every start until its edits are saved somewhere or it is discarded: Not
  // Now keeps it in the note, and so do an offer nobody answered and Open (until the edits are
  // saved, or kept afresh at a signal).
  std::vector<KeptEntry> left;
  std::optional<KeptEntry> opened;
  bool unanswered = false;
  for (const KeptEntry& e : offered) {
    if (opened || unanswered) {
      left.push_back(e);
      continue;
    }
    AlertSpec offer;
    offer.kind = AlertKind::Caution;
    offer.title = "Unsaved Edits";
    offer.text = "zalMora was ended with unsaved edits. They were kept in \"" + e.kept + "\". Open them?\n\n" +
                 (e.identity.empty()
                      ? "Not Now offers them again at the next start; Discard forgets them and leaves the folder "
                        "where it is."
                      : "Not Now offers them again at the next start; Discard removes them.");
    offer.button1 = "Open";
    offer.button2 = "Not Now";
    offer.button3 = "Discard";
    const int answer = PresentAlert(offer);
    if (answer == kAlertNotAnswered) {
      unanswered = true;
      left.push_back(e);
      continue;
    }
    if (answer == 3) {
      RemoveKeptCopy(e);
      continue;
    }
    left.push_back(e);
    if (answer == 1 && SaveOrDropChanges("Open Configuration...") && ReadXMLConfiguration(e.kept)) opened = e;
  }
  WriteKeptEditsNote(left);
  if (!opened) return {};
  gOpenedKeptEdits = opened;
  // The edits belong to the package they were made on: Save writes there.
  const std::string original = opened->original;
  if (!original.empty()) {
    gCurrXMLConfigPath = original;
    configFSSpec = original;
    gConfigSaved = 1;
  } else {
    gCurrXMLConfigPath.reset();
    configFSSpec = kUntitledDocument;
    gConfigSaved = 0;
  }
  gConfigChanged = 1;
  SetTitles();
  return original;
}

}  // namespace zm
