// Edits kept at a signal, against everything a note entry and a kept name can hold: whatever the
// answer to the offer (Discard, Open, Not Now, none) and whatever comes after it (a save, another
// signal), the program removes only a copy it can show it wrote and that is unchanged since, and
// its writing never replaces, moves or backs up anything.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "config/lifecycle.h"
#include "config/nodesmith_static.h"
#include "config/prefs.h"
#include "config/prefs_vars_files.h"
#include "files_fixture.h"
#include "nodesmith/nodesmith.h"
#include "nodesmith/package_fs.h"
#include "platform/pause.h"
#include "tests/common/child_process.h"
#include "tests/nodesmith/pass_through_file_system.h"

namespace zm::test {
namespace {

std::string TextOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything that tells one thing on disk from another, without following a link: kind, inode,
// size, time of change and contents, of it and of all a folder holds.
std::string Fingerprint(const fs::path& p) {
  std::string out;
  std::function<void(const fs::path&, const std::string&)> walk = [&](const fs::path& at, const std::string& name) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      out += name + " missing\n";
      return;
    }
    out += name + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " +
           std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) out += " " + TextOf(at);
    if (S_ISLNK(st.st_mode)) out += " -> " + fs::read_symlink(at).string();
    out += "\n";
    if (!S_ISDIR(st.st_mode)) return;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(at)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) walk(at / n, name + "/" + n);
  };
  walk(p, ".");
  return out;
}

// Every path under `root` (links not followed) whose name ends with "~", but the backup that a
// save of the package "test.zxml" keeps.
std::vector<std::string> Backups(const fs::path& root) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.back() == '~' && name != "test.zxml~") found.push_back(it->path().string());
  }
  return found;
}

// Passes through to the real file system; the kept name `target` is taken by a folder of the
// user's at the moment the copy is moved there (or, where `noReplace` is false, the file system
// refuses a rename that will not replace; `fillMade` then puts the user's file into the folder
// made to hold the name instead, just after it is made).
class TakesTheName : public PassThroughFileSystem {
 public:
  TakesTheName(std::string target, bool noReplace, bool fillMade)
      : target_(std::move(target)), noReplace_(noReplace), fillMade_(fillMade) {}
  int RenameNoReplace(const std::string& f, const std::string& t) override {
    if (t == target_ && !fillMade_) TakeIt(t);
    return noReplace_ ? real().RenameNoReplace(f, t) : EINVAL;
  }
  int MakeDirectory(const std::string& p, unsigned mode) override {
    const int e = real().MakeDirectory(p, mode);
    if (e == 0 && p == target_ && fillMade_) std::ofstream(p + "/mine.txt") << "the user's";
    return e;
  }

 private:
  static void TakeIt(const std::string& p) {
    fs::create_directory(p);
    std::ofstream(p + "/mine.txt") << "the user's";
  }
  std::string target_;
  bool noReplace_;
  bool fillMade_;
};

class KeptEditsTest : public LifecycleFilesTest {
 protected:
  void SetUp() override {
    LifecycleFilesTest::SetUp();
    SetPrefsDirectory(Prefs());
    Restart();
    elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
  }
  void TearDown() override {
    SetPackageFileSystem(nullptr);
    LifecycleFilesTest::TearDown();
  }

  // A new process: nothing in memory, nothing bound.
  void Restart() {
    ClearOldConfiguration();
    gConfigChanged = 0;
    ResetLifecycleState();
    SetNodesmithBinder(&BindStaticNodesmith);
    SetLifecycleHooks(&noWindows);
  }
  std::string Prefs() const { return (dir / "prefs").string(); }
  std::string Note() const { return Prefs() + "/" + kKeptEditsNoteName; }
  std::string Beside() const { return (dir / "test (unsaved edits).zxml").string(); }
  std::string InPrefs() const { return Prefs() + "/test (unsaved edits).zxml"; }

