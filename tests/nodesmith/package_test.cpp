#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "test_support.h"
#include "tests/nodesmith/pass_through_file_system.h"

namespace zm::testing {
namespace {

using Strings = std::vector<std::string>;
using Files = std::map<std::string, std::string>;
using PackageTest = NodesmithTest;

// Starts a save and adds two files built with the document calls.
void BuildPackage(int tag) {
  ASSERT_TRUE(InitXMLConfigPackage());
  ASSERT_TRUE(InitXMLTree("Variables"));
  CreateIntChildNode("Tag", tag);
  ASSERT_TRUE(CreateXMLFile("Variables.xml"));
  ReleaseXMLTree();
  ASSERT_TRUE(InitXMLTree("Tables"));
  CreateChildNodeWithValues("Names", {"a", "b"});
  ASSERT_TRUE(CreateXMLFile("Tables.xml"));
  ReleaseXMLTree();
}

// The files of the package: those built by a save, or those a load would read on demand.
Files InMemory() {
  Files out;
  for (const auto& [name, file] : _configDirWrap->files) out[name] = file.data;
  if (_configDirWrap->directoryFd >= 0) {
    const fs::path opened = "/proc/self/fd/" + std::to_string(_configDirWrap->directoryFd);
    for (const auto& e : fs::directory_iterator(opened)) {
      DiskFile file;
      const std::string name = e.path().filename().string();
      if (ReadPackageFile(*_configDirWrap, name, 0, &file) == 0) out[name] = std::string(file.data, file.size);
    }
  }
  return out;
}

void MakeDir(const fs::path& p, const Files& files) {
  fs::create_directories(p);
  for (const auto& [name, text] : files) WriteText(p / name, text);
}

// Passes through to the real file system but fails call number `failAt` (1-based) with EIO;
// `noExchange` makes the atomic exchange unavailable, as on file systems that lack it.
class FaultyFileSystem : public PackageFileSystem {
 public:
  FaultyFileSystem(int failAt, bool noExchange) : failAt_(failAt), noExchange_(noExchange) {}
  int Inspect(const std::string& p, PathKind* k) override { return Hit() ? EIO : real().Inspect(p, k); }
  int MakeTempDir(const std::string& t, std::string* m, unsigned mode) override {
    return Hit() ? EIO : real().MakeTempDir(t, m, mode);
  }
  int WriteFileSynced(const std::string& p, std::string_view d, unsigned mode) override {
    return Hit() ? EIO : real().WriteFileSynced(p, d, mode);
  }
  int SyncDirectory(const std::string& p) override { return Hit() ? EIO : real().SyncDirectory(p); }
  int Exchange(const std::string& a, const std::string& b) override {
    if (Hit()) return EIO;
    return noExchange_ ? ENOSYS : real().Exchange(a, b);
  }
  int Rename(const std::string& f, const std::string& t) override { return Hit() ? EIO : real().Rename(f, t); }
  int RemoveTree(const std::string& p) override { return Hit() ? EIO : real().RemoveTree(p); }
  bool FaultHit() const { return calls_ >= failAt_; }

