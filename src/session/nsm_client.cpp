#include "session/nsm_client.hpp"

#include <cerrno>
#include <cstring>
#include <ctime> // linux/errqueue.h uses timespec without declaring it
#include <fcntl.h>
#include <linux/errqueue.h>
#include <lo/lo.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

struct NsmClient {
  lo_address server;
  lo_server port;
  NsmHandlers handlers;
  NsmAnnounceState announce;
  std::string message;
  bool unreachable; ///< The system reported the server's port closed.
};

namespace {

// liblo packs OSC arguments at 4-byte boundaries, so a lo_arg may be less
// aligned than its union: read one through its address, never a member.
const char* string_arg(const lo_arg* arg) {
  return reinterpret_cast<const char*>(arg);
}

// liblo would print its own complaints on the console; a client that
// cannot listen is reported through its result alone.
void ignore_error(int, const char*, const char*) {}

NsmClient* client_of(void* data) {
  return static_cast<NsmClient*>(data);
}

bool first_is(const char* types, lo_arg** argv, int argc, const char* path) {
  return argc >= 1 && types[0] == 's' && std::strcmp(string_arg(argv[0]), path) == 0;
}

// `/reply "/nsm/server/announce" s:message s:server_name s:capabilities`;
// replies to anything else are not ours to handle.
int on_reply(const char*, const char* types, lo_arg** argv, int argc, lo_message, void* data) {
  NsmClient* client = client_of(data);
  if (first_is(types, argv, argc, nsm_announce_path)) {
    client->announce = NSM_ANNOUNCE_ACCEPTED;
    client->message = argc >= 2 && types[1] == 's' ? string_arg(argv[1]) : "";
  }
  return 0;
}

// `/error "/nsm/server/announce" i:code s:message`.
int on_error(const char*, const char* types, lo_arg** argv, int argc, lo_message, void* data) {
  NsmClient* client = client_of(data);
  if (first_is(types, argv, argc, nsm_announce_path)) {
    client->announce = NSM_ANNOUNCE_REFUSED;
    client->message = argc >= 3 && types[2] == 's' ? string_arg(argv[2]) : "";
  }
  return 0;
}

int on_open(const char*, const char*, lo_arg** argv, int, lo_message, void* data) {
  const NsmHandlers& h = client_of(data)->handlers;
  if (h.open) {
    h.open(h.data, string_arg(argv[0]), string_arg(argv[1]), string_arg(argv[2]));
  }
  return 0;
}

using Request = void (*NsmHandlers::*)(void*);

// The requests without arguments, each handed to its handler.
template <Request handler>
int on_request(const char*, const char*, lo_arg**, int, lo_message, void* data) {
  const NsmHandlers& handlers = client_of(data)->handlers;
  if (handlers.*handler) {
    (handlers.*handler)(handlers.data);
  }
  return 0;
}

int on_ignored(const char*, const char*, lo_arg**, int, lo_message, void*) {
  return 0;
}

void add_methods(NsmClient* client) {
  lo_server port = client->port;
  lo_server_add_method(port, "/reply", nullptr, on_reply, client);
  lo_server_add_method(port, "/error", nullptr, on_error, client);
  lo_server_add_method(port, nsm_open_path, "sss", on_open, client);
  lo_server_add_method(port, nsm_save_path, "", on_request<&NsmHandlers::save>, client);
  lo_server_add_method(port, "/nsm/client/show_optional_gui", "",
                       on_request<&NsmHandlers::show_gui>, client);
  lo_server_add_method(port, "/nsm/client/hide_optional_gui", "",
                       on_request<&NsmHandlers::hide_gui>, client);
  // The server says when all its clients are loaded; nothing here waits
  // for that, so the message is taken and dropped.
  lo_server_add_method(port, "/nsm/client/session_is_loaded", "", on_ignored, nullptr);
}

// The system reports a datagram sent to a closed port only to a socket
// that asks for such reports; without them, a server that is not there
// and a server too busy to read look alike.  liblo leaves its socket open
// across exec: a UI helper or any program started from here would hold
// the session's port.
void prepare_socket(lo_server port) {
  const int fd = lo_server_get_socket_fd(port);
  fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  const int on = 1;
  setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof(on));
  setsockopt(fd, SOL_IPV6, IPV6_RECVERR, &on, sizeof(on));
}

