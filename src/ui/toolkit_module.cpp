/*
 * Finds the project's toolkit modules and helper programs relative to the running executable, and
 * loads a module to call its entry function. own_library_directory reads /proc/self/exe. Every
 * path function returns empty when that read fails, and the exists functions then report false.
 * toolkit_module_load opens the module with dlopen, looks up the entry and returns what it gives.
 */
#include "ui/toolkit_module.hpp"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace {

// <the executable's directory>/../lib/bexo, or empty.
std::filesystem::path own_library_directory() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return {};
  }
  // For /usr/bin/bexo-qt: the first parent is /usr/bin, the second /usr, giving /usr/lib/bexo.
  return program.parent_path().parent_path() / "lib" / "bexo";
}

bool is_file(const std::string& path) {
  std::error_code error;
  // The error_code overload makes a missing or unreadable path give false instead of throwing.
  return !path.empty() && std::filesystem::is_regular_file(path, error);
}

} // namespace

std::string toolkit_module_path(const char* file_name) {
  const std::filesystem::path directory = own_library_directory();
  return directory.empty() ? std::string() : (directory / "modules" / file_name).string();
}

bool toolkit_module_exists(const char* file_name) {
  return is_file(toolkit_module_path(file_name));
}

std::string toolkit_helper_path(const char* file_name) {
  const std::filesystem::path directory = own_library_directory();
  return directory.empty() ? std::string() : (directory / file_name).string();
}

bool toolkit_helper_exists(const char* file_name) {
  return is_file(toolkit_helper_path(file_name));
}

const void* toolkit_module_load(const char* file_name, const char* entry, std::string* error) {
  const std::string path = toolkit_module_path(file_name);
  // Local: the module's toolkit must not lend its symbols to plugin UIs
  // of another toolkit loaded later.  Loading it again only counts up.
  void* module = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    // dlerror is null when dlopen was never called because the path was empty, hence the fallback
    // message.
    const char* why = dlerror();
    *error = why ? why : "cannot find the program's own directory";
    return nullptr;
  }
  using Entry = const void* (*)();
  const auto function = reinterpret_cast<Entry>(dlsym(module, entry));
  if (!function) {
    *error = path + " has no " + entry;
    return nullptr;
  }
  // The entry function is called on every load, not only the first.
  return function();
}
