/*
 * Stands in for an NSM session server on UDP, so that tests can drive an NSM client over OSC. One
 * liblo server thread hands every incoming message to receive. receive decodes it, registers
 * announcing clients, answers announces as configured, and appends the message to a log under
 * `mutex`, waking waiters on `arrived`. Test threads send from the same socket through send,
 * serialised by `sending`. They read the log with next and next_reply, each of which takes an
 * entry once, or with received, which returns every match. Clients are numbered in the order of
 * their first announce, keyed by their "host:port".
 */
#include "harness/nsm_server.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <lo/lo.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace {

// liblo packs OSC arguments at 4-byte boundaries, so a lo_arg may be less
// aligned than its union: read one through its address, never a member.
const char* string_arg(const lo_arg* arg) {
  // The pointer refers to the message's own data; decode copies it into a std::string before the
  // handler returns.
  return reinterpret_cast<const char*>(arg);
}

template <typename T>
T number_arg(const lo_arg* arg) {
  T value{};
  // memcpy reads the value byte by byte, whatever the alignment.
  std::memcpy(&value, arg, sizeof(value));
  return value;
}

constexpr const char* announce_path = "/nsm/server/announce";

void report_error(int number, const char* message, const char* where) {
  std::fprintf(stderr, "nsm server: liblo error %d: %s (%s)\n", number, message ? message : "",
               where ? where : "");
}

NsmMessage decode(const char* path, const char* types, lo_arg** argv, int argc) {
  NsmMessage message;
  message.path = path ? path : "";
  message.types = types ? types : "";
  // Strings and symbols go into one list, and ints and floats into their own, each list in message
  // order. Decoding stops at the end of `types` or of argc, whichever comes first.
  for (int i = 0; types && i < argc && types[i]; ++i) {
    switch (types[i]) {
    case LO_STRING:
      message.strings.emplace_back(string_arg(argv[i]));
      break;
    case LO_SYMBOL:
      message.strings.emplace_back(string_arg(argv[i]));
      break;
    case LO_INT32:
      message.ints.push_back(number_arg<int32_t>(argv[i]));
      break;
    case LO_FLOAT:
      message.floats.push_back(number_arg<float>(argv[i]));
      break;
    default:
      // The protocol uses no other kind; `types` still shows it was there.
      break;
    }
  }
  return message;
}

} // namespace

NsmServer::NsmServer() {
  // Port "0": the system picks a free one, so tests never collide (liblo's
  // own guesses are alike in processes started together).  liblo then
  // reports port 0, so the socket tells the real one.
  thread = lo_server_thread_new("0", report_error);
  // On failure, thread stays null: stop does nothing and every send returns false.
  if (!thread) {
    return;
  }
  const int fd = lo_server_get_socket_fd(lo_server_thread_get_server(thread));
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.ss_family == AF_INET6
                   ? reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port
                   : reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  // The programs a test starts must not hold the server's socket: a stopped
  // server would still be there to them.
  fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  // Null path and null types register one handler for every message.
  lo_server_thread_add_method(thread, nullptr, nullptr, on_message, this);
  if (lo_server_thread_start(thread) != 0) {
    // A thread that failed to start is freed, leaving the server in the same state as a failed
    // creation.
    lo_server_thread_free(thread);
    thread = nullptr;
  }
}

NsmServer::~NsmServer() {
  stop();
}

std::string NsmServer::url() const {
  return "osc.udp://127.0.0.1:" + std::to_string(port) + "/";
}

void NsmServer::stop() {
  // Nothing happens once the server is stopped, so stop runs safely from the destructor after an
  // explicit call.
  if (!thread) {
    return;
  }
  // Stopping joins the thread, whose handler may be waiting to send; so the
  // send lock is taken only for freeing the socket.
  lo_server_thread_stop(thread);
  std::lock_guard lock(sending);
  lo_server_thread_free(thread);
  thread = nullptr;
}

