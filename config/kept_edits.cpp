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
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/lifecycle.h"
#include "config/lifecycle_internal.h"
#include "config/prefs.h"
#include "engine/model.h"
#include "platform/alerts.h"

namespace zm {

using namespace lifecycle_detail;

namespace {

// One kept copy of edits the note names.
struct KeptEntry {
  std::string kept;      // the package of kept edits
  std::string original;  // the package they were made on ("" for none)
  std::string identity;  // the copy as the program wrote it (CopyIdentity; "" while not known)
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

// What identifies the folder at `path` as it is now: its time of change, and each entry's name,
// kind, size and time of change, as a fingerprint. A save into the folder swaps in a fresh one
// whose files were all written then; a file written, added or removed changes a time or a size.
// Device and inode numbers are left out: a stick formatted FAT numbers its files afresh at every
// mount. "" when `path` is not a folder that can be read (a link is never followed).
std::string CopyIdentity(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return {};
  }
  std::string text;
  AddTime(&text, st.st_mtim);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return {};
  }
  std::vector<std::pair<std::string, std::string>> entries;
  bool tooMany = false;
  while (dirent* ent = ::readdir(dir)) {
    if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
    if (entries.size() >= kMostEntriesOfACopy) {
      tooMany = true;
      break;
    }
    std::string about;
    if (::fstatat(::dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      AddNumber(&about, static_cast<long long>(st.st_mode & S_IFMT));
      AddNumber(&about, static_cast<long long>(st.st_size));
      AddTime(&about, st.st_mtim);
    }
    entries.emplace_back(ent->d_name, std::move(about));
  }
  ::closedir(dir);
  if (tooMany) return {};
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

// The copy is still as the program wrote it: nobody saved into it or changed it since.
bool StillAsWritten(const KeptEntry& e) {
  return !e.identity.empty() && UsablePath(e.kept) && CopyIdentity(e.kept) == e.identity;
}

// Removes a copy the program wrote, only while it is still as written; says so when it cannot.
void RemoveKeptCopy(const KeptEntry& e) {
  if (!StillAsWritten(e)) {
    std::fprintf(stderr, "zalMora: the kept edits in \"%s\" were changed since they were kept: left where they are\n",
                 e.kept.c_str());
    return;
  }
  std::error_code ec;
  std::filesystem::remove_all(e.kept, ec);
  if (ec)
    std::fprintf(stderr, "zalMora: the kept edits %s could not be removed: %s\n", e.kept.c_str(),
                 ec.message().c_str());
}

}  // namespace

namespace lifecycle_detail {

void ForgetOpenedKeptEdits() { gOpenedKeptEdits.reset(); }

void RemoveSavedKeptEdits(const std::string& savedTo) {
  if (!gOpenedKeptEdits) return;
  const KeptEntry opened = *gOpenedKeptEdits;
  gOpenedKeptEdits.reset();
  // Saved into the copy itself: it is the user's package now.
  if (opened.kept.empty() || opened.kept == savedTo) return;
  RemoveKeptCopy(opened);
}

}  // namespace lifecycle_detail

namespace {

// The note in the preferences folder that names the kept copies, for the next start to offer.
std::string KeptEditsNotePath() { return PrefsDirectory() + "/" + kKeptEditsNoteName; }

std::string ExtensionOf() { return std::string(".") + kConfigPackageExtension; }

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
    std::string p = *gCurrXMLConfigPath;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.size() > ext.size() && p.compare(p.size() - ext.size(), ext.size(), ext) == 0)
      p.resize(p.size() - ext.size());
    beside = p;
    if (free(p + " (unsaved edits)" + ext)) paths.push_back(p + " (unsaved edits)" + ext);
    const size_t slash = p.rfind('/');
    const std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    if (!base.empty() && base != "/") name = base;
  }
  const std::string folder = PrefsDirectory() + "/";
  if (free(folder + name + " (unsaved edits)" + ext)) paths.push_back(folder + name + " (unsaved edits)" + ext);
  firstFreeNumbered(folder + name);
  if (!beside.empty()) firstFreeNumbered(beside);
  return paths;
}

// Writes the configuration to `path` without making it the configuration's package.
bool WriteKeptEdits(const std::string& path) { return WritePackageTo(path); }

// The first entry names the edits of the last end of the program: the note is written before
// them, and a copy there older than the note is not these edits. The entries after it name
// earlier kept edits, found complete at a start that offered them and not yet opened or
// discarded. A first entry of empty paths stands for "none of the last end".
struct KeptEditsNote {
  std::optional<KeptEntry> last;
  std::vector<KeptEntry> earlier;
};

// The first line of a note whose entries are three lines each: the kept copy, its package and
// its identity. A note without it has two lines an entry and no identities (what earlier versions
// of the program wrote); no kept copy is ever named like this line.
constexpr const char* kNoteWithIdentities = "zalMora kept edits, with identities";