 private:
  static PackageFileSystem& real() { return PosixPackageFileSystem(); }
  bool Hit() { return ++calls_ == failAt_; }
  int calls_ = 0;
  int failAt_;
  bool noExchange_;
};

TEST_F(PackageTest, SavesToNewPathWithoutBackup) {
  BuildPackage(1);
  const fs::path p = dir / "New.zxml";
  ASSERT_TRUE(WriteXMLConfigDir(p.string()));
  EXPECT_EQ(Listing(p), InMemory());
  EXPECT_EQ(Listing(dir), (Files{{"New.zxml", "<dir>"}}));  // no backup, no temporary left
  EXPECT_TRUE(alerts.shown.empty());
  // The files read back through the package calls.
  ASSERT_TRUE(LoadXMLConfigDir(p.string()));
  ASSERT_TRUE(GetXMLDoc("Variables.xml"));
  EXPECT_EQ(GetNextNodeIntValue("Tag", "", -1), 1);
}

TEST_F(PackageTest, SavesOverPackageKeepingOneBackup) {
  const fs::path p = dir / "Song.zxml";
  MakeDir(p, {{"Old.xml", "old"}});
  MakeDir(dir / "Song.zxml~", {{"Older.xml", "older"}});
  BuildPackage(2);
  ASSERT_TRUE(WriteXMLConfigDir(p.string() + "/"));
  EXPECT_EQ(Listing(p), InMemory());
  EXPECT_EQ(Listing(dir / "Song.zxml~"), (Files{{"Old.xml", "old"}}));
  EXPECT_EQ(Listing(dir), (Files{{"Song.zxml", "<dir>"}, {"Song.zxml~", "<dir>"}}));
}

TEST_F(PackageTest, BackupLinkIsRemovedNotFollowed) {
  const fs::path p = dir / "Song.zxml";
  MakeDir(p, {{"Old.xml", "old"}});
  MakeDir(dir / "outside", {{"keep", "k"}});
  fs::create_directory_symlink(dir / "outside", dir / "Song.zxml~");
  BuildPackage(3);
  ASSERT_TRUE(WriteXMLConfigDir(p.string()));
  EXPECT_EQ(Listing(dir / "Song.zxml~"), (Files{{"Old.xml", "old"}}));
  EXPECT_FALSE(fs::is_symlink(dir / "Song.zxml~"));
  EXPECT_EQ(Listing(dir / "outside"), (Files{{"keep", "k"}}));
}

struct SaveScenario {
  const char* name;
  bool existing;     // a package is at the path
  bool backup;       // an older backup is at path~
  bool noExchange;   // the file system lacks the atomic exchange
  bool backupLink = false;  // path~ is a link to a directory elsewhere
};

TEST_F(PackageTest, FailureAtAnyStepKeepsThePreviousPackage) {
  const SaveScenario scenarios[] = {
      {"new path", false, false, false},        {"new path, no exchange", false, false, true},
      {"over package", true, false, false},     {"over package, no exchange", true, false, true},
      {"over package and backup", true, true, false},
      {"over package and backup, no exchange", true, true, true},
      {"over package and backup link", true, false, false, true},
      {"over package and backup link, no exchange", true, false, true, true},
  };
  const fs::path p = dir / "Song.zxml";
  const fs::path backup = dir / "Song.zxml~";
  const Files oldFiles{{"Old.xml", "old"}, {"Other.xml", "other"}};
  const Files olderFiles{{"Older.xml", "older"}};
  for (const SaveScenario& s : scenarios) {
    bool completed = false;
    for (int failAt = 1; failAt < 100 && !completed; ++failAt) {
      SCOPED_TRACE(std::string(s.name) + ", failing call " + std::to_string(failAt));
      for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
      if (s.existing) MakeDir(p, oldFiles);
      if (s.backup) MakeDir(backup, olderFiles);
      if (s.backupLink) {
        MakeDir(dir / "outside", olderFiles);
        fs::create_directory_symlink(dir / "outside", backup);
      }
      BuildPackage(failAt);
      const Files fresh = InMemory();
      alerts.shown.clear();
      FaultyFileSystem faulty(failAt, s.noExchange);
      SetPackageFileSystem(&faulty);
      const bool ok = WriteXMLConfigDir(p.string());
      SetPackageFileSystem(nullptr);
      completed = !faulty.FaultHit();

      if (ok) {
        EXPECT_EQ(Listing(p), fresh);
        if (s.existing) {
          EXPECT_EQ(Listing(backup), oldFiles);
        } else {
          EXPECT_FALSE(fs::exists(backup));
        }
        EXPECT_TRUE(alerts.shown.empty());
        if (s.backupLink) {
          EXPECT_EQ(Listing(dir / "outside"), olderFiles);
        }
        if (completed) {
          Files expected{{"Song.zxml", "<dir>"}};
          if (s.backupLink) expected["outside"] = "<dir>";
          if (s.existing) expected["Song.zxml~"] = "<dir>";
          EXPECT_EQ(Listing(dir), expected);
        }
        continue;
      }
      ASSERT_FALSE(completed) << "failed without a fault";
      // The previous package (and backup) stand as they were and nothing else is left behind.
      Files expected;
      if (s.existing) {
        EXPECT_EQ(Listing(p), oldFiles);
        expected["Song.zxml"] = "<dir>";
      } else {
        EXPECT_FALSE(fs::exists(p));
      }
      if (s.backup || s.backupLink) {
        EXPECT_EQ(Listing(backup), olderFiles);
        expected["Song.zxml~"] = s.backupLink ? "<link>" : "<dir>";
      }
      if (s.backupLink) expected["outside"] = "<dir>";
      EXPECT_EQ(Listing(dir), expected);
      ASSERT_EQ(alerts.shown.size(), 1u);
      EXPECT_EQ(alerts.shown[0].title, "Error: Could not write Configuration");
      // The text names the package and the reason.
      EXPECT_EQ(alerts.shown[0].text.rfind(p.string() + ": ", 0), 0u) << alerts.shown[0].text;
      EXPECT_GT(alerts.shown[0].text.size(), p.string().size() + 2);
      EXPECT_EQ(alerts.shown[0].button1, "OK");
    }
    EXPECT_TRUE(completed) << s.name;
  }
}

// Passes through to the real file system until call number `crashAt` (1-based), where the program
// "dies": the call is not made and an exception leaves the save at once, as a kill would.
struct Crash {};
class CrashingFileSystem : public PackageFileSystem {
 public:
  CrashingFileSystem(int crashAt, bool noExchange) : crashAt_(crashAt), noExchange_(noExchange) {}
  int Inspect(const std::string& p, PathKind* k) override { return Step(), real().Inspect(p, k); }
  int MakeTempDir(const std::string& t, std::string* m, unsigned mode) override {
    return Step(), real().MakeTempDir(t, m, mode);
  }
  int WriteFileSynced(const std::string& p, std::string_view d, unsigned mode) override {
    return Step(), real().WriteFileSynced(p, d, mode);
  }
  int SyncDirectory(const std::string& p) override { return Step(), real().SyncDirectory(p); }
  int Exchange(const std::string& a, const std::string& b) override {
    Step();
    return noExchange_ ? EINVAL : real().Exchange(a, b);
  }
  int Rename(const std::string& f, const std::string& t) override { return Step(), real().Rename(f, t); }
  int RemoveTree(const std::string& p) override { return Step(), real().RemoveTree(p); }

