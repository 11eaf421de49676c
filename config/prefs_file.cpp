// The preferences file on disk.
#include "config/prefs_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zm {
namespace {

// Set by SetPrefsDirectory; while it is non-empty, PrefsDirectory returns it and reads no
// environment, and an empty value restores the lookup.
std::string gPrefsDirectoryOverride;

// Folds only A to Z, so each byte of a multi-byte UTF-8 character compares as it is.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts as one; a missing path gives
  // false.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Every entry of `directory` whose name equals `name` without regard to case.
std::vector<std::string> EntriesNamed(const std::string& directory, const std::string& name) {
  std::vector<std::string> found;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return found;
  while (const dirent* e = ::readdir(dir)) {
    const std::string entry = e->d_name;
    if (EqualNoCase(entry, name)) found.push_back(entry);
  }
  ::closedir(dir);
  return found;
}

bool ReadExactly(const std::string& path, uint8_t* buffer, size_t want) {
  // O_NONBLOCK keeps the open from hanging on a FIFO; the fstat of the opened descriptor then
  // rejects anything not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  size_t got = 0;
  // A longer file still succeeds with its first `want` bytes; end of file or an error before that
  // leaves got short and the result false.
  while (ok && got < want) {
    const ssize_t n = ::read(fd, buffer + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return ok && got == want;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Creates `path` and its missing parents (mode 0700 for the ones made here).
bool MakeDirectories(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  // An existing path succeeds only as a directory; a regular file in the way fails the chain.
  // Parents come first, so "/a/b" makes "/a" then "/a/b".
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash))) {
    return false;
  }
  // EEXIST is accepted, so a directory made by another process between the stat and the mkdir
  // still counts.
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

void SyncDirectory(const std::string& directory) {
  // Syncing the directory makes the renamed entry durable; a failure here is ignored.
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string PrefsDirectory() {
  if (!gPrefsDirectoryOverride.empty()) return gPrefsDirectoryOverride;
  // A relative XDG_CONFIG_HOME is not valid and is ignored.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // An absolute XDG_CONFIG_HOME such as /x/cfg gives /x/cfg/zalMora without looking at HOME.
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/zalMora";
  std::string home;
  const char* env = std::getenv("HOME");
  if (env != nullptr && env[0] == '/') {
    home = env;
  } else {
    const passwd* pw = ::getpwuid(::getuid());
    if (pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') home = pw->pw_dir;
  }
  if (home.empty()) return {};
  return home + "/.config/zalMora";
}

void SetPrefsDirectory(std::string_view directory) { gPrefsDirectoryOverride = directory; }

std::string FindPrefsEntry(const std::string& directory, const std::string& name) {
  if (directory.empty()) return {};
  std::string chosen;
  for (const std::string& entry : EntriesNamed(directory, name)) {
    if (!IsRegularFile(directory + "/" + entry)) continue;
    if (entry == name) return entry;
    // For example, of "AB" and "Ab", "AB" is kept, since 'B' (66) sorts before 'b' (98).
    if (chosen.empty() || entry < chosen) chosen = entry;  // the same choice on every run
  }
  return chosen;
}

bool ReadPrefsFile(const std::string& directory, PrefsImage* image, size_t* size) {
  if (image == nullptr || size == nullptr) return false;
  struct Candidate {
    const char* name;
    size_t bytes;
  };
  // The current name at the full size, then the two older names at the older size; the first that
  // exists decides.
  const Candidate candidates[3] = {{kPrefsFileName, kPrefsFileSize},
                                   {kPrefsOldFileNames[0], kPrefsOldFileSize},
                                   {kPrefsOldFileNames[1], kPrefsOldFileSize}};
  for (const Candidate& c : candidates) {
    const std::string entry = FindPrefsEntry(directory, c.name);
    if (entry.empty()) continue;
    // The first name that exists is the file; when it cannot be read there is no file.
    PrefsImage read;
    if (!ReadExactly(directory + "/" + entry, read.bytes, c.bytes)) return false;
    *image = read;
    *size = c.bytes;
    // *size tells the caller which layout was read: kPrefsFileSize or kPrefsOldFileSize.
    return true;
  }
  return false;
}

bool WritePrefsFile(const std::string& directory, const PrefsImage& image) {
  if (!MakeDirectories(directory)) return false;
  // The temporary file sits beside the target, so the rename stays on one file system; mkostemp
  // rewrites the X characters in place, hence the mutable data.
  std::string temp = directory + "/." + kPrefsFileName + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // The contents reach the disk before the target name points at them.
  bool ok = WriteAll(fd, image.bytes, kPrefsFileSize) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  const std::string target = directory + "/" + kPrefsFileName;
  // On any failure the temporary file is removed and the old target stays as it was.
  if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  SyncDirectory(directory);
  // The name is one file without regard to case: spellings that differ only in case would shadow
  // or be shadowed by the file just written, so they go.
  for (const std::string& entry : EntriesNamed(directory, kPrefsFileName)) {
    if (entry != kPrefsFileName && IsRegularFile(directory + "/" + entry)) {
      ::unlink((directory + "/" + entry).c_str());
    }
  }
  return true;
}

}  // namespace zm
