#pragma once

// What the JACK server knows of a client's name, which libjack does not
// always tell: whether a name is taken, and under which name a client was
// really registered.  Main thread only; each asks the server.

#include <jack/jack.h>
#include <string>

/// Whether a client of the server has the name `name`, asked through a
/// client of its own: JACK 2 refuses a name that is taken as a server error,
/// without saying why.
bool jack_client_name_in_use(const std::string& name);

/// Whether the server registered `client` under another name than `name`,
/// the exact name it asked for.  PipeWire's JACK renames a client whose
/// name is taken ("name-35") even when the exact name is asked for, and
/// still reports the name asked for; the server's record of who holds the
/// name tells.
bool jack_client_renamed(jack_client_t* client, const std::string& name);

/// The name under which the server registered `client`, which other
/// clients see in a patchbay; PipeWire's JACK reports the name asked for
/// even when it varied it.
std::string jack_client_registered_name(jack_client_t* client);