std::optional<KeptEditsNote> ReadKeptEditsNote(const std::string& notePath) {
  const std::optional<std::vector<std::string>> lines = ReadNote(notePath);
  if (!lines) return std::nullopt;
  const bool identities = !lines->empty() && lines->front() == kNoteWithIdentities;
  const size_t first = identities ? 1 : 0;
  const size_t step = identities ? 3 : 2;
  const auto at = [&](size_t i) { return i < lines->size() ? (*lines)[i] : std::string(); };
  KeptEditsNote note;
  for (size_t i = first; i < lines->size(); i += step) {
    KeptEntry e{at(i), at(i + 1), identities ? at(i + 2) : std::string()};
    if (e.kept.empty()) continue;
    if (i == first) note.last = e;
    else note.earlier.push_back(e);
  }
  return note;
}

// The note is replaced whole (a fresh file renamed over it), so it is never read half written. A
// note with no entry is removed.
bool WriteKeptEditsNote(const KeptEditsNote& entries) {
  const std::string notePath = KeptEditsNotePath();
  std::error_code ec;
  if (!entries.last && entries.earlier.empty()) {
    std::filesystem::remove(notePath, ec);
    return !ec;
  }
  std::vector<std::string> lines{kNoteWithIdentities};
  const auto add = [&](const KeptEntry& e) {
    lines.push_back(e.kept);
    lines.push_back(e.original);
    lines.push_back(e.identity);
  };
  add(entries.last ? *entries.last : KeptEntry{});
  for (const KeptEntry& e : entries.earlier) add(e);
  const std::string fresh = notePath + ".new";
  {
    std::ofstream note(fresh, std::ios::trunc);
    note << NoteText(lines);
    note.close();
    if (!note) {
      std::error_code ec;
      std::filesystem::remove(fresh, ec);
      return false;
    }
  }
  if (const int fd = ::open(fresh.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return ::rename(fresh.c_str(), notePath.c_str()) == 0;
}

// Makes the plug-in's alerts quiet for the lifetime of the object.
class QuietPluginAlerts {
 public:
  QuietPluginAlerts() { Set(true); }
  ~QuietPluginAlerts() { Set(false); }

 private:
  static void Set(bool quiet) {
    SetPluginAlertsQuiet(quiet);
  }
};

bool Older(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// A copy of the edits complete at `kept` and written after `since` (the note). A write of a package
// makes the complete copy beside it as ".NAME.saved-XXXXXX" first and then moves it into place:
// killed before that move, the copy still waits there, in front of nothing. The newest complete
// copy written after the note is put in place, as the write would have done. Whatever else is at
// `kept` is not these edits (the name was free when the note was written): it is left alone.
bool CompleteKeptCopy(const std::string& kept, const timespec& since) {
  struct stat st {};
  if (::lstat(kept.c_str(), &st) == 0) return S_ISDIR(st.st_mode) && !Older(st.st_mtim, since);
  if (errno != ENOENT) return false;
  const std::filesystem::path keptPath(kept);
  const std::string prefix = "." + keptPath.filename().string() + ".saved-";
  std::optional<std::filesystem::path> newest;
  timespec newestTime = since;
  std::error_code ec;
  std::filesystem::directory_iterator entries(keptPath.parent_path(), ec);
  // A folder of a great many entries is not searched to its end.
  int looked = 0;
  for (auto it = ec ? std::filesystem::directory_iterator() : entries;
       it != std::filesystem::directory_iterator() && looked < 100000; it.increment(ec), ++looked) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || Older(st.st_mtim, since))
      continue;
    if (!newest || Older(newestTime, st.st_mtim)) {
      newest = it->path();
      newestTime = st.st_mtim;
    }
  }
  if (!newest) return false;
  // Never over something that came to the name meanwhile.
  if (::renameat2(AT_FDCWD, newest->c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  return NothingAt(kept) && ::rename(newest->c_str(), kept.c_str()) == 0;
}

// The entry of the last end, when its copy is complete and still as it was written. The note is
// written again with the copy's identity once the copy is complete; a note that does not hold it
// yet (the program ended between the copy and that second write) was written just before the
// copy, and a copy completed after it is taken as it is now.
std::optional<KeptEntry> CompleteLast(const KeptEditsNote& note, const timespec& noteTime) {
  if (!note.last || !UsablePath(note.last->kept)) return std::nullopt;
  KeptEntry e = *note.last;
  if (!e.identity.empty()) return StillAsWritten(e) ? std::optional<KeptEntry>(e) : std::nullopt;
  if (!CompleteKeptCopy(e.kept, noteTime)) return std::nullopt;
  e.identity = CopyIdentity(e.kept);
  if (e.identity.empty()) return std::nullopt;
  return e;
}

// An earlier entry still to offer: its copy is there, and still as written. (A note of an earlier
// version holds no identity: such a copy is offered, and only forgotten when discarded.)
bool StillToOffer(const KeptEntry& e) {
  std::error_code ec;
  if (!UsablePath(e.kept) || !std::filesystem::is_directory(e.kept, ec)) return false;
  return e.identity.empty() || StillAsWritten(e);
}

}  // namespace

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
  std::filesystem::create_directories(PrefsDirectory(), ec);
  // The note names the copy before the copy is written: a copy completed just before the program
  // is killed is offered all the same. The offer tells a complete copy from an older one there.
  // A note that cannot be written (a preferences folder that refuses it) does not stop the copy.
  // Earlier kept edits that the note still offers stay offered; a copy that became the user's
  // package leaves the note.
  KeptEditsNote note;
  std::vector<std::string> taken;
  {
    const std::string notePath = KeptEditsNotePath();
    struct stat noteStat {};
    std::optional<KeptEditsNote> before;
    if (::stat(notePath.c_str(), &noteStat) == 0) before = ReadKeptEditsNote(notePath);
    if (before) {
      if (std::optional<KeptEntry> last = CompleteLast(*before, noteStat.st_mtim)) note.earlier.push_back(*last);
      for (const KeptEntry& e : before->earlier)
        if (StillToOffer(e)) note.earlier.push_back(e);
    }
    for (const KeptEntry& e : note.earlier) taken.push_back(e.kept);
  }
  std::vector<std::string> tried;
  for (const std::string& kept : KeptEditsPaths(taken)) {
    note.last = KeptEntry{kept, gCurrXMLConfigPath ? *gCurrXMLConfigPath : std::string(), {}};
    const bool noted = WriteKeptEditsNote(note);
    if (!WriteKeptEdits(kept)) {
      tried.push_back(kept);
      continue;
    }
    if (noted) {
      note.last->identity = CopyIdentity(kept);
      WriteKeptEditsNote(note);
      std::fprintf(stderr, "zalMora: the unsaved edits were kept in \"%s\"; the next start offers them\n",
                   kept.c_str());
    } else {
      std::fprintf(stderr,
                   "zalMora: the unsaved edits were kept in \"%s\"; the note for the next start could "
                   "not be written in \"%s\": open it with File > Open\n",
                   kept.c_str(), PrefsDirectory().c_str());
    }
    // The copy the configuration was opened from holds nothing the fresh one does not.
    if (gOpenedKeptEdits && gOpenedKeptEdits->kept != kept) {
      const KeptEntry opened = *gOpenedKeptEdits;
      gOpenedKeptEdits.reset();
      RemoveKeptCopy(opened);
    }
    return true;
  }
  note.last.reset();
  WriteKeptEditsNote(note);
  if (tried.empty()) {
    std::fprintf(stderr,
                 "zalMora: the unsaved edits could not be kept: no name for them is free beside the package "
                 "or in \"%s\"\n",
                 PrefsDirectory().c_str());
    return false;
  }
  std::string places;
  for (const std::string& t : tried) places += (places.empty() ? "\"" : ", \"") + t + "\"";
  std::fprintf(stderr, "zalMora: the unsaved edits could not be kept: none of %s could be written\n",
               places.c_str());
  return false;
}

std::string OfferKeptEdits() {
  const std::string notePath = KeptEditsNotePath();
  struct stat noteStat {};
  if (::stat(notePath.c_str(), &noteStat) != 0) return {};
  const std::optional<KeptEditsNote> note = ReadKeptEditsNote(notePath);
  if (!note) return {};
  // The note is written before the copy: a copy completed after it is offered, whether or not
  // the end of the write was reached. One older than the note is what an earlier end left there,
  // not these edits: there is nothing to offer. Earlier kept edits were found complete before.
  // A copy that is no longer as written became the user's package: it is no longer offered.
  std::vector<KeptEntry> offered;
  if (std::optional<KeptEntry> last = CompleteLast(*note, noteStat.st_mtim)) offered.push_back(*last);
  for (const KeptEntry& e : note->earlier)
    if (StillToOffer(e)) offered.push_back(e);
  // Each is offered at every start until it is opened or discarded: Not Now keeps it in the note,
  // and so does an offer nobody answered.
  KeptEditsNote left;
  std::optional<KeptEntry> opened;
  bool unanswered = false;
  for (const KeptEntry& e : offered) {
    if (opened || unanswered) {
      left.earlier.push_back(e);
      continue;
    }
    AlertSpec offer;
    offer.kind = AlertKind::Caution;
    offer.title = "Unsaved Edits";
    offer.text = "zalMora was ended with unsaved edits. They were kept in \"" + e.kept +
                 "\". Open them?\n\nNot Now offers them again at the next start; Discard removes them.";
    offer.button1 = "Open";
    offer.button2 = "Not Now";
    offer.button3 = "Discard";
    const int answer = PresentAlert(offer);
    if (answer == kAlertNotAnswered) {
      unanswered = true;
      left.earlier.push_back(e);
      continue;
    }
    if (answer == 3) {
      // A copy of an earlier version's note, whose identity is not known, is only forgotten.
      if (!e.identity.empty()) RemoveKeptCopy(e);
      continue;
    }
    if (answer == 1 && SaveOrDropChanges("Open Configuration...") && ReadXMLConfiguration(e.kept)) {
      opened = e;
      continue;
    }
    left.earlier.push_back(e);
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