 private:
  static PackageFileSystem& real() { return PosixPackageFileSystem(); }
  void Step() {
    if (++calls_ == crashAt_) throw Crash{};
  }
  int calls_ = 0;
  int crashAt_;
  bool noExchange_;
};

TEST_F(PackageTest, AKillAtAnyStepLeavesThePackageOrItsBackupAndTheNextSaveCleansUp) {
  const fs::path p = dir / "Song.zxml";
  const fs::path backup = dir / "Song.zxml~";
  const Files oldFiles{{"Old.xml", "old"}};
  const Files olderFiles{{"Older.xml", "older"}};
  for (const bool noExchange : {false, true}) {
    for (const bool existing : {false, true}) {
      bool completed = false;
      for (int crashAt = 1; crashAt < 100 && !completed; ++crashAt) {
        SCOPED_TRACE(std::string(noExchange ? "renames" : "exchange") + (existing ? ", over a package" : "") +
                     ", killed at call " + std::to_string(crashAt));
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        if (existing) {
          MakeDir(p, oldFiles);
          MakeDir(backup, olderFiles);
        }
        BuildPackage(crashAt);
        const Files fresh = InMemory();
        CrashingFileSystem crashing(crashAt, noExchange);
        SetPackageFileSystem(&crashing);
        try {
          EXPECT_EQ(SavePackageDirectory(p.string(), *_configDirWrap), 0);
          completed = true;
        } catch (const Crash&) {
        }
        SetPackageFileSystem(nullptr);

        const std::optional<std::string> copy = FindInterruptedSave(p.string());
        if (fs::exists(p)) {
          const Files now = Listing(p);
          EXPECT_TRUE(now == fresh || (existing && now == oldFiles));
          EXPECT_FALSE(copy);  // offered only when the package is missing
        } else if (existing) {
          // Between the renames: the previous package is the backup, the new one complete aside.
          EXPECT_TRUE(noExchange);
          EXPECT_EQ(Listing(backup), oldFiles);
          ASSERT_TRUE(copy);
          EXPECT_EQ(Listing(*copy), fresh);
          // Opening the missing package offers the copy; restoring it opens the new package.
          alerts.shown.clear();
          alerts.answers = {1};
          ASSERT_TRUE(LoadXMLConfigDir(p.string()));
          ASSERT_EQ(alerts.shown.size(), 1u);
          EXPECT_EQ(alerts.shown[0].button1, "Restore");
          EXPECT_NE(alerts.shown[0].text.find(*copy), std::string::npos);
          EXPECT_EQ(Listing(p), fresh);
          EXPECT_EQ(InMemory(), fresh);
        } else if (copy) {
          EXPECT_EQ(Listing(*copy), fresh);  // a first save killed before its last rename
        }
        if (fs::exists(backup)) {
          const Files b = Listing(backup);
          EXPECT_TRUE(b == oldFiles || b == olderFiles);
        }

        // The next save succeeds and leaves nothing hidden beside the package.
        BuildPackage(1000);
        ASSERT_EQ(SavePackageDirectory(p.string(), *_configDirWrap), 0);
        EXPECT_EQ(Listing(p), InMemory());
        for (const auto& e : fs::directory_iterator(dir)) {
          const std::string name = e.path().filename().string();
          EXPECT_TRUE(name == "Song.zxml" || name == "Song.zxml~") << name;
        }
      }
      EXPECT_TRUE(completed);
    }
  }
}

TEST_F(PackageTest, AMissingPackageOffersTheCopyAndCancelLeavesIt) {
  const fs::path p = dir / "Song.zxml";
  MakeDir(dir / ".Song.zxml.saved-abcdef", {{"A.xml", "<A>2</A>"}});
  MakeDir(dir / ".Song.zxml.new-ghijkl", {{"A.xml", "<A>"}});  // never complete: not offered
  alerts.answers = {2};
  EXPECT_FALSE(LoadXMLConfigDir(p.string()));
  // The offer is the one question about the path: Cancel brings no second alert.
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].button1, "Restore");
  EXPECT_EQ(alerts.shown[0].button2, "Cancel");
  EXPECT_TRUE(fs::exists(dir / ".Song.zxml.saved-abcdef"));
  EXPECT_FALSE(fs::exists(p));
  // Another package's copy is not offered.
  alerts.shown.clear();
  EXPECT_FALSE(LoadXMLConfigDir((dir / "Song2.zxml").string()));
  ASSERT_EQ(alerts.shown.size(), 1u);
}

