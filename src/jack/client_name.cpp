/*
 * Answers questions about client names by asking the server which client UUID holds a name, so
 * names are compared by their holder and not by their text.
 */
#include "jack/client_name.hpp"

#include <cstring>
#include <jack/session.h> // jack_client_get_uuid

bool jack_client_name_in_use(const std::string& name) {
  // A probe client of its own, which never starts a server: when none can be opened, the name
  // counts as free.
  jack_client_t* probe = jack_client_open("bexo-name-probe", JackNoStartServer, nullptr);
  if (!probe) {
    return false;
  }
  char* uuid = jack_get_uuid_for_client_name(probe, name.c_str());
  const bool in_use = uuid != nullptr;
  jack_free(uuid);
  jack_client_close(probe);
  return in_use;
}

bool jack_client_renamed(jack_client_t* client, const std::string& name) {
  char* own = jack_client_get_uuid(client);
  char* holder = jack_get_uuid_for_client_name(client, name.c_str());
  // With no UUID of its own, the client is not called renamed; otherwise it is renamed when
  // nobody, or another client, holds the name.
  const bool renamed = own && (!holder || std::strcmp(own, holder) != 0);
  jack_free(own);
  jack_free(holder);
  return renamed;
}

std::string jack_client_registered_name(jack_client_t* client) {
  char* uuid = jack_client_get_uuid(client);
  char* name = uuid ? jack_get_client_name_by_uuid(client, uuid) : nullptr;
  // When the server's lookup fails, the name libjack reports stands in.
  std::string registered = name ? name : jack_get_client_name(client);
  jack_free(name);
  jack_free(uuid);
  return registered;
}
