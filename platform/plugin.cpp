/*
 * Finds the program's own directory through the /proc/self/exe link and loads shared objects from
 * absolute paths with dlopen. Open resolves the whole symbol list before it keeps anything.
 * handle_ and bound_ are set together, and only on full success. Symbol answers from bound_ alone,
 * so a name not listed at Open gives null.
 */
#include "platform/plugin.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace zm {

std::string ExecutableDirectory() {
  char buf[PATH_MAX];
  // readlink writes no terminating NUL, so the string is built from exactly n bytes.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // An executable at the root, such as "/prog", gives "/" rather than an empty directory.
  return path.substr(0, slash == 0 ? 1 : slash);
}

std::string PluginDirectory() {
  const std::string dir = ExecutableDirectory();
  return dir.empty() ? std::string() : dir + "/plugins";
}

PluginModule::~PluginModule() { Close(); }

bool PluginModule::Open(const std::string& path, const std::vector<std::string>& symbols) {
  // Closing first releases a module that is already open, even when this Open then fails.
  Close();
  error_.clear();
  if (path.empty() || path[0] != '/') {
    error_ = "plug-in path is not absolute: " + path;
    return false;
  }
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = dlerror();
    error_ = e ? e : "cannot open " + path;
    return false;
  }
  std::vector<std::pair<std::string, void*>> bound;
  bound.reserve(symbols.size());
  for (const auto& name : symbols) {
    // Clears any pending dlerror state before each lookup.
    dlerror();
    void* sym = dlsym(h, name.c_str());
    if (!sym) {
      error_ = "missing symbol " + name + " in " + path;
      dlclose(h);
      return false;
    }
    bound.emplace_back(name, sym);
  }
  handle_ = h;
  bound_ = std::move(bound);
  return true;
}

bool PluginModule::OpenFromPluginDirectory(std::string_view fileName,
                                           const std::vector<std::string>& symbols) {
  if (fileName.empty() || fileName.find('/') != std::string_view::npos) {
    error_ = "bad plug-in file name";
    return false;
  }
  const std::string dir = PluginDirectory();
  if (dir.empty()) {
    error_ = "cannot find the program's directory";
    return false;
  }
  // The name was checked to hold no '/', so the path cannot leave the plug-in directory.
  return Open(dir + "/" + std::string(fileName), symbols);
}

void PluginModule::Close() {
  bound_.clear();
  if (handle_) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

void* PluginModule::Symbol(std::string_view name) const {
  for (const auto& [n, p] : bound_)
    if (n == name) return p;
  return nullptr;
}

}  // namespace zm