  // The package on disk with one action "Saved", and in memory that action renamed "Edited".
  void SavedPackageWithEdits() {
    Restart();
    ASSERT_EQ(CreateAction(nullptr, 2), 1);
    CopyToField(ActionList[0]->actName, sizeof ActionList[0]->actName, "Saved");
    gCurrXMLConfigPath = package;
    ASSERT_TRUE(SaveCurrentConfigurationAsXML());
    CopyToField(ActionList[0]->actName, sizeof ActionList[0]->actName, "Edited");
    gConfigChanged = 1;
  }
  // A signal keeps the edits; what standard error said.
  std::string Keep(bool* kept = nullptr) {
    ::testing::internal::CaptureStderr();
    const bool ok = KeepUnsavedEdits();
    if (kept) *kept = ok;
    return ::testing::internal::GetCapturedStderr();
  }
  bool HoldsEdits(const std::string& copy) const {
    return TextOf(fs::path(copy) / "zalMActionsFile1.xml").find("Edited") != std::string::npos;
  }
  bool NoteNames(const std::string& path) const {
    const std::string text = TextOf(Note());
    return text.find(path + "\n") != std::string::npos;
  }
  void WriteNote(const std::string& text) { std::ofstream(Note(), std::ios::binary | std::ios::trunc) << text; }
  // Moves the note's time of change back, so that what is made after it is newer by far.
  void AgeNote() {
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Note().c_str(), times, 0), 0);
  }
  int Offers() const {
    return static_cast<int>(std::count_if(alerts.shown.begin(), alerts.shown.end(),
                                          [](const AlertSpec& a) { return a.title == "Unsaved Edits"; }));
  }

  NoWindows noWindows;
  fs::path elsewhere;
};

// What a note entry names, and what is there.
enum class At {
  kWrittenBeside,        // a copy the program wrote beside the package, unchanged since
  kWrittenInPrefs,       // the same in the preferences folder
  kChanged,              // such a copy, a file added to it since
  kSavedInto,            // such a copy, a save swapped a fresh folder in since
  kNoIdentityPackage,    // a note of the previous version (no identities): a user's package elsewhere, changed since
  kNoIdentityFolder,     // the same: a user's plain folder
  kEmptyIdentity,        // a note with identities, this entry's empty: a user's package elsewhere
  kWrittenMovedOutside,  // a copy the program wrote, as written, named by the note under another name elsewhere
  kLink,                 // a link to a folder of the user's where the copy was
  kFifo,                 // a fifo where the copy was
};
// What happens to the offer, and after it.
enum class Then { kDiscard, kOpen, kOpenThenSave, kOpenThenSignal, kNotNow, kUnanswered };

struct EntryCase {
  const char* what;
  At at;
  bool offered;  // offered at the next start
  bool opens;    // Open makes it the configuration
  bool proven;   // the program can show that it wrote it, unchanged since: the only kind it removes
};