// The packages of a folder that interrupted saves left missing, each with its complete copy: what
// the open panel offers there.
TEST_F(PackageTest, PackagesLeftMissingAreThoseWithACompleteCopyAndNothingInTheirPlace) {
  MakeDir(dir / ".Gone.zxml.saved-abcdef", {{"A.xml", "<A/>"}});      // listed
  MakeDir(dir / ".Gone.zxml.saved-ghijkl", {{"A.xml", "<A/>"}});      // the same package once
  MakeDir(dir / ".Here.zxml.saved-abcdef", {{"A.xml", "<A/>"}});
  MakeDir(dir / "Here.zxml", {{"A.xml", "<A/>"}});                      // there: not listed
  MakeDir(dir / ".Half.zxml.new-abcdef", {{"A.xml", "<A"}});            // never complete
  std::ofstream(dir / ".File.zxml.saved-abcdef") << "not a copy";      // a file
  MakeDir(dir / ".Short.zxml.saved-abc", {{"A.xml", "<A/>"}});          // not a name a save gives
  MakeDir(dir / ".Other.txt.saved-abcdef", {{"A.xml", "<A/>"}});        // not a package
  MakeDir(dir / ".Line\nBreak.zxml.saved-abcdef", {{"A.xml", "<A/>"}}); // listed
  EXPECT_EQ(PackagesLeftMissingIn(dir.string()), (std::vector<std::string>{"Gone.zxml", "Line\nBreak.zxml"}));
  EXPECT_TRUE(PackagesLeftMissingIn((dir / "none").string()).empty());

  // Each copy names its package only when it is the copy an open of the package offers.
  fs::last_write_time(dir / ".Gone.zxml.saved-abcdef", fs::file_time_type::clock::now() - std::chrono::hours(1));
  const struct {
    const char* copy;
    std::optional<std::string> package;
  } copies[] = {
      {".Gone.zxml.saved-ghijkl", (dir / "Gone.zxml").string()},
      {".Gone.zxml.saved-abcdef", std::nullopt},  // an older copy beside the newest
      {".Here.zxml.saved-abcdef", std::nullopt},
      {".Half.zxml.new-abcdef", std::nullopt},
      {".File.zxml.saved-abcdef", std::nullopt},
      {".Short.zxml.saved-abc", std::nullopt},
      {".Other.txt.saved-abcdef", std::nullopt},
      {".Line\nBreak.zxml.saved-abcdef", (dir / "Line\nBreak.zxml").string()},
      {"Gone.zxml", std::nullopt},
      {".zxml.saved-abcdef", std::nullopt},
  };
  for (const auto& c : copies)
    EXPECT_EQ(PackageLeftMissingBy((dir / c.copy).string()), c.package) << c.copy;
}

TEST_F(PackageTest, SaveKeepsTheModesOfThePackageItReplaces) {
  const fs::path p = dir / "Private.zxml";
  MakeDir(p, {{"Variables.xml", "v"}, {"Extra.xml", "x"}});
  fs::permissions(p / "Variables.xml", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(p / "Extra.xml", fs::perms::owner_read);
  fs::permissions(p, fs::perms::owner_all);
  BuildPackage(1);
  ASSERT_TRUE(WriteXMLConfigDir(p.string()));
  const auto mode = [](const fs::path& f) {
    struct stat st;
    EXPECT_EQ(stat(f.c_str(), &st), 0) << f;
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(p), 0700u);
  EXPECT_EQ(mode(p / "Variables.xml"), 0600u);
  EXPECT_EQ(mode(p / "Tables.xml"), 0600u);  // a new file: the directory's read and write bits
  // A package saved where none was follows the umask.
  const mode_t old = umask(027);
  BuildPackage(2);
  ASSERT_TRUE(WriteXMLConfigDir((dir / "New.zxml").string()));
  umask(old);
  EXPECT_EQ(mode(dir / "New.zxml"), 0750u);
  EXPECT_EQ(mode(dir / "New.zxml" / "Tables.xml"), 0640u);
}

// A file system whose rename cannot refuse to replace (as a network file system's), the rest real.
class NoReplaceRefused : public test::PassThroughFileSystem {
 public:
  int RenameNoReplace(const std::string&, const std::string&) override { return EINVAL; }
};

// Name -> what it is ("<dir>", "<link>", "<fifo>") or holds, of every entry of a directory.
Files Kinds(const fs::path& folder) {
  Files out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (e.is_symlink()) out[name] = "<link>";
    else if (e.is_fifo()) out[name] = "<fifo>";
    else if (e.is_directory()) out[name] = "<dir>";
    else out[name] = ReadText(e.path());
  }
  return out;
}

