#pragma once

// What a plugin UI's shared object links, read from its ELF dynamic section
// without loading it: a UI that would bring a toolkit into a process that
// already runs one of its own must be known before it is instantiated.

/// Whether the shared object at `path` needs (DT_NEEDED) a library whose
/// name starts with `prefix`.  False for a file that cannot be read or is
/// no well-formed 64-bit ELF object of this machine's byte order.
bool binary_needs_library(const char* path, const char* prefix);
