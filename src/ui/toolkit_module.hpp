#pragma once

// Modules of the project's own that bring a second toolkit into a front
// end's process only when a plugin UI needs it (GTK 2 into bexo-qt, Qt 5
// into bexo-gtk), and helper programs that run such a UI in a process of
// its own where it cannot share the host's.  The programs do not link them: a program runs where
// that toolkit is not installed, and pays for it only with such a UI.
// They are installed in lib/bexo/modules beside the programs' bin, and the build
// tree keeps the same layout.  Main thread only.

#include <string>

/// The path of the module `file_name` ("bexo-gtk2-ui.so") beside this
/// program: <the executable's directory>/../lib/bexo/modules/<file_name>.  Empty
/// when the executable's path cannot be read.
std::string toolkit_module_path(const char* file_name);

/// Whether the module `file_name` is installed beside this program.
bool toolkit_module_exists(const char* file_name);

/// The path of the helper program `file_name` ("bexo-ui-gtk2") that runs
/// a plugin UI in a process of its own (ui_process.hpp): <the executable's
/// directory>/../lib/bexo/<file_name>.  Empty as toolkit_module_path.
std::string toolkit_helper_path(const char* file_name);

/// Whether the helper program `file_name` is installed beside this program.
bool toolkit_helper_exists(const char* file_name);

/// Loads the module `file_name` once and returns what its entry point
/// `entry` (a function of no arguments) returns: the module's table of
/// functions, which stays valid for the rest of the process (a toolkit
/// cannot be unloaded).  Null after storing why in `*error`.
const void* toolkit_module_load(const char* file_name, const char* entry, std::string* error);
