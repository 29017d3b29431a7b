#pragma once

// What a command or a remote peer may do to the running plugin: set a
// control from text, load a preset by URI or label, save the whole state
// into a folder.  Each checks its input first and changes nothing when it
// refuses; the reason is then given as a sentence.  The same operations
// serve the text commands and OSC, so both refuse alike.  Main thread
// only, with the host open.
//
// Statuses: 0 for success, 1 for a refusal or failure whose reason is
// given.

#include <string>
#include <string_view>
#include <vector>

struct Control;
struct Host;

/// A labelled preset of the plugin.
struct PresetEntry {
  std::string uri;
  std::string label;
};

/// The control with this symbol, or null with the reason in `*why`.
Control* action_find_control(Host* host, std::string_view symbol, std::string* why);

/// Set the control `symbol` to the value `text` (see control_text_parse),
/// for the plugin and the window alike.  Returns 0, or 1 with the reason.
int action_set_control(Host* host, std::string_view symbol, std::string_view text,
                       std::string* why);

/// The plugin's labelled presets, by label.
std::vector<PresetEntry> action_list_presets(Host* host);

/// Load the preset whose URI is `name`, or else the one labelled `name`
/// (exactly, or in any case when only one is).  Returns 0 and sets
/// `*loaded` to it, or 1 with the reason.
int action_load_preset(Host* host, std::string_view name, PresetEntry* loaded, std::string* why);

/// Save the whole state into the folder `dir` (made when missing; a state
/// saved there before is replaced), refusing a folder that holds other
/// files, which are the user's.  Returns 0 and sets `*saved` to the
/// folder's absolute path, or 1 with the reason.
int action_save_state(Host* host, std::string_view dir, std::string* saved, std::string* why);
