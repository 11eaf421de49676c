// The file-system steps of writing and reading a package directory.
//
// A save goes through PackageFileSystem so that tests can make any single step fail (they run as
// root, so permissions cannot). Every operation returns 0 or an errno value.
#pragma once

#include <optional>
#include <string>
#include <vector>
#include <string_view>

namespace zm {

struct ConfigPackage;
struct PackageFile;

enum class PathKind { None, Directory, Other };

class PackageFileSystem {
 public:
  virtual ~PackageFileSystem() = default;
  // What is at the path, without following a symbolic link (a link is Other).
  virtual int Inspect(const std::string& path, PathKind* kind) = 0;
  // A new empty directory from a template ending in "XXXXXX", with exactly the permission bits
  // `mode`.
  virtual int MakeTempDir(const std::string& pathTemplate, std::string* made, unsigned mode) = 0;
  // Creates a new file (never through a link) with exactly the permission bits `mode`, writes all
  // of `data` and fsyncs it.
  virtual int WriteFileSynced(const std::string& path, std::string_view data, unsigned mode) = 0;
  virtual int SyncDirectory(const std::string& path) = 0;
  // Swaps two existing paths atomically (renameat2 RENAME_EXCHANGE). ENOSYS, EINVAL or ENOTSUP
  // when the file system cannot.
  virtual int Exchange(const std::string& a, const std::string& b) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Removes a file, a link or a whole directory tree; never follows a symbolic link.
  virtual int RemoveTree(const std::string& path) = 0;
  // Renames `from` to `to` only where nothing is at `to` (renameat2 RENAME_NOREPLACE): EEXIST when
  // something is. ENOSYS, EINVAL or ENOTSUP when the file system cannot.
  virtual int RenameNoReplace(const std::string& from, const std::string& to);
  // A new directory at exactly `path` (EEXIST when anything is there).
  virtual int MakeDirectory(const std::string& path, unsigned mode);
  // Removes the directory at `path` only while it is empty (ENOTEMPTY otherwise).
  virtual int RemoveEmptyDirectory(const std::string& path);
};

// The real file system.
PackageFileSystem& PosixPackageFileSystem();
// The file system a save uses; null restores the real one.
void SetPackageFileSystem(PackageFileSystem* fs);
PackageFileSystem& CurrentPackageFileSystem();

// Writes `package` as the directory `path`. The files go into a fresh hidden directory beside it
// (".NAME.new-XXXXXX"), are synced, and the directory is renamed ".NAME.saved-XXXXXX" once it is
// complete; then it is swapped into place and a previous package at `path` is kept as path + "~"
// (an older backup there is removed). The new package takes the permission bits of the one it
// replaces. Hidden directories left beside the package by interrupted saves are removed first.
//
// Where the file system cannot exchange two paths atomically, the previous package is renamed to
// path + "~" and then the new one to `path`: if the program dies between the two, `path` is
// missing, the previous package is the backup and the new one is the complete hidden copy that
// FindInterruptedSave finds. On failure the previous package stays at `path` untouched and the
// errno value of the failed step is returned.
int SavePackageDirectory(const std::string& path, const ConfigPackage& package);

// Writes `package` complete and synced into a fresh hidden directory beside `path`
// (".NAME.new-XXXXXX" while it is written, ".NAME.saved-XXXXXX" once complete) and gives its path
// in *copy. Nothing else is touched: nothing at `path` or beside it is looked at, moved or
// removed. On failure nothing is left. 0 or an errno value.
int WritePackageCopy(const std::string& path, const ConfigPackage& package, std::string* copy);

// Moves the directory `copy` to `path` only where nothing is: it never replaces, exchanges or
// backs up anything. EEXIST when something is at `path`, or came there meanwhile. Where the file
// system refuses a rename that will not replace, a directory made at `path` holds the name (its
// making fails where anything is) and the copy is renamed over it, which a rename does only to
// an empty directory: whatever was put into it meanwhile stays, and the move fails (EEXIST).
// The copy stays where it was on failure. 0 or an errno value.
int PlacePackageCopy(const std::string& copy, const std::string& path);

// The complete hidden copy (".NAME.saved-XXXXXX", the newest one) that a save interrupted between
// its renames left beside `path`, when nothing is at `path`.
std::optional<std::string> FindInterruptedSave(const std::string& path);

// The names of the packages in `folder` that a save interrupted between its renames left missing,
// each with its complete hidden copy beside it, in name order. At most `maxEntries` entries of the
// folder are looked at.
std::vector<std::string> PackagesLeftMissingIn(const std::string& folder, size_t maxEntries = 100000);

// The package that the hidden copy at `copyPath` stands for: "FOLDER/NAME.zxml" when `copyPath`
// is "FOLDER/.NAME.zxml.saved-XXXXXX", nothing is at the package's path and this copy is the one
// FindInterruptedSave finds for it (the newest). Nothing otherwise.
std::optional<std::string> PackageLeftMissingBy(const std::string& copyPath);

// Opens the package directory at `path` for a load: its files are read later, one by one, as
// ReadPackageFile asks for them. Nothing is read here. 0 or an errno value.
int ReadPackageDirectory(const std::string& path, ConfigPackage* package);
// A file of a package directory, read to be parsed: its bytes in one buffer from the XML parser's
// allocator, which a document parsed in place takes over (Release), or why it was not read.
struct DiskFile {
  DiskFile() = default;
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;
  DiskFile(DiskFile&& other) noexcept;
  DiskFile& operator=(DiskFile&& other) noexcept;
  ~DiskFile();
  // The buffer, handed over to whoever frees it with the parser's deallocator.
  char* Release() noexcept;

  char* data = nullptr;
  size_t size = 0;
  bool tooLarge = false;  // beyond its bound: nothing was kept
  long long fileSize = 0;  // what it held when found too large (at least that much)
  std::string readError;  // the system's word when reading failed (nothing is kept)
};

// Reads file `name` of the package's directory: a regular file (no link followed) of at most
// `maxBytes` bytes (0 or less, or beyond kNodesmithMaxFileBytes: that cap); a larger one is
// `tooLarge` and is not read. The file is read once, into a buffer sized from its length. 0, or
// ENOENT when the directory holds no regular file of that name.
int ReadPackageFile(const ConfigPackage& package, const std::string& name, long maxBytes, DiskFile* file);
// The bound a file is read within: `maxBytes`, or the cap when that is 0 or less or beyond it.
long FileByteBound(long maxBytes);

}  // namespace zm