void NsmServer::answer_announce(AnnounceAnswer answer, int code, const std::string& message) {
  // Takes effect on the next announce; an announce already answered is not sent again.
  std::lock_guard lock(mutex);
  announce_answer = answer;
  error_code = code;
  error_message = message;
}

void NsmServer::delay_announce_answer(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex);
  announce_delay = delay;
}

int NsmServer::on_message(const char* path, const char* types, lo_arg** argv, int argc,
                          lo_message message, void* self) {
  static_cast<NsmServer*>(self)->receive(path, types, argv, argc, message);
  // Returning 0 marks the message handled, so liblo tries no other method.
  return 0;
}

void NsmServer::receive(const char* path, const char* types, lo_arg** argv, int argc,
                        lo_message message) {
  NsmMessage received = decode(path, types, argv, argc);
  if (received.path == announce_path) {
    std::chrono::milliseconds delay;
    {
      std::lock_guard lock(mutex);
      delay = announce_delay;
    }
    // The sleep happens on the server thread outside the lock, so every message behind the
    // announce waits too, while tests can still read the log.
    std::this_thread::sleep_for(delay);
  }
  const lo_address source = lo_message_get_source(message);
  const char* host = source ? lo_address_get_hostname(source) : nullptr;
  const char* source_port = source ? lo_address_get_port(source) : nullptr;
  const std::string host_name = host ? host : "";
  const std::string port_name = source_port ? source_port : "";
  // The source address is the key that ties later messages to their client; without a source, the
  // key is ":".
  received.from = host_name + ":" + port_name;
  {
    std::lock_guard lock(mutex);
    // Only an announce with exactly three strings and three ints registers a client; any other
    // announce is only logged.
    if (received.path == announce_path && received.types == "sssiii") {
      received.client = register_announce(received.from, host_name, port_name, received);
      // Answered before it is logged, so that whatever a test sends once it
      // saw the client arrive reaches the client after the answer, as it
      // would from a real server.
      answer(host_name, port_name);
    } else if (const auto known_client = index_of.find(received.from);
               known_client != index_of.end()) {
      received.client = known_client->second;
    }
    log.push_back({std::move(received), false});
  }
  arrived.notify_all();
}

int NsmServer::register_announce(const std::string& from, const std::string& host,
                                 const std::string& port, const NsmMessage& message) {
  NsmAnnounce announce{message.strings[0], message.strings[1], message.strings[2],
                       message.ints[0],    message.ints[1],    message.ints[2]};
  // A repeat announce from the same address replaces the stored announce and keeps the client's
  // index.
  if (const auto found = index_of.find(from); found != index_of.end()) {
    known[found->second].announce = std::move(announce);
    return found->second;
  }
  known.push_back({host, port, std::move(announce)});
  const int index = static_cast<int>(known.size()) - 1;
  index_of[from] = index;
  return index;
}

void NsmServer::answer(const std::string& host, const std::string& port) {
  // With silence, nothing is sent, and the client waits on its own.
  if (announce_answer == AnnounceAnswer::silence) {
    return;
  }
  const lo_address to = lo_address_new(host.c_str(), port.c_str());
  std::lock_guard lock(sending);
  const lo_server server = lo_server_thread_get_server(thread);
  // A welcome is a /reply naming the announce path, followed by three fixed texts; otherwise an
  // /error carries the configured code and message.
  if (announce_answer == AnnounceAnswer::welcome) {
    lo_send_from(to, server, LO_TT_IMMEDIATE, "/reply", "ssss", announce_path, welcome_message,
                 server_name, server_capabilities);
  } else {
    lo_send_from(to, server, LO_TT_IMMEDIATE, "/error", "sis", announce_path, error_code,
                 error_message.c_str());
  }
  lo_address_free(to);
}