TEST_F(KeptEditsTest, OnlyACopyTheProgramCanShowItWroteIsEverRemoved) {
  const EntryCase entries[] = {
      {"a copy as written beside the package", At::kWrittenBeside, true, true, true},
      {"a copy as written in the preferences folder", At::kWrittenInPrefs, true, true, true},
      {"a copy changed since", At::kChanged, false, false, false},
      {"a copy saved into since", At::kSavedInto, false, false, false},
      {"no identity: a user's package changed since the note", At::kNoIdentityPackage, true, true, false},
      {"no identity: a user's plain folder", At::kNoIdentityFolder, true, false, false},
      {"an empty identity: a user's package", At::kEmptyIdentity, true, true, false},
      {"a copy as written, named elsewhere under another name", At::kWrittenMovedOutside, true, true, false},
      {"a link to a folder of the user's", At::kLink, false, false, false},
      {"a fifo", At::kFifo, false, false, false},
  };
  const struct {
    const char* what;
    Then then;
  } answers[] = {{"Discard", Then::kDiscard},        {"Open", Then::kOpen},
                 {"Open, then Save", Then::kOpenThenSave}, {"Open, then a signal", Then::kOpenThenSignal},
                 {"Not Now", Then::kNotNow},          {"unanswered (a signal)", Then::kUnanswered}};
  for (const EntryCase& c : entries) {
    for (const auto& a : answers) {
      SCOPED_TRACE(std::string(c.what) + " / " + a.what);
      for (const fs::path& p : {fs::path(Prefs()), fs::path(Beside()), elsewhere, fs::path(package),
                                fs::path(package + "~")})
        fs::remove_all(p);
      fs::create_directories(elsewhere);
      fs::create_directories(Prefs());
      SavedPackageWithEdits();
      // `named`: the path the note names; `owned`: what is there, whose fingerprint must stay
      // (the program's own copy where it is proven).
      std::string named;
      std::vector<std::string> owned;
      const auto written = [&](const std::string& where) {
        if (where == InPrefs()) std::ofstream(Beside()) << "a file that is not a package";
        Keep();
        if (where == InPrefs()) fs::remove(Beside());
        ASSERT_TRUE(HoldsEdits(where));
        ASSERT_TRUE(NoteNames(where));
        named = where;
      };
      const std::string work = (elsewhere / "work.zxml").string();
      const std::string documents = (elsewhere / "Documents").string();
      // Edits kept by the previous version, then opened and saved into by the user.
      const auto usersPackage = [&] {
        Keep();
        fs::copy(Beside(), work);
        fs::remove_all(Beside());
        fs::remove(Note());
        std::ofstream(work + "/mine.txt") << "the user's";
      };
      switch (c.at) {
        case At::kWrittenBeside:
          written(Beside());
          break;
        case At::kWrittenInPrefs:
          written(InPrefs());
          break;
        case At::kChanged:
          written(Beside());
          std::ofstream(Beside() + "/mine.txt") << "the user's";
          break;
        case At::kSavedInto: {
          written(Beside());
          // What a save does: a fresh folder with the files written anew in its place.
          fs::rename(Beside(), dir / "old");
          fs::copy(dir / "old", Beside());
          fs::remove_all(dir / "old");
          break;
        }
        case At::kNoIdentityPackage:
          usersPackage();
          WriteNote(work + "\n" + package + "\n");
          AgeNote();
          named = work;
          break;
        case At::kNoIdentityFolder:
          WriteNote(documents + "\n" + package + "\n");
          AgeNote();
          fs::create_directories(documents);
          std::ofstream(documents + "/letter.txt") << "the user's";
          named = documents;
          break;
        case At::kEmptyIdentity:
          usersPackage();
          WriteNote("zalMora kept edits, with identities\n" + work + "\n" + package + "\n\n");
          AgeNote();
          named = work;
          break;
        case At::kWrittenMovedOutside: {
          written(Beside());
          const std::string moved = (elsewhere / "work.zxml").string();
          fs::rename(Beside(), moved);
          std::string text = TextOf(Note());
          text.replace(text.find(Beside()), Beside().size(), moved);
          WriteNote(text);
          named = moved;
          break;
        }
        case At::kLink:
          written(Beside());
          fs::rename(Beside(), documents);
          fs::create_directory_symlink(documents, Beside());
          owned.push_back(documents);
          break;
        case At::kFifo:
          written(Beside());
          fs::remove_all(Beside());
          ASSERT_EQ(::mkfifo(Beside().c_str(), 0600), 0);
          break;
      }
      owned.push_back(named);
      std::vector<std::string> before;
      for (const std::string& o : owned) before.push_back(Fingerprint(o));

      // The next start, and the answer.
      Restart();
      alerts.shown.clear();
      alerts.answers.clear();
      switch (a.then) {
        case Then::kDiscard: alerts.answers = {3}; break;
        case Then::kOpen:
        case Then::kOpenThenSave:
        case Then::kOpenThenSignal: alerts.answers = {1}; break;
        case Then::kNotNow: alerts.answers = {2}; break;
        case Then::kUnanswered: alerts.answers = {kAlertNotAnswered}; break;
      }
      alerts.defaultAnswer = 1;  // any other alert (a package that cannot be opened): OK
      ::testing::internal::CaptureStderr();
      OfferKeptEdits();
      std::string said = ::testing::internal::GetCapturedStderr();
      const bool opened = c.offered && c.opens && a.then != Then::kDiscard && a.then != Then::kNotNow &&
                          a.then != Then::kUnanswered;
      EXPECT_EQ(std::string(ActionList[0] ? ActionList[0]->actName : ""), opened ? "Edited" : "");
      if (a.then == Then::kOpenThenSave && opened) {
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(SaveConfiguration());
        said += ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(HoldsEdits(package));
      }
      if (a.then == Then::kOpenThenSignal && opened) said += Keep();
      EXPECT_EQ(Offers(), c.offered ? 1 : 0);

      const bool served = opened && (a.then == Then::kOpenThenSave || a.then == Then::kOpenThenSignal);
      const bool removed = c.proven && (a.then == Then::kDiscard || served);
      if (removed) {
        EXPECT_FALSE(fs::exists(named)) << said;
      } else {
        for (size_t i = 0; i < owned.size(); ++i) EXPECT_EQ(Fingerprint(owned[i]), before[i]) << owned[i] << said;
      }
      // Offered until its edits are saved somewhere or it is discarded; no longer offered once it
      // is not what the program can offer.
      const bool stays = c.offered && a.then != Then::kDiscard && !served;
      EXPECT_EQ(fs::exists(Note()) && NoteNames(named), stays) << TextOf(Note());
      if (a.then == Then::kOpenThenSignal && opened) {
        // The edits went to a fresh copy under a free name.
        const std::string fresh = c.at == At::kWrittenBeside ? InPrefs() : Beside();
        EXPECT_TRUE(HoldsEdits(fresh)) << said;
        EXPECT_TRUE(NoteNames(fresh));
      }
      EXPECT_EQ(Backups(dir), (std::vector<std::string>{})) << "the save into the package keeps its own backup only";
    }
  }
}

