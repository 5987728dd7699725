// A host shared library opened when a run first needs it. The live window's
// SDL and the HTTP client's libcurl are loaded this way: linked into the
// program, they and the few dozen libraries they pull in would be mapped and
// relocated at every start, also by the short runs that only answer a query
// (several times the rest of the start-up's work).
#pragma once

#include <dlfcn.h>

#include <string>

namespace shim {

class HostLibrary {
 public:
  // Opens the library by its file name ("libSDL2-2.0.so.0"); error() says
  // why when it cannot be opened.
  explicit HostLibrary(const char* fileName) : handle_(::dlopen(fileName, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
      const char* reason = ::dlerror();
      error_ = reason != nullptr ? reason : std::string("cannot open ") + fileName;
    }
  }
  // The library stays loaded to the end of the process: its threads and
  // handlers may outlive any owner.
  HostLibrary(const HostLibrary&) = delete;
  HostLibrary& operator=(const HostLibrary&) = delete;

  bool isOpen() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }

  // Points `function` at the library's function `name`; false, with
  // error(), when the library or the function is missing.
  template <typename Function>
  bool bind(Function*& function, const char* name) {
    if (handle_ == nullptr) return false;
    void* symbol = ::dlsym(handle_, name);
    if (symbol == nullptr) {
      error_ = std::string("no function ") + name + " in the library";
      return false;
    }
    function = reinterpret_cast<Function*>(symbol);
    return true;
  }

 private:
  void* handle_;
  std::string error_;
};

}  // namespace shim