bool NsmServer::send(int index, const char* path, lo_message message) {
  // Owns `message` and frees it on every path, including a bad index.
  std::string host;
  std::string to_port;
  {
    std::lock_guard lock(mutex);
    if (index < 0 || index >= static_cast<int>(known.size())) {
      lo_message_free(message);
      return false;
    }
    host = known[index].host;
    to_port = known[index].port;
  }
  // The address is copied under `mutex` but sent without it, so receive is not held up during a
  // send.
  const lo_address to = lo_address_new(host.c_str(), to_port.c_str());
  bool sent = false;
  {
    std::lock_guard lock(sending);
    // From the server's own socket, so that the client's answer comes back
    // to it.
    if (thread) {
      // After stop, thread is null and nothing is sent.
      sent = lo_send_message_from(to, lo_server_thread_get_server(thread), path, message) >= 0;
    }
  }
  lo_address_free(to);
  lo_message_free(message);
  return sent;
}

bool NsmServer::send_plain(int index, const char* path) {
  return send(index, path, lo_message_new());
}

bool NsmServer::open(int index, const std::string& path, const std::string& display_name,
                     const std::string& client_id) {
  const lo_message message = lo_message_new();
  // The path, the display name and the client id, in that order.
  lo_message_add_string(message, path.c_str());
  lo_message_add_string(message, display_name.c_str());
  lo_message_add_string(message, client_id.c_str());
  return send(index, "/nsm/client/open", message);
}

bool NsmServer::save(int index) {
  return send_plain(index, "/nsm/client/save");
}

bool NsmServer::show_gui(int index) {
  return send_plain(index, "/nsm/client/show_optional_gui");
}

bool NsmServer::hide_gui(int index) {
  return send_plain(index, "/nsm/client/hide_optional_gui");
}

bool NsmServer::session_is_loaded(int index) {
  return send_plain(index, "/nsm/client/session_is_loaded");
}

template <typename Match>
std::optional<NsmMessage> NsmServer::take(Match match, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex);
  size_t found = 0;
  // The predicate scans the log from the start and leaves `found` at the first untaken match, so
  // messages are taken in arrival order.
  const auto untaken = [&] {
    for (found = 0; found < log.size(); ++found) {
      if (!log[found].taken && match(log[found].message)) {
        return true;
      }
    }
    return false;
  };
  // wait_for checks the predicate before waiting, so a match already in the log returns at once.
  if (!arrived.wait_for(lock, limit, untaken)) {
    return std::nullopt;
  }
  // Marked taken so that the next call finds the following match; a copy is returned.
  log[found].taken = true;
  return log[found].message;
}

std::optional<NsmMessage> NsmServer::next(const std::string& path, std::chrono::milliseconds limit,
                                          int client) {
  return take(
      [&](const NsmMessage& message) {
        // A negative client matches messages from any client.
        return message.path == path && (client < 0 || message.client == client);
      },
      limit);
}

std::optional<NsmMessage> NsmServer::next_reply(const std::string& to_path,
                                                std::chrono::milliseconds limit, int client) {
  return take(
      [&](const NsmMessage& message) {
        // A reply is matched by its first string, the path it answers.
        return (message.path == "/reply" || message.path == "/error") && !message.strings.empty() &&
               message.strings[0] == to_path && (client < 0 || message.client == client);
      },
      limit);
}

std::vector<NsmMessage> NsmServer::received(const std::string& path, int client) const {
  std::lock_guard lock(mutex);
  std::vector<NsmMessage> found;
  // Returns every match, taken or not.
  for (const Entry& entry : log) {
    if (entry.message.path == path && (client < 0 || entry.message.client == client)) {
      found.push_back(entry.message);
    }
  }
  return found;
}

std::optional<NsmAnnounce> NsmServer::wait_for_client(int index, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex);
  if (index < 0 ||
      !arrived.wait_for(lock, limit, [&] { return index < static_cast<int>(known.size()); })) {
    return std::nullopt;
  }
  return known[index].announce;
}

int NsmServer::clients() const {
  std::lock_guard lock(mutex);
  return static_cast<int>(known.size());
}