// A copy written beside a name touches nothing there, and is moved to the name only where nothing
// is: whatever is there (an empty folder included) stays as it was, and the copy stays where it
// was written. The same where the file system cannot refuse to replace in its rename.
TEST_F(PackageTest, ACopyIsPlacedOnlyWhereNothingIs) {
  enum class There { kNothing, kEmptyFolder, kFolder, kFile, kLink, kFifo };
  NoReplaceRefused refused;
  for (const bool noReplace : {true, false}) {
    for (const There there : {There::kNothing, There::kEmptyFolder, There::kFolder, There::kFile, There::kLink,
                              There::kFifo}) {
      SCOPED_TRACE(std::to_string(noReplace) + " " + std::to_string(static_cast<int>(there)));
      fs::remove_all(dir);
      fs::create_directories(dir / "elsewhere");
      const fs::path p = dir / "Song (unsaved edits).zxml";
      switch (there) {
        case There::kNothing: break;
        case There::kEmptyFolder: fs::create_directory(p); break;
        case There::kFolder: MakeDir(p, {{"mine.txt", "the user's"}}); break;
        case There::kFile: WriteText(p, "the user's"); break;
        case There::kLink: fs::create_directory_symlink(dir / "elsewhere", p); break;
        case There::kFifo: ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); break;
      }
      const Files before = Kinds(dir);
      struct stat was {};
      ::lstat(p.c_str(), &was);
      SetPackageFileSystem(noReplace ? nullptr : &refused);
      BuildPackage(7);
      std::string copy;
      ASSERT_EQ(WritePackageCopy(p.string(), *_configDirWrap, &copy), 0);
      EXPECT_EQ(fs::path(copy).parent_path(), dir);
      EXPECT_EQ(fs::path(copy).filename().string().rfind(".Song (unsaved edits).zxml.saved-", 0), 0u) << copy;
      EXPECT_EQ(Listing(copy), InMemory());
      const int e = PlacePackageCopy(copy, p.string());
      SetPackageFileSystem(nullptr);
      if (there == There::kNothing) {
        EXPECT_EQ(e, 0);
        EXPECT_EQ(Listing(p), InMemory());
        EXPECT_FALSE(fs::exists(copy));
        continue;
      }
      EXPECT_EQ(e, EEXIST);
      EXPECT_TRUE(fs::is_directory(copy));
      fs::remove_all(copy);
      EXPECT_EQ(Kinds(dir), before);
      if (there == There::kFolder) EXPECT_EQ(Listing(p), (Files{{"mine.txt", "the user's"}}));
      if (there == There::kEmptyFolder) EXPECT_EQ(Listing(p), Files{});
      struct stat is {};
      ASSERT_EQ(::lstat(p.c_str(), &is), 0);
      EXPECT_EQ(is.st_ino, was.st_ino);
      EXPECT_EQ(Listing(dir / "elsewhere"), Files{});
    }
  }
}

TEST_F(PackageTest, APackageReachedThroughALinkIsSavedToItsTarget) {
  MakeDir(dir / "real" / "Song.zxml", {{"Old.xml", "old"}});
  fs::create_directory_symlink(dir / "real" / "Song.zxml", dir / "Link.zxml");
  MakeDir(dir / "plain", {{"keep", "k"}});
  fs::create_directory_symlink(dir / "plain", dir / "ToFolder.zxml");
  BuildPackage(1);
  ASSERT_TRUE(WriteXMLConfigDir((dir / "Link.zxml").string()));
  EXPECT_TRUE(fs::is_symlink(dir / "Link.zxml"));
  EXPECT_EQ(Listing(dir / "Link.zxml"), InMemory());
  EXPECT_EQ(Listing(dir / "real"), (Files{{"Song.zxml", "<dir>"}, {"Song.zxml~", "<dir>"}}));
  EXPECT_EQ(Listing(dir / "real" / "Song.zxml~"), (Files{{"Old.xml", "old"}}));
  // A link to a folder that is no package is not replaced.
  EXPECT_FALSE(WriteXMLConfigDir((dir / "ToFolder.zxml").string()));
  EXPECT_EQ(Listing(dir / "plain"), (Files{{"keep", "k"}}));
}

