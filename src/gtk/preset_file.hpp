#pragma once

// The current preset as a file on disk: where it is, and whether it may be
// saved over or deleted.  The window's actions and title follow these.

#include <string>

struct Host;

/// The local path of the current preset's file, or "" when there is no
/// current preset or it is not a file.
std::string current_preset_file(const Host* host);

/// Whether the current preset is a file that can be saved over.
bool preset_is_file(const Host* host);

/// Whether the current preset's bundle manifest may be written by us.
bool preset_is_deletable(const Host* host);