// What the kept name holds when a signal keeps the edits, the name taken by a folder of the
// user's while they are written included: nothing there is replaced, moved or backed up; the
// edits go to the next free name, and standard error says where they went.
TEST_F(KeptEditsTest, TheWritingOfKeptEditsNeverReplacesAnything) {
  enum class Name { kFree, kUsersPackage, kUsersBackupBeside, kLink, kFifo, kTakenDuringWrite,
                    kTakenBeforeTheNameIsHeld, kFilledWhileHeld };
  const struct {
    const char* what;
    Name name;
    bool keptBeside;  // else in the preferences folder
  } cases[] = {
      {"free", Name::kFree, true},
      {"a package of the user's", Name::kUsersPackage, false},
      {"a backup of the user's beside the free name", Name::kUsersBackupBeside, true},
      {"a link to a folder of the user's", Name::kLink, false},
      {"a fifo", Name::kFifo, false},
      {"taken by a folder during the write", Name::kTakenDuringWrite, false},
      {"no rename that refuses to replace: taken during the write", Name::kTakenBeforeTheNameIsHeld, false},
      {"no rename that refuses to replace: the folder holding the name filled", Name::kFilledWhileHeld, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& p : {fs::path(Prefs()), fs::path(Beside()), fs::path(Beside() + "~"), elsewhere,
                              fs::path(package), fs::path(package + "~")})
      fs::remove_all(p);
    fs::create_directories(elsewhere);
    SavedPackageWithEdits();
    std::optional<TakesTheName> takes;
    std::vector<std::string> owned;
    switch (c.name) {
      case Name::kFree:
        break;
      case Name::kUsersPackage:
        fs::copy(package, Beside());
        std::ofstream(Beside() + "/mine.txt") << "the user's";
        owned.push_back(Beside());
        break;
      case Name::kUsersBackupBeside:
        fs::copy(package, Beside() + "~");
        owned.push_back(Beside() + "~");
        break;
      case Name::kLink:
        fs::create_directories(elsewhere / "Documents");
        fs::create_directory_symlink(elsewhere / "Documents", Beside());
        owned.push_back(Beside());
        owned.push_back((elsewhere / "Documents").string());
        break;
      case Name::kFifo:
        ASSERT_EQ(::mkfifo(Beside().c_str(), 0600), 0);
        owned.push_back(Beside());
        break;
      case Name::kTakenDuringWrite:
        takes.emplace(Beside(), true, false);
        break;
      case Name::kTakenBeforeTheNameIsHeld:
        takes.emplace(Beside(), false, false);
        break;
      case Name::kFilledWhileHeld:
        takes.emplace(Beside(), false, true);
        break;
    }
    std::vector<std::string> before;
    for (const std::string& o : owned) before.push_back(Fingerprint(o));
    if (takes) SetPackageFileSystem(&*takes);
    bool ok = false;
    const std::string said = Keep(&ok);
    SetPackageFileSystem(nullptr);
    EXPECT_TRUE(ok) << said;
    const std::string kept = c.keptBeside ? Beside() : InPrefs();
    EXPECT_TRUE(HoldsEdits(kept)) << said;
    EXPECT_TRUE(NoteNames(kept));
    EXPECT_NE(said.find("the unsaved edits were kept in \"" + kept + "\""), std::string::npos) << said;
    for (size_t i = 0; i < owned.size(); ++i) EXPECT_EQ(Fingerprint(owned[i]), before[i]) << owned[i];
    if (takes) {
      // The folder that took the name holds what the user put there, and only that.
      EXPECT_EQ(TextOf(Beside() + "/mine.txt"), "the user's");
      EXPECT_EQ(std::distance(fs::directory_iterator(Beside()), fs::directory_iterator()), 1);
      EXPECT_NE(said.find("\"" + Beside() + "\" was taken while the unsaved edits were written"), std::string::npos)
          << said;
    }
    // Nothing hidden is left beside either name, and no backup was made.
    for (const fs::path& folder : {dir, fs::path(Prefs())})
      for (const auto& e : fs::directory_iterator(folder))
        EXPECT_NE(e.path().filename().string().rfind(".test (unsaved edits)", 0), 0u) << e.path();
    std::vector<std::string> backups = Backups(dir);
    if (c.name == Name::kUsersBackupBeside) backups.erase(std::remove(backups.begin(), backups.end(), Beside() + "~"), backups.end());
    EXPECT_TRUE(backups.empty());
  }
}

