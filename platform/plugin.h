// Loading plug-in modules (Nodesmith.so, WandLink.so).
//
// A module is opened with dlopen(RTLD_NOW) by an absolute path inside the program's own plug-in
// directory (found from /proc/self/exe), never by a bare name, the working directory or an
// environment variable. Binding succeeds only when every needed symbol resolves; otherwise the
// module is closed again and nothing is bound.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zm {

// Directory of the running program's executable ("" when it cannot be found).
std::string ExecutableDirectory();
// "<executable directory>/plugins".
std::string PluginDirectory();

class PluginModule {
 public:
  PluginModule() = default;
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  // Opens `path` (must be absolute) and resolves every name in `symbols`. On any failure the
  // module stays closed and Error() says why.
  bool Open(const std::string& path, const std::vector<std::string>& symbols);
  // Opens PluginDirectory()/fileName.
  bool OpenFromPluginDirectory(std::string_view fileName, const std::vector<std::string>& symbols);
  void Close();

  bool IsOpen() const noexcept { return handle_ != nullptr; }
  // The address of a symbol resolved at Open (null for a name not asked for).
  void* Symbol(std::string_view name) const;
  template <class Fn>
  Fn Function(std::string_view name) const {
    return reinterpret_cast<Fn>(Symbol(name));
  }
  const std::string& Error() const noexcept { return error_; }

 private:
  void* handle_ = nullptr;
  std::vector<std::pair<std::string, void*>> bound_;
  std::string error_;
};

}  // namespace zm
