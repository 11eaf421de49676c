#include "config/kept_edits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "config/lifecycle.h"
#include "config/lifecycle_internal.h"
#include "config/prefs.h"
#include "engine/model.h"
#include "platform/alerts.h"

namespace zm {

using namespace lifecycle_detail;

namespace {
// The package of kept edits that the configuration was opened from: once the edits are saved, it
// has served and is removed (with the backup a save beside it left).
std::optional<std::string> gOpenedKeptEdits;
}  // namespace

namespace lifecycle_detail {

void ForgetOpenedKeptEdits() { gOpenedKeptEdits.reset(); }

void RemoveSavedKeptEdits(const std::string& savedTo) {
  if (!gOpenedKeptEdits) return;
  const std::string kept = *gOpenedKeptEdits;
  gOpenedKeptEdits.reset();
  if (kept.empty() || kept == savedTo) return;
  std::error_code ec;
  for (const std::string& p : {kept, kept + "~"}) {
    std::filesystem::remove_all(p, ec);
    if (ec) std::fprintf(stderr, "zalMora: the kept edits %s could not be removed: %s\n", p.c_str(),
                         ec.message().c_str());
  }
}

}  // namespace lifecycle_detail

namespace {

// The note in the preferences folder that names the package of kept edits and the package they
// belong to, for the next start to offer.
std::string KeptEditsNotePath() { return PrefsDirectory() + "/" + kKeptEditsNoteName; }

std::string ExtensionOf() { return std::string(".") + kConfigPackageExtension; }

// Where the edits may go, in order: beside the package, "<name> (unsaved edits).zxml"; then in the
// preferences folder under the same name ("Untitled" for a configuration without a package); then,
// when that path is taken too, the first free "<name> (unsaved edits N).zxml" there. Paths in
// `taken` (earlier kept edits still to be offered) are left alone.
std::vector<std::string> KeptEditsPaths(const std::vector<std::string>& taken) {
  const std::string ext = ExtensionOf();
  std::vector<std::string> paths;
  const auto free = [&](const std::string& p) {
    return std::find(taken.begin(), taken.end(), p) == taken.end();
  };
  std::string name = "Untitled";
  if (gCurrXMLConfigPath && !gCurrXMLConfigPath->empty()) {
    std::string p = *gCurrXMLConfigPath;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.size() > ext.size() && p.compare(p.size() - ext.size(), ext.size(), ext) == 0)
      p.resize(p.size() - ext.size());
    if (free(p + " (unsaved edits)" + ext)) paths.push_back(p + " (unsaved edits)" + ext);
    const size_t slash = p.rfind('/');
    const std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    if (!base.empty() && base != "/") name = base;
  }
  const std::string folder = PrefsDirectory() + "/";
  if (free(folder + name + " (unsaved edits)" + ext)) paths.push_back(folder + name + " (unsaved edits)" + ext);
  for (int n = 2; n < 100; ++n) {
    const std::string candidate = folder + name + " (unsaved edits " + std::to_string(n) + ")" + ext;
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) {
      paths.push_back(candidate);
      break;
    }
  }
  return paths;
}

// Writes the configuration to `path` without making it the configuration's package.
bool WriteKeptEdits(const std::string& path) { return WritePackageTo(path); }

// One kept copy of edits the note names, and the package they were made on ("" for none).
struct KeptEntry {
  std::string kept;
  std::string original;
};

// The note holds pairs of paths, one pair an entry. The first pair names the edits of the last end
// of the program: the note is written before them, and a copy there older than the note is not
// these edits. The pairs after it name earlier kept edits, found complete at a start that offered
// them and not yet opened or discarded. A first pair of empty paths stands for "none of the last
// end". (A note of a single pair is what every earlier version of the program wrote.)
struct KeptEditsNote {
  std::optional<KeptEntry> last;
  std::vector<KeptEntry> earlier;
};