// The notes and the window places file are read only where a regular file is: a fifo, a folder
// or a link at a note's name never holds up the start or the end, and nothing is written through
// or over them.
TEST_F(KeptEditsTest, ANoteThatIsNoRegularFileIsNeitherReadNorReplaced) {
  const std::string saveNote = Prefs() + "/" + kSaveInProgressNoteName;
  const fs::path letter = elsewhere / "letter.txt";
  enum class Kind { kFifo, kFolder, kLink };
  for (const Kind kind : {Kind::kFifo, Kind::kFolder, Kind::kLink}) {
    SCOPED_TRACE(static_cast<int>(kind));
    fs::remove_all(Prefs());
    fs::remove_all(Beside());
    SavedPackageWithEdits();
    fs::create_directories(Prefs());
    std::ofstream(letter) << "the user's";
    for (const std::string& note : {Note(), saveNote}) {
      if (kind == Kind::kFifo) ASSERT_EQ(::mkfifo(note.c_str(), 0600), 0);
      if (kind == Kind::kFolder) fs::create_directories(note);
      if (kind == Kind::kLink) fs::create_symlink(letter, note);
    }
    const std::string note = Fingerprint(Note()), save = Fingerprint(saveNote), user = Fingerprint(letter);
    // In a child that an alarm ends should anything wait on a fifo.
    const int status = StatusOfChild([] {
      ::alarm(20);
      ::testing::internal::CaptureStderr();
      OfferKeptEdits();
      OfferInterruptedSave();
      const bool saved = SaveCurrentConfigurationAsXML();
      CopyToField(ActionList[0]->actName, sizeof ActionList[0]->actName, "Edited");
      gConfigChanged = 1;
      const bool kept = KeepUnsavedEdits();
      const std::string said = ::testing::internal::GetCapturedStderr();
      const bool told = said.find("the note for the next start could not be written") != std::string::npos;
      return saved && kept && told;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(HoldsEdits(Beside()));
    EXPECT_EQ(Fingerprint(Note()), note);
    EXPECT_EQ(Fingerprint(saveNote), save);
    EXPECT_EQ(Fingerprint(letter), user);
  }
}

// On a full disk (here every write of a file's bytes fails, as the file size limit makes it), a
// note that cannot be written leaves nothing: no empty "zalMora Save In Progress", no half-written
// note of kept edits, no hidden copy.
TEST_F(KeptEditsTest, ANoteThatCouldNotBeWrittenLeavesNothing) {
  SavedPackageWithEdits();
  const std::string package0 = Fingerprint(package);
  const int status = StatusOfChild([] {
    LeaveNoRoomToWrite();
    const bool saved = SaveCurrentConfigurationAsXML();
    gConfigChanged = 1;
    const bool kept = KeepUnsavedEdits();
    return !saved && !kept;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::vector<std::string> left;
  for (const fs::path& folder : {dir, fs::path(Prefs())}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) left.push_back(e.path().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{elsewhere.string(), Prefs(), package}));
  EXPECT_EQ(Fingerprint(package), package0);
}

}  // namespace
}  // namespace zm::test
