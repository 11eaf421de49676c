#include "nodesmith/package_fs.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "nodesmith/log.h"
#include "nodesmith/package.h"
#include "nodesmith/state.h"
#include "platform/capacities.h"

namespace zm {

namespace {

// Deepest directory nesting RemoveTree descends into.
constexpr int kMaxRemoveDepth = 64;

int RemoveAt(int parentFd, const char* name, int depth) {
  struct stat st;
  if (fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISDIR(st.st_mode)) return unlinkat(parentFd, name, 0) == 0 ? 0 : errno;
  if (depth >= kMaxRemoveDepth) return ELOOP;
  const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    const int e = errno;
    close(fd);
    return e;
  }
  std::vector<std::string> names;
  while (dirent* ent = readdir(dir)) {
    if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
    names.emplace_back(ent->d_name);
  }
  int result = 0;
  for (const std::string& child : names) {
    const int e = RemoveAt(dirfd(dir), child.c_str(), depth + 1);
    if (e && !result) result = e;
  }
  closedir(dir);
  if (result) return result;
  return unlinkat(parentFd, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

class PosixFileSystem : public PackageFileSystem {
 public:
  int Inspect(const std::string& path, PathKind* kind) override {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      *kind = PathKind::None;
      return errno == ENOENT ? 0 : errno;
    }
    *kind = S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::Other;
    return 0;
  }

  int MakeTempDir(const std::string& pathTemplate, std::string* made, unsigned mode) override {
    std::vector<char> buf(pathTemplate.begin(), pathTemplate.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return errno;
    *made = buf.data();
    if (chmod(made->c_str(), static_cast<mode_t>(mode & 07777)) != 0) {
      const int e = errno;
      rmdir(made->c_str());
      return e;
    }
    return 0;
  }

  int WriteFileSynced(const std::string& path, std::string_view data, unsigned mode) override {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    if (fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) {
      const int e = errno;
      close(fd);
      return e;
    }
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = write(fd, data.data() + done, data.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        const int e = errno;
        close(fd);
        return e;
      }
      done += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0) {
      const int e = errno;
      close(fd);
      return e;
    }
    return close(fd) == 0 ? 0 : errno;
  }

  int SyncDirectory(const std::string& path) override {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int r = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return r;
  }

  int Exchange(const std::string& a, const std::string& b) override {
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
  }

  int Rename(const std::string& from, const std::string& to) override {
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }

  int RemoveTree(const std::string& path) override { return RemoveAt(AT_FDCWD, path.c_str(), 0); }
};

PackageFileSystem* gPackageFs = nullptr;

// The flag of a rename (exchange, no replace) is not known to the file system: an older kernel,
// a network file system.
bool ExchangeUnsupported(int e) { return e == ENOSYS || e == EINVAL || e == ENOTSUP || e == EOPNOTSUPP; }

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TempTemplate(const std::string& path, const char* what) {
  std::string parent = ParentOf(path);
  if (parent != "/") parent += '/';
  return parent + "." + BaseOf(path) + "." + what + "-XXXXXX";
}

void LogStep(const std::string& step, const std::string& path, int e) {
  NodesmithLog(step + " " + path + ": " + std::strerror(e));
}

// Puts the directory `from` at `to`, where a directory already is; afterwards the displaced
// directory is at *displaced. Uses the atomic exchange, or two renames that put the displaced
// directory back if the second one fails.
int SwapIn(PackageFileSystem& fs, const std::string& from, const std::string& to,
           std::string* displaced) {
  int e = fs.Exchange(from, to);
  if (e == 0) {
    *displaced = from;
    return 0;
  }
  if (!ExchangeUnsupported(e)) {
    LogStep("Couldn't exchange", to, e);
    return e;
  }
  std::string aside;
  if ((e = fs.MakeTempDir(TempTemplate(to, "old"), &aside, 0700)) != 0) {
    LogStep("Couldn't make a directory beside", to, e);
    return e;
  }
  if ((e = fs.Rename(to, aside)) != 0) {
    LogStep("Couldn't move aside", to, e);
    fs.RemoveTree(aside);
    return e;
  }
  if ((e = fs.Rename(from, to)) != 0) {
    LogStep("Couldn't move into place", to, e);
    if (const int r = fs.Rename(aside, to)) LogStep("Couldn't move back", to, r);
    return e;
  }
  *displaced = aside;
  return 0;
}

void RemoveLogged(PackageFileSystem& fs, const std::string& path) {
  if (const int e = fs.RemoveTree(path)) LogStep("Couldn't remove", path, e);
}

// Names of the hidden directories beside a package: being written, complete, and on their way out.
constexpr const char* kWriting = "new";
constexpr const char* kComplete = "saved";
constexpr const char* kLeaving = "old";

// `name` is prefix + six characters made by mkdtemp.
bool IsTempName(const std::string& name, const std::string& prefix) {
  return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
}

std::string CompleteName(const std::string& writing) {
  const std::string suffix = std::string(".") + kWriting + "-";
  const size_t at = writing.rfind(suffix);
  return writing.substr(0, at) + "." + kComplete + "-" + writing.substr(at + suffix.size());
}

// Removes the hidden directories that interrupted saves of `path` left beside it.
void RemoveLeftovers(PackageFileSystem& fs, const std::string& path) {
  const std::string parent = ParentOf(path);
  const std::string base = BaseOf(path);
  const std::string prefixes[] = {
      "." + base + "." + kWriting + "-", "." + base + "." + kComplete + "-",
      "." + base + "." + kLeaving + "-", "." + base + "~." + kLeaving + "-"};
  DIR* dir = opendir(parent.c_str());
  if (!dir) return;
  std::vector<std::string> found;
  while (dirent* ent = readdir(dir)) {
    const std::string name = ent->d_name;
    for (const std::string& prefix : prefixes) {
      struct stat st;
      if (IsTempName(name, prefix) &&
          fstatat(dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        found.push_back((parent == "/" ? parent : parent + "/") + name);
        break;
      }
    }
  }
  closedir(dir);
  for (const std::string& leftover : found) {
    NodesmithLog("Removing what an interrupted save left: " + leftover);
    RemoveLogged(fs, leftover);
  }
}

// The process's file mode creation mask, read without changing it (umask() would, for a moment,
// for every thread).
mode_t CurrentUmask() {
  FILE* f = fopen("/proc/self/status", "re");
  mode_t mask = 022;
  if (!f) return mask;
  char line[256];
  while (fgets(line, sizeof line, f)) {
    unsigned value = 0;
    if (std::sscanf(line, "Umask: %o", &value) == 1) {
      mask = static_cast<mode_t>(value & 0777);
      break;
    }
  }
  fclose(f);
  return mask;
}

// Permission bits of a new package: those of the package it replaces (its directory, and each
// file of the same name; other files get the directory's read and write bits), or the defaults
// limited by the umask.
struct Modes {
  unsigned directory = 0755;
  unsigned file = 0644;
  std::map<std::string, unsigned> files;
  unsigned For(const std::string& name) const {
    const auto it = files.find(name);
    return it == files.end() ? file : it->second;
  }
};

Modes ModesOf(const std::string& previous) {
  Modes m;
  struct stat st;
  if (!previous.empty() && stat(previous.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    m.directory = st.st_mode & 07777;
    m.file = st.st_mode & 0666;
    if (DIR* dir = opendir(previous.c_str())) {
      while (dirent* ent = readdir(dir)) {
        if (fstatat(dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
          m.files[ent->d_name] = st.st_mode & 07777;
      }
      closedir(dir);
    }
    return m;
  }
  const mode_t mask = CurrentUmask();
  m.directory = 0755 & ~mask;
  m.file = 0644 & ~mask;
  return m;
}

// Without an atomic exchange: any backup goes into a hidden holder, the previous package becomes
// the backup and the complete new one at `ready` is renamed to `path`. After every step the
// package or its backup is at a known path. A failed step puts everything back and removes
// `ready`.
int RenameIntoPlace(PackageFileSystem& fs, const std::string& ready, const std::string& path,
                    const std::string& backup) {
  PathKind backupKind = PathKind::None;
  int e = fs.Inspect(backup, &backupKind);
  std::string holder;
  std::string held;
  if (e == 0 && backupKind != PathKind::None) {
    e = fs.MakeTempDir(TempTemplate(backup, kLeaving), &holder, 0700);
    if (e == 0) {
      held = holder + "/" + BaseOf(backup);
      if ((e = fs.Rename(backup, held)) != 0) {
        RemoveLogged(fs, holder);
        holder.clear();
      }
    } else {
      holder.clear();
    }
  }
  auto putBackupBack = [&] {
    if (holder.empty()) return;
    if (const int r = fs.Rename(held, backup)) LogStep("Couldn't move back", backup, r);
    else RemoveLogged(fs, holder);
  };
  if (e != 0) {
    LogStep("Couldn't store old Config for", backup, e);
    RemoveLogged(fs, ready);
    return e;
  }
  if ((e = fs.Rename(path, backup)) != 0) {
    LogStep("Couldn't store old Config for", backup, e);
    putBackupBack();
    RemoveLogged(fs, ready);
    return e;
  }
  if ((e = fs.Rename(ready, path)) != 0) {
    LogStep("Couldn't move into place", path, e);
    if (const int r = fs.Rename(backup, path)) {
      LogStep("Couldn't restore", path, r);
    } else {
      putBackupBack();
      RemoveLogged(fs, ready);
    }
    return e;
  }
  if (!holder.empty()) RemoveLogged(fs, holder);
  return 0;
}

// After the exchange, the previous package (now at `previous`) becomes the backup; an older
// backup is dropped. On failure the previous package is put back at `path`.
int KeepAsBackup(PackageFileSystem& fs, const std::string& previous, const std::string& path,
                 const std::string& backup) {
  PathKind backupKind = PathKind::None;
  int e = fs.Inspect(backup, &backupKind);
  std::string older;
  if (e == 0) {
    if (backupKind == PathKind::None) {
      e = fs.Rename(previous, backup);
    } else if (backupKind == PathKind::Directory) {
      e = SwapIn(fs, previous, backup, &older);
    } else {
      // A file or a link: exchanged, or else removed (the link itself) and replaced.
      e = fs.Exchange(previous, backup);
      if (e == 0) {
        older = previous;
      } else if (ExchangeUnsupported(e)) {
        // Moved into a fresh directory (a rename cannot put it over one), put back on failure.
        std::string holder;
        e = fs.MakeTempDir(TempTemplate(backup, kLeaving), &holder, 0700);
        if (e == 0) {
          const std::string held = holder + "/" + BaseOf(backup);
          e = fs.Rename(backup, held);
          if (e == 0) {
            e = fs.Rename(previous, backup);
            if (e != 0) {
              if (const int r = fs.Rename(held, backup)) LogStep("Couldn't move back", backup, r);
            }
          }
          if (e == 0) older = holder;
          else RemoveLogged(fs, holder);
        }
      }
    }
  }
  if (e) {
    LogStep("Couldn't store old Config for", backup, e);
    // Put the previous package back and drop the new one.
    std::string rejected;
    if (const int r = SwapIn(fs, previous, path, &rejected)) {
      LogStep("Couldn't restore", path, r);
    } else {
      RemoveLogged(fs, rejected);
    }
    return e;
  }
  if (!older.empty()) RemoveLogged(fs, older);
  return 0;
}

// Writes the package complete and synced into a fresh directory beside `path`, and renames it to
// the name of a complete copy (*ready). On failure nothing is left.
int WriteCompleteCopy(PackageFileSystem& fs, const std::string& path, const ConfigPackage& package,
                      const Modes& modes, std::string* ready) {
  std::string fresh;
  int e = 0;
  if ((e = fs.MakeTempDir(TempTemplate(path, kWriting), &fresh, modes.directory)) != 0) {
    LogStep("Couldn't make a directory beside", path, e);
    return e;
  }
  for (const auto& [name, file] : package.files) {
    if ((e = fs.WriteFileSynced(fresh + "/" + name, file.data, modes.For(name))) != 0) {
      LogStep("Couldn't write", fresh + "/" + name, e);
      RemoveLogged(fs, fresh);
      return e;
    }
  }
  if ((e = fs.SyncDirectory(fresh)) != 0) {
    LogStep("Couldn't sync", fresh, e);
    RemoveLogged(fs, fresh);
    return e;
  }
  const std::string complete = CompleteName(fresh);
  if ((e = fs.Rename(fresh, complete)) != 0) {
    LogStep("Couldn't rename", fresh, e);
    RemoveLogged(fs, fresh);
    return e;
  }
  *ready = complete;
  return 0;
}

}  // namespace

int PackageFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
  return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int PackageFileSystem::MakeDirectory(const std::string& path, unsigned mode) {
  return mkdir(path.c_str(), static_cast<mode_t>(mode & 07777)) == 0 ? 0 : errno;
}

int PackageFileSystem::RemoveEmptyDirectory(const std::string& path) {
  return rmdir(path.c_str()) == 0 ? 0 : errno;
}

PackageFileSystem& PosixPackageFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

void SetPackageFileSystem(PackageFileSystem* fs) { gPackageFs = fs; }

PackageFileSystem& CurrentPackageFileSystem() {
  return gPackageFs ? *gPackageFs : PosixPackageFileSystem();
}

int SavePackageDirectory(const std::string& path, const ConfigPackage& package) {
  PackageFileSystem& fs = CurrentPackageFileSystem();
  const std::string base = BaseOf(path);
  if (path.empty() || base.empty() || base == "." || base == "..") return EINVAL;

  PathKind kind = PathKind::None;
  int e = fs.Inspect(path, &kind);
  if (e) {
    LogStep("Couldn't look at", path, e);
    return e;
  }
  if (kind == PathKind::Other) {
    // A file or a symbolic link is never replaced by a package.
    NodesmithLog("Not a package directory: " + path);
    return EEXIST;
  }
  RemoveLeftovers(fs, path);
  const Modes modes = ModesOf(kind == PathKind::Directory ? path : std::string());

  // 1. The new package, complete and synced, in a fresh directory beside the old one; renamed to
  // the name of a complete copy once it is.
  std::string ready;
  if ((e = WriteCompleteCopy(fs, path, package, modes, &ready)) != 0) return e;

  // 2. Into place.
  if (kind == PathKind::None) {
    if ((e = fs.Rename(ready, path)) != 0) {
      LogStep("Couldn't move into place", path, e);
      RemoveLogged(fs, ready);
      return e;
    }
  } else {
    const std::string backup = path + "~";
    e = fs.Exchange(ready, path);
    if (e != 0 && ExchangeUnsupported(e)) {
      if ((e = RenameIntoPlace(fs, ready, path, backup)) != 0) return e;
    } else if (e != 0) {
      LogStep("Couldn't exchange", path, e);
      RemoveLogged(fs, ready);
      return e;
    } else if ((e = KeepAsBackup(fs, ready, path, backup)) != 0) {
      return e;
    }
  }
  if (const int r = fs.SyncDirectory(ParentOf(path))) LogStep("Couldn't sync", ParentOf(path), r);
  return 0;
}

int WritePackageCopy(const std::string& path, const ConfigPackage& package, std::string* copy) {
  const std::string base = BaseOf(path);
  if (path.empty() || base.empty() || base == "." || base == ".." || copy == nullptr) return EINVAL;
  return WriteCompleteCopy(CurrentPackageFileSystem(), path, package, ModesOf(std::string()), copy);
}

int PlacePackageCopy(const std::string& copy, const std::string& path) {
  PackageFileSystem& fs = CurrentPackageFileSystem();
  const std::string base = BaseOf(path);
  if (copy.empty() || path.empty() || base.empty() || base == "." || base == "..") return EINVAL;
  int e = fs.RenameNoReplace(copy, path);
  if (e != 0 && ExchangeUnsupported(e)) {
    // The name is held by a directory made here, which fails where anything is; a rename over a
    // directory replaces it only while it is empty.
    if ((e = fs.MakeDirectory(path, 0700)) != 0) {
      if (e != EEXIST) LogStep("Couldn't make", path, e);
      return e;
    }
    if ((e = fs.Rename(copy, path)) != 0) {
      // Something was put into the directory made: it stays, with whatever it holds.
      if (e == ENOTEMPTY || e == EEXIST) return EEXIST;
      LogStep("Couldn't move into place", path, e);
      fs.RemoveEmptyDirectory(path);
      return e;
    }
  } else if (e != 0) {
    if (e != EEXIST) LogStep("Couldn't move into place", path, e);
    return e;
  }
  if (const int r = fs.SyncDirectory(ParentOf(path))) LogStep("Couldn't sync", ParentOf(path), r);
  return 0;
}

std::optional<std::string> FindInterruptedSave(const std::string& path) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) == 0 || errno != ENOENT) return std::nullopt;
  const std::string parent = ParentOf(path);
  const std::string prefix = "." + BaseOf(path) + "." + kComplete + "-";
  DIR* dir = opendir(parent.c_str());
  if (!dir) return std::nullopt;
  std::optional<std::string> best;
  struct timespec bestTime {};
  while (dirent* ent = readdir(dir)) {
    const std::string name = ent->d_name;
    if (!IsTempName(name, prefix)) continue;
    if (fstatat(dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    const bool newer = !best || st.st_mtim.tv_sec > bestTime.tv_sec ||
                       (st.st_mtim.tv_sec == bestTime.tv_sec && st.st_mtim.tv_nsec > bestTime.tv_nsec);
    if (newer) {
      best = (parent == "/" ? parent : parent + "/") + name;
      bestTime = st.st_mtim;
    }
  }
  closedir(dir);
  return best;
}

ConfigPackage& ConfigPackage::operator=(ConfigPackage&& other) noexcept {
  if (this != &other) {
    if (directoryFd >= 0) close(directoryFd);
    files = std::move(other.files);
    directoryFd = other.directoryFd;
    other.directoryFd = -1;
  }
  return *this;
}

ConfigPackage::~ConfigPackage() {
  if (directoryFd >= 0) close(directoryFd);
}

std::vector<std::string> PackagesLeftMissingIn(const std::string& folder, size_t maxEntries) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  const std::string extension = "." + std::string(kPackageExtension);
  const std::string tail = extension + "." + kComplete + "-";
  size_t looked = 0;
  while (dirent* ent = readdir(dir)) {
    if (++looked > maxEntries) break;
    // ".NAME.zxml.saved-XXXXXX" stands for "NAME.zxml".
    const std::string name = ent->d_name;
    if (name.size() < 2 + tail.size() + 6 || name[0] != '.') continue;
    const size_t at = name.size() - 6 - tail.size();
    if (name.compare(at, tail.size(), tail) != 0) continue;
    const std::string package = name.substr(1, at - 1) + extension;
    struct stat st;
    if (fstatat(dirfd(dir), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (fstatat(dirfd(dir), package.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) continue;
    names.push_back(package);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::optional<std::string> PackageLeftMissingBy(const std::string& copyPath) {
  const std::string name = BaseOf(copyPath);
  const std::string tail = "." + std::string(kPackageExtension) + "." + kComplete + "-";
  if (name.size() < 2 + tail.size() + 6 || name[0] != '.') return std::nullopt;
  const size_t at = name.size() - 6 - tail.size();
  if (name.compare(at, tail.size(), tail) != 0) return std::nullopt;
  std::string package = ParentOf(copyPath);
  if (package != "/") package += '/';
  package += name.substr(1, at - 1) + "." + std::string(kPackageExtension);
  // The copy a load would offer for the package, so that both name the same one.
  if (FindInterruptedSave(package) != copyPath) return std::nullopt;
  return package;
}

int ReadPackageDirectory(const std::string& path, ConfigPackage* package) {
  const int dirFd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return errno;
  ConfigPackage opened;
  opened.directoryFd = dirFd;
  *package = std::move(opened);
  return 0;
}

long FileByteBound(long maxBytes) {
  return maxBytes > 0 && maxBytes < kNodesmithMaxFileBytes ? maxBytes : kNodesmithMaxFileBytes;
}

DiskFile::DiskFile(DiskFile&& other) noexcept { *this = std::move(other); }

DiskFile& DiskFile::operator=(DiskFile&& other) noexcept {
  if (this != &other) {
    if (data) pugi::get_memory_deallocation_function()(data);
    data = std::exchange(other.data, nullptr);
    size = std::exchange(other.size, 0);
    tooLarge = other.tooLarge;
    fileSize = other.fileSize;
    readError = std::move(other.readError);
  }
  return *this;
}

DiskFile::~DiskFile() {
  if (data) pugi::get_memory_deallocation_function()(data);
}

char* DiskFile::Release() noexcept {
  size = 0;
  return std::exchange(data, nullptr);
}

int ReadPackageFile(const ConfigPackage& package, const std::string& name, long maxBytes, DiskFile* file) {
  *file = DiskFile{};
  if (package.directoryFd < 0 || !IsPackageFileName(name)) return ENOENT;
  const int fd = openat(package.directoryFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ENOENT;  // a link or nothing there: not a file of the package
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return ENOENT;
  }
  const size_t bound = static_cast<size_t>(FileByteBound(maxBytes));
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > bound) {
    // Refused by its size alone: not a byte of it is read.
    file->tooLarge = true;
    file->fileSize = st.st_size;
    close(fd);
    return 0;
  }
  const auto allocate = pugi::get_memory_allocation_function();
  const auto deallocate = pugi::get_memory_deallocation_function();
  // One buffer from the file's size, and one byte more: a read that fills it shows that the file
  // grew since, and only then does the buffer grow (doubling, up to the bound and one byte).
  size_t capacity = static_cast<size_t>(st.st_size) + 1;
  char* buffer = static_cast<char*>(allocate(capacity));
  if (!buffer) {
    close(fd);
    throw std::bad_alloc();
  }
  size_t done = 0;
  for (;;) {
    if (done == capacity) {
      if (done > bound) {
        file->tooLarge = true;
        file->fileSize = static_cast<long long>(done);
        break;
      }
      const size_t grown = std::min(std::max(capacity * 2, capacity + 4096), bound + 1);
      char* larger = static_cast<char*>(allocate(grown));
      if (!larger) {
        deallocate(buffer);
        close(fd);
        throw std::bad_alloc();
      }
      std::memcpy(larger, buffer, done);
      deallocate(buffer);
      buffer = larger;
      capacity = grown;
    }
    const ssize_t n = read(fd, buffer + done, capacity - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // A read error is not the end of the file: the file is reported as unreadable.
      file->readError = std::strerror(errno);
      break;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  if (file->tooLarge || !file->readError.empty()) {
    deallocate(buffer);
    return 0;
  }
  file->data = buffer;
  file->size = done;
  return 0;
}

}  // namespace zm
