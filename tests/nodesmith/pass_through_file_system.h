// A package file system for the tests that make one step of a save fail, refuse or race: every
// step passes through to the real file system, and a test overrides only the steps it changes.
#pragma once

#include <string>
#include <string_view>

#include "nodesmith/package_fs.h"

namespace zm::test {

class PassThroughFileSystem : public PackageFileSystem {
 public:
  int Inspect(const std::string& p, PathKind* k) override { return real().Inspect(p, k); }
  int MakeTempDir(const std::string& t, std::string* m, unsigned mode) override { return real().MakeTempDir(t, m, mode); }
  int WriteFileSynced(const std::string& p, std::string_view d, unsigned mode) override {
    return real().WriteFileSynced(p, d, mode);
  }
  int SyncDirectory(const std::string& p) override { return real().SyncDirectory(p); }
  int Exchange(const std::string& a, const std::string& b) override { return real().Exchange(a, b); }
  int Rename(const std::string& f, const std::string& t) override { return real().Rename(f, t); }
  int RemoveTree(const std::string& p) override { return real().RemoveTree(p); }
  int RenameNoReplace(const std::string& f, const std::string& t) override { return real().RenameNoReplace(f, t); }
  int MakeDirectory(const std::string& p, unsigned mode) override { return real().MakeDirectory(p, mode); }
  int RemoveEmptyDirectory(const std::string& p) override { return real().RemoveEmptyDirectory(p); }

 protected:
  static PackageFileSystem& real() { return PosixPackageFileSystem(); }
};

}  // namespace zm::test
