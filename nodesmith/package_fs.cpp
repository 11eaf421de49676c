#include "nodesmith/package_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "nodesmith/log.h"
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

  int MakeTempDir(const std::string& pathTemplate, std::string* made) override {
    std::vector<char> buf(pathTemplate.begin(), pathTemplate.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return errno;
    *made = buf.data();
    if (chmod(made->c_str(), 0755) != 0) {
      const int e = errno;
      rmdir(made->c_str());
      return e;
    }
    return 0;
  }

  int WriteFileSynced(const std::string& path, std::string_view data) override {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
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
  if ((e = fs.MakeTempDir(TempTemplate(to, "old"), &aside)) != 0) {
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

}  // namespace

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

  // 1. The new package, complete and synced, in a fresh directory beside the old one.
  std::string fresh;
  if ((e = fs.MakeTempDir(TempTemplate(path, "new"), &fresh)) != 0) {
    LogStep("Couldn't make a directory beside", path, e);
    return e;
  }
  for (const auto& [name, file] : package.files) {
    if ((e = fs.WriteFileSynced(fresh + "/" + name, file.data)) != 0) {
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

  // 2. Into place.
  if (kind == PathKind::None) {
    if ((e = fs.Rename(fresh, path)) != 0) {
      LogStep("Couldn't move into place", path, e);
      RemoveLogged(fs, fresh);
      return e;
    }
  } else {
    std::string previous;
    if ((e = SwapIn(fs, fresh, path, &previous)) != 0) {
      RemoveLogged(fs, fresh);
      return e;
    }
    // 3. The previous package becomes the backup; an older backup is dropped.
    const std::string backup = path + "~";
    PathKind backupKind = PathKind::None;
    e = fs.Inspect(backup, &backupKind);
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
          e = fs.MakeTempDir(TempTemplate(backup, "old"), &holder);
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
  }
  if (const int r = fs.SyncDirectory(ParentOf(path))) LogStep("Couldn't sync", ParentOf(path), r);
  return 0;
}

int ReadPackageDirectory(const std::string& path, ConfigPackage* package) {
  const int dirFd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return errno;
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    const int e = errno;
    close(dirFd);
    return e;
  }
  ConfigPackage loaded;
  int count = 0;
  while (dirent* ent = readdir(dir)) {
    if (std::strcmp(ent->d_name, ".") == 0 || std::strcmp(ent->d_name, "..") == 0) continue;
    const int fd = openat(dirFd, ent->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;  // a link or something unreadable: not a file of the package
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      continue;
    }
    if (++count > kNodesmithMaxPackageFiles) {
      close(fd);
      NodesmithLog("Too many files in " + path + ", left out: " + ent->d_name);
      continue;
    }
    PackageFile file;
    if (st.st_size > kNodesmithMaxFileBytes) {
      file.tooLarge = true;
    } else {
      file.data.resize(static_cast<size_t>(st.st_size));
      size_t done = 0;
      for (;;) {
        if (done == file.data.size()) {
          // The file may have grown since fstat: read on up to the cap.
          if (file.data.size() > static_cast<size_t>(kNodesmithMaxFileBytes)) {
            file.tooLarge = true;
            file.data.clear();
            break;
          }
          file.data.resize(done + 4096);
        }
        const ssize_t n = read(fd, file.data.data() + done, file.data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      if (!file.tooLarge) file.data.resize(done);
    }
    close(fd);
    loaded.files[ent->d_name] = std::move(file);
  }
  closedir(dir);
  *package = std::move(loaded);
  return 0;
}

}  // namespace zm