TEST_F(PackageTest, SaveAsOntoSomethingThereAsksBeforeReplacing) {
  MakeDir(dir / "Song.zxml", {{"A.xml", "a"}});
  panels.answer = (dir / "Song").string();  // the extension is added, then the package is found
  alerts.answers = {2};
  EXPECT_EQ(StartSavePanel("zxml"), std::nullopt);
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, "\u201CSong.zxml\u201D already exists. Do you want to replace it?");
  EXPECT_EQ(alerts.shown[0].button1, "Replace");
  EXPECT_EQ(alerts.shown[0].button2, "Cancel");
  alerts.answers = {1};
  EXPECT_EQ(StartSavePanel("zxml"), (dir / "Song.zxml").string());
  alerts.shown.clear();
  panels.answer = (dir / "Fresh.zxml").string();
  EXPECT_EQ(StartSavePanel("zxml"), panels.answer);
  EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(PackageTest, RefusesToWriteWithoutPathPackageOrOverNonDirectory) {
  EXPECT_FALSE(WriteXMLConfigDir((dir / "x.zxml").string()));  // no package in memory
  BuildPackage(1);
  EXPECT_FALSE(WriteXMLConfigDir(std::nullopt));
  EXPECT_NE(std::find(log.begin(), log.end(), "no path to writeConfig !!!!!"), log.end());
  WriteText(dir / "file.zxml", "plain");
  EXPECT_FALSE(WriteXMLConfigDir((dir / "file.zxml").string()));
  EXPECT_EQ(ReadText(dir / "file.zxml"), "plain");
  fs::create_symlink(dir / "elsewhere", dir / "link.zxml");
  EXPECT_FALSE(WriteXMLConfigDir((dir / "link.zxml").string()));
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  ASSERT_EQ(alerts.shown.size(), 4u);
  // Each alert says what was wrong: no path, the plain file, the link.
  EXPECT_NE(alerts.shown[1].text.find("no package path"), std::string::npos);
  const std::string notAPackage = ": a file or a link that is not a configuration package is already there";
  EXPECT_EQ(alerts.shown[2].text, (dir / "file.zxml").string() + notAPackage);
  EXPECT_EQ(alerts.shown[3].text, (dir / "link.zxml").string() + notAPackage);
}

// Quiet (a host ending on a signal): no alert or report waits for a person. A failed write is
// logged; a question is answered by its cancel button; the report is logged, not shown.
TEST_F(PackageTest, QuietAlertsWaitForNobodyAndDecideNothing) {
  BuildPackage(1);
  WriteText(dir / "file.zxml", "plain");
  MakeDir(dir / "Song.zxml", {{"A.xml", "a"}});
  MakeDir(dir / ".Gone.zxml.saved-abcdef", {{"A.xml", "<A>2</A>"}});
  SetAlertsQuiet(true);
  alerts.answers = {1, 1, 1};  // an alert shown would replace and restore: none may be
  EXPECT_FALSE(WriteXMLConfigDir((dir / "file.zxml").string()));
  EXPECT_NE(std::find_if(log.begin(), log.end(),
                         [](const std::string& l) { return l.find("Could not write") != std::string::npos; }),
            log.end());
  panels.answer = (dir / "Song.zxml").string();
  EXPECT_EQ(StartSavePanel("zxml"), std::nullopt);  // not replaced
  EXPECT_FALSE(LoadXMLConfigDir((dir / "Gone.zxml").string()));
  EXPECT_TRUE(fs::exists(dir / ".Gone.zxml.saved-abcdef"));  // not restored
  EXPECT_TRUE(alerts.shown.empty()) << alerts.shown.front().title;
  SetAlertsQuiet(false);
  EXPECT_FALSE(WriteXMLConfigDir((dir / "file.zxml").string()));
  EXPECT_EQ(alerts.shown.size(), 1u);
}

TEST_F(PackageTest, CreateXMLFileRefusesDuplicateAndUnsafeNames) {
  BuildPackage(1);
  ASSERT_TRUE(InitXMLTree("Again"));
  for (const char* name : {"Tables.xml", "", ".", "..", "../escape.xml", "sub/file.xml"})
    EXPECT_FALSE(CreateXMLFile(name)) << name;
  ReleaseXMLTree();
  EXPECT_FALSE(CreateXMLFile("NoDocument.xml"));
  EXPECT_EQ(InMemory().size(), 2u);
  EXPECT_EQ(ChildTexts(_errorAlerts->Root())[0], "Error: Could not create file Tables.xml");
  EXPECT_EQ(_errorAlerts->Root()->NumberOfChildren(), 7);
}