bool is_unreachable_report(const cmsghdr* header) {
  const bool report = (header->cmsg_level == SOL_IP && header->cmsg_type == IP_RECVERR) ||
                      (header->cmsg_level == SOL_IPV6 && header->cmsg_type == IPV6_RECVERR);
  if (!report) {
    return false;
  }
  sock_extended_err error;
  std::memcpy(&error, CMSG_DATA(header), sizeof(error));
  return error.ee_errno == ECONNREFUSED || error.ee_errno == EHOSTUNREACH ||
         error.ee_errno == ENETUNREACH;
}

// Takes every report off the socket: one left there would wake liblo's
// wait at once, every time.
void take_error_reports(NsmClient* client) {
  const int fd = lo_server_get_socket_fd(client->port);
  for (;;) {
    char byte = 0;
    iovec data{&byte, sizeof(byte)};
    alignas(cmsghdr) char control[256];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    if (recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) {
      return;
    }
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header;
         header = CMSG_NXTHDR(&message, header)) {
      client->unreachable = client->unreachable || is_unreachable_report(header);
    }
  }
}

// liblo's result of a send as a status; why a send failed is kept for
// the caller's message.
int sent(NsmClient* client, int result) {
  if (result < 0) {
    const char* why = lo_address_errstr(client->server);
    client->message = why ? why : "the message could not be sent";
    return 1;
  }
  return 0;
}

} // namespace

NsmClient* nsm_client_new(const char* url, const NsmHandlers* handlers) {
  if (!url) {
    return nullptr;
  }
  lo_address server = lo_address_new_from_url(url);
  if (!server || lo_address_get_protocol(server) != LO_UDP) {
    lo_address_free(server);
    return nullptr;
  }
  // Port "0" lets the system choose a free port.  Without a port, liblo
  // tries its own guesses, the same in processes started together, and
  // gives up after a few: clients a session manager starts at once then
  // found no port, and ran outside the session.
  lo_server port = lo_server_new_with_proto("0", LO_UDP, ignore_error);
  if (!port) {
    lo_address_free(server);
    return nullptr;
  }
  auto* client = new NsmClient{server, port, *handlers, NSM_ANNOUNCE_NOT_SENT, {}, false};
  add_methods(client);
  prepare_socket(port);
  return client;
}

void nsm_client_free(NsmClient* client) {
  if (!client) {
    return;
  }
  lo_server_free(client->port);
  lo_address_free(client->server);
  delete client;
}

int nsm_client_announce(NsmClient* client, const char* application_name, const char* capabilities,
                        const char* executable, int pid) {
  const int result = lo_send_from(client->server, client->port, LO_TT_IMMEDIATE, nsm_announce_path,
                                  "sssiii", application_name, capabilities, executable, 1, 1, pid);
  if (sent(client, result)) {
    return 1;
  }
  client->announce = NSM_ANNOUNCE_PENDING;
  return 0;
}

NsmAnnounceState nsm_client_announce_state(const NsmClient* client) {
  return client->announce;
}

const char* nsm_client_message(const NsmClient* client) {
  return client->message.c_str();
}

int nsm_client_receive(NsmClient* client, int timeout_ms) {
  take_error_reports(client);
  int handled = 0;
  while (lo_server_recv_noblock(client->port, handled ? 0 : timeout_ms) > 0) {
    ++handled;
  }
  if (handled) {
    client->unreachable = false;
  }
  take_error_reports(client);
  return handled;
}

bool nsm_client_unreachable(const NsmClient* client) {
  return client->unreachable;
}

int nsm_client_reply(NsmClient* client, const char* to_path, const char* message) {
  return sent(client, lo_send_from(client->server, client->port, LO_TT_IMMEDIATE, "/reply", "ss",
                                   to_path, message));
}

int nsm_client_error(NsmClient* client, const char* to_path, int code, const char* message) {
  return sent(client, lo_send_from(client->server, client->port, LO_TT_IMMEDIATE, "/error", "sis",
                                   to_path, code, message));
}

int nsm_client_notify(NsmClient* client, const char* path) {
  return sent(client, lo_send_from(client->server, client->port, LO_TT_IMMEDIATE, path, ""));
}