std::optional<KeptEditsNote> ReadKeptEditsNote(const std::string& notePath) {
  const std::optional<std::vector<std::string>> paths = ReadNote(notePath);
  if (!paths) return std::nullopt;
  KeptEditsNote note;
  for (size_t i = 0; i < paths->size(); i += 2) {
    KeptEntry e{(*paths)[i], i + 1 < paths->size() ? (*paths)[i + 1] : std::string()};
    if (i == 0) {
      if (!e.kept.empty()) note.last = e;
    } else if (!e.kept.empty()) {
      note.earlier.push_back(e);
    }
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
  std::vector<std::string> paths;
  paths.push_back(entries.last ? entries.last->kept : std::string());
  paths.push_back(entries.last ? entries.last->original : std::string());
  for (const KeptEntry& e : entries.earlier) {
    paths.push_back(e.kept);
    paths.push_back(e.original);
  }
  const std::string fresh = notePath + ".new";
  {
    std::ofstream note(fresh, std::ios::trunc);
    note << NoteText(paths);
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
// killed before that move, the copy still waits there, in front of nothing or of an older copy of
// earlier edits. The newest complete copy written after the note is put in place (an older one
// there is kept as "<kept>~"), as the write would have done.
bool CompleteKeptCopy(const std::string& kept, const timespec& since) {
  struct stat st {};
  const bool present = ::lstat(kept.c_str(), &st) == 0;
  if (!present && errno != ENOENT) return false;
  // Only a package is ever replaced, never a file or a link the user put there.
  if (present && !S_ISDIR(st.st_mode)) return false;
  const bool inPlace = present && !Older(st.st_mtim, since);
  timespec newestTime = inPlace ? st.st_mtim : since;
  const std::filesystem::path keptPath(kept);
  const std::string prefix = "." + keptPath.filename().string() + ".saved-";
  std::optional<std::filesystem::path> newest;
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
    if (!newest ? (!inPlace || Older(newestTime, st.st_mtim)) : Older(newestTime, st.st_mtim)) {
      newest = it->path();
      newestTime = st.st_mtim;
    }
  }
  if (!newest) return inPlace;
  if (present) {
    const std::string backup = kept + "~";
    std::filesystem::remove_all(backup, ec);
    if (::rename(kept.c_str(), backup.c_str()) != 0) return inPlace;
  }
  return ::rename(newest->c_str(), kept.c_str()) == 0;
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
  // Earlier kept edits that the note still offers stay offered, and their copies are not
  // written over.
  KeptEditsNote note;
  std::vector<std::string> taken;
  {
    const std::string notePath = KeptEditsNotePath();
    struct stat noteStat {};
    std::optional<KeptEditsNote> before;
    if (::stat(notePath.c_str(), &noteStat) == 0) before = ReadKeptEditsNote(notePath);
    if (before) {
      if (before->last && UsablePath(before->last->kept) && CompleteKeptCopy(before->last->kept, noteStat.st_mtim))
        note.earlier.push_back(*before->last);
      for (const KeptEntry& e : before->earlier)
        if (UsablePath(e.kept) && std::filesystem::is_directory(e.kept, ec)) note.earlier.push_back(e);
    }
    for (const KeptEntry& e : note.earlier) taken.push_back(e.kept);
  }
  std::vector<std::string> tried;
  for (const std::string& kept : KeptEditsPaths(taken)) {
    note.last = KeptEntry{kept, gCurrXMLConfigPath ? *gCurrXMLConfigPath : std::string()};
    const bool noted = WriteKeptEditsNote(note);
    if (WriteKeptEdits(kept)) {
      if (noted)
        std::fprintf(stderr, "zalMora: the unsaved edits were kept in \"%s\"; the next start offers them\n",
                     kept.c_str());
      else
        std::fprintf(stderr,
                     "zalMora: the unsaved edits were kept in \"%s\"; the note for the next start could "
                     "not be written in \"%s\": open it with File > Open\n",
                     kept.c_str(), PrefsDirectory().c_str());
      return true;
    }
    tried.push_back(kept);
  }
  note.last.reset();
  WriteKeptEditsNote(note);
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
  std::vector<KeptEntry> offered;
  std::error_code ec;
  if (note->last && UsablePath(note->last->kept) && CompleteKeptCopy(note->last->kept, noteStat.st_mtim))
    offered.push_back(*note->last);
  for (const KeptEntry& e : note->earlier)
    if (UsablePath(e.kept) && std::filesystem::is_directory(e.kept, ec)) offered.push_back(e);
  // Each is offered at every start until it is opened or discarded: Not Now keeps it in the note.
  KeptEditsNote left;
  std::optional<KeptEntry> opened;
  for (size_t i = 0; i < offered.size(); ++i) {
    const KeptEntry& e = offered[i];
    if (opened) {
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
    if (answer == 3) {
      // Only a copy under a name the program gives kept edits is removed; any other path a note
      // may name is only forgotten.
      if (DocumentName(e.kept).find(" (unsaved edits") != std::string::npos)
        for (const std::string& p : {e.kept, e.kept + "~"}) std::filesystem::remove_all(p, ec);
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
  gOpenedKeptEdits = opened->kept;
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