TEST_F(PackageTest, LoadRefusesMissingPlainAndNonPackagePaths) {
  MakeDir(dir / "Good.ZXML", {{"A.xml", "<A>1</A>"}});
  ASSERT_TRUE(LoadXMLConfigDir((dir / "Good.ZXML").string()));  // the extension in any case
  WriteText(dir / "plain.zxml", "x");
  MakeDir(dir / "folder", {{"A.xml", "<A>2</A>"}});
  for (const fs::path& p : {dir / "missing.zxml", dir / "plain.zxml", dir / "folder"}) {
    alerts.shown.clear();
    EXPECT_FALSE(LoadXMLConfigDir(p.string()));
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].title, "Error: Incorrect path");
    EXPECT_EQ(alerts.shown[0].text, p.string() + " does not exist or is no valid configuration");
  }
  // The package loaded before is still held.
  ASSERT_TRUE(GetXMLDoc("A.xml"));
  EXPECT_EQ(GetNextSibIntValue("A", "/", 0), 1);
}

TEST_F(PackageTest, LoadWithoutPathUsesThePanel) {
  MakeDir(dir / "Pick.zxml", {{"A.xml", "<A/>"}});
  EXPECT_FALSE(LoadXMLConfigDir(std::nullopt));  // cancelled
  EXPECT_TRUE(alerts.shown.empty());
  ASSERT_EQ(panels.openExtensions.size(), 1u);
  EXPECT_EQ(panels.openExtensions[0], Strings{"zxml"});
  panels.answer = (dir / "Pick.zxml").string();
  ASSERT_TRUE(LoadXMLConfigDir(std::nullopt));
  EXPECT_TRUE(GetXMLDoc("A.xml"));
  EXPECT_EQ(_errorAlerts->WindowTitle(), (dir / "Pick.zxml").string() + " - Error Alerts");
}

TEST_F(PackageTest, ReaderTakesRegularFilesOnly) {
  const fs::path p = dir / "Mixed.zxml";
  MakeDir(p, {{"A.xml", "<A>1</A>"}, {".hidden", "<H/>"}});
  MakeDir(p / "Sub", {{"B.xml", "<B/>"}});
  WriteText(dir / "target.xml", "<T/>");
  fs::create_symlink(dir / "target.xml", p / "Link.xml");
  ASSERT_EQ(mkfifo((p / "Fifo.xml").c_str(), 0644), 0);
  // A file beyond the size cap is kept out; reading it reports a parse error.
  { std::ofstream big(p / "Big.xml"); }
  fs::resize_file(p / "Big.xml", 33u * 1024 * 1024);
  ASSERT_TRUE(LoadXMLConfigDir(p.string()));
  // Nothing is read before a reader asks for a file by name.
  EXPECT_TRUE(_configDirWrap->files.empty());
  EXPECT_TRUE(GetXMLDoc("A.xml"));
  EXPECT_TRUE(GetXMLDoc(".hidden"));
  EXPECT_FALSE(GetXMLDoc("Big.xml"));
  EXPECT_FALSE(GetXMLDoc("Link.xml"));
  EXPECT_FALSE(GetXMLDoc("Fifo.xml"));
  EXPECT_FALSE(GetXMLDoc("Sub"));
  EXPECT_FALSE(GetXMLDoc("../target.xml"));
  EXPECT_EQ(ChildTexts(_errorAlerts->Root()),
            (Strings{"Error when parsing XML in file " + p.string() + "/Big.xml: ",
                     "Can not find file " + p.string() + "/Link.xml",
                     "Can not find file " + p.string() + "/Fifo.xml", "Can not find file " + p.string() + "/Sub",
                     "Can not find file " + p.string() + "/../target.xml"}));
  // A file read is not kept: the package holds no copy of it.
  EXPECT_TRUE(_configDirWrap->files.empty());
}

TEST_F(PackageTest, GetXMLDocReportsMissingAndBrokenFiles) {
  ASSERT_TRUE(LoadText("<Root><A>1</A></Root>"));
  _configDirWrap->files["Broken.xml"].data = "<Root><A>1</B></Root>";
  _configDirWrap->files["Empty.xml"].data = "<!-- only a comment -->";
  EXPECT_FALSE(GetXMLDoc("Nope.xml"));
  EXPECT_EQ(GetLevelOfActiveNode(), 1);  // a missing file leaves the document
  EXPECT_FALSE(GetXMLDoc("Broken.xml"));
  EXPECT_EQ(GetLevelOfActiveNode(), 0);  // no current document after a parse error
  EXPECT_EQ(GetNumChildNodes(), 0);
  EXPECT_FALSE(GetXMLDoc("Empty.xml"));
  const AlertItem* root = _errorAlerts->Root();
  ASSERT_EQ(root->NumberOfChildren(), 3);
  EXPECT_EQ(ChildTexts(root->ChildAtIndex(0)), Strings{"-> All objects are set to default"});
  EXPECT_EQ(root->ChildAtIndex(1)->Text(), "Error when parsing XML in file /pkg.zxml/Broken.xml: ");
  const Strings broken = ChildTexts(root->ChildAtIndex(1));
  ASSERT_EQ(broken.size(), 2u);
  EXPECT_NE(broken[0].find("offset"), std::string::npos);
  EXPECT_EQ(broken[1], "-> All objects are set to default");
  EXPECT_EQ(ChildTexts(root->ChildAtIndex(2)),
            (Strings{"No document element found at offset 23", "-> All objects are set to default"}));
}

TEST_F(PackageTest, AFileThatCouldNotBeReadIsReportedAsSuchNotAsBrokenXml) {
  ASSERT_TRUE(LoadText("<Root><A>1</A></Root>"));
  // What the loader keeps of a file whose read failed half way.
  PackageFile& cut = _configDirWrap->files["Cut.xml"];
  cut.data = "<Root><A>1</A>";
  cut.readError = "Input/output error";
  EXPECT_FALSE(GetXMLDoc("Cut.xml"));
  EXPECT_EQ(GetLevelOfActiveNode(), 0);
  const AlertItem* root = _errorAlerts->Root();
  ASSERT_EQ(root->NumberOfChildren(), 1);
  EXPECT_EQ(root->ChildAtIndex(0)->Text(), "Error when reading file /pkg.zxml/Cut.xml: ");
  EXPECT_EQ(ChildTexts(root->ChildAtIndex(0)),
            (Strings{"Input/output error", "-> All objects are set to default"}));
}

TEST_F(PackageTest, AValueOfBlanksOnlyIsReadAsWritten) {
  ASSERT_TRUE(LoadText("<Root><Name>   </Name><Pair>  |  </Pair><Empty></Empty></Root>"));
  EXPECT_EQ(GetNextNodeValues("Name", ".//Root/", {"d"}, 1), (Strings{"   "}));
  EXPECT_EQ(GetNextSibValues("Pair", ".//Root/", {"a", "b"}, 2), (Strings{" ", " "}));
  EXPECT_EQ(GetNextSibValues("Empty", ".//Root/", {"d"}, 1), (Strings{""}));
  EXPECT_FALSE(_errorAlerts->ErrorsOccured());
}

TEST_F(PackageTest, Panels) {
  EXPECT_EQ(StartSavePanel("zxml"), std::nullopt);
  ASSERT_EQ(panels.saveCalls.size(), 1u);
  EXPECT_EQ(panels.saveCalls[0], (std::pair<std::string, std::string>{"zxml", "untitled.zxml"}));
  panels.answer = "/home/me/Grüße.zxml";
  EXPECT_EQ(StartSavePanel("zxml"), "/home/me/Grüße.zxml");
  panels.answer = "/home/me/Lied";
  EXPECT_EQ(StartSavePanel("zxml"), "/home/me/Lied.zxml");  // the extension is required
  panels.answer = "/x/a.txt";
  EXPECT_EQ(StartOpenPanel({"txt", "xml"}), "/x/a.txt");
  EXPECT_EQ(panels.openExtensions.back(), (Strings{"txt", "xml"}));
  SetFilePanelService(nullptr);
  EXPECT_EQ(StartOpenPanel({"zxml"}), std::nullopt);
}

TEST_F(PackageTest, PathHelpers) {
  const std::vector<std::pair<std::string, std::string>> extensions = {
      {"/a/b.zxml", "zxml"}, {"/a/b.zxml/", "zxml"}, {"/a.b/c", ""},     {"c", ""},
      {".hidden", ""},       {"/a/b.tar.gz", "gz"},  {"file.", ""},      {"", ""},
      {"/a/Grüße.ZXML", "ZXML"},
  };
  for (const auto& [path, ext] : extensions) EXPECT_EQ(GetPathExtension(path), ext) << path;
  const std::vector<std::pair<std::string, std::string>> parents = {
      {"/a/b/c", "/a/b"}, {"/a", "/"}, {"/", "/"}, {"a", ""}, {"/a/b/", "/a"}, {"a/b", "a"},
      {"/a//b", "/a"},
  };
  for (const auto& [path, parent] : parents) EXPECT_EQ(GetParentDirectory(path), parent) << path;
}

TEST_F(PackageTest, CreateFileIfNotExists) {
  const fs::path fresh = dir / "fresh";
  EXPECT_TRUE(CreateFileIfNotExists(fresh.string()));
  EXPECT_EQ(fs::file_size(fresh), 0u);
  WriteText(dir / "existing", "keep");
  EXPECT_FALSE(CreateFileIfNotExists((dir / "existing").string()));
  EXPECT_EQ(ReadText(dir / "existing"), "keep");
  fs::create_symlink(dir / "target", dir / "dangling");
  EXPECT_FALSE(CreateFileIfNotExists((dir / "dangling").string()));
  EXPECT_FALSE(fs::exists(dir / "target"));
  EXPECT_FALSE(CreateFileIfNotExists((dir / "no" / "such" / "dir").string()));
}

}  // namespace
}  // namespace zm::testing
