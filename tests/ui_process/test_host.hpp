#pragma once

// The host's side of one helper program for the UI process tests: the
// parent X window, the socket and the process, with a URID map of the
// test's own that answers the helper's requests.

#include "harness/desktop.hpp"
#include "ui_protocol/ui_channel.hpp"
#include "ui_protocol/ui_message.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

// Last, and its macro None undone: GoogleTest has a type of that name.
#include <X11/Xlib.h>
#undef None

using namespace std::chrono_literals;

/// The fixtures' gain, the port their UIs show and write.
inline constexpr uint32_t gain_port = 2;

/// A UI as UI_OPEN names it.
struct UiSpec {
  std::string plugin;
  std::string ui;
  std::string type;
  std::string bundle;
  std::string binary;
  std::vector<std::string> ports;
};

/// The command that starts the helper program at `path` on the socket.
inline std::vector<std::string> helper(const char* path) {
  return {path, "--socket=3"};
}

struct Received {
  uint32_t type = 0;
  std::vector<uint8_t> body;
  UiMessage view() const { return {type, body.data(), static_cast<uint32_t>(body.size())}; }
};

// The host's side of one helper: its parent window, its socket and the
// process, killed if a test leaves it running.
class TestHost {
public:
  /// Runs `command` (the helper, or something that starts it) with the
  /// socket as fd 3 and `extra_fd`, when given, left open as fd 4.
  explicit TestHost(const std::vector<std::string>& command, int extra_fd = -1) {
    display = XOpenDisplay(nullptr);
    EXPECT_NE(display, nullptr);
    if (!display) {
      return;
    }
    parent =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 480, 0, 0, 0xffffff);
    XMapWindow(display, parent);
    XSync(display, False);
    int fds[2];
    EXPECT_EQ(ui_channel_pair(fds), 0);
    fd = fds[0];
    pid = spawn(command, fds[1], extra_fd, environment());
    close(fds[1]);
  }

  ~TestHost() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      exit_status(pid);
    }
    if (fd >= 0) {
      close(fd);
    }
    if (display) {
      XDestroyWindow(display, parent);
      XCloseDisplay(display);
    }
  }

  void send(uint32_t type, std::initializer_list<std::span<const uint8_t>> parts) {
    ASSERT_EQ(ui_writer_queue(&writer, type, parts), 0);
    ASSERT_EQ(ui_writer_flush(&writer, fd, true), 0);
  }

  void send_text(uint32_t type, const std::string& text) {
    send(type, {{reinterpret_cast<const uint8_t*>(text.data()), text.size()}});
  }

  void open(const UiSpec& spec) {
    const UiOpen open{parent, 48000.0f, 30.0f, 1.0f,
                      1,      512,      8192,  static_cast<uint32_t>(spec.ports.size())};
    std::string strings;
    for (const std::string& s : {spec.plugin, spec.ui, spec.type, spec.bundle, spec.binary}) {
      strings += s + '\0';
    }
    for (const std::string& symbol : spec.ports) {
      strings += symbol + '\0';
    }
    send(UI_OPEN,
         {ui_bytes(open), {reinterpret_cast<const uint8_t*>(strings.data()), strings.size()}});
  }

  void port_event(float gain) {
    const UiPortData port{gain_port, 0};
    send(UI_PORT_EVENT, {ui_bytes(port), ui_bytes(gain)});
  }

  /// The next message of `type` within `limit`, answering URID requests
  /// and keeping every other message in `others`.
  std::optional<Received> await(uint32_t type, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      Received message;
      if (!next(end, &message)) {
        return std::nullopt;
      }
      if (message.type == UI_MAP || message.type == UI_UNMAP) {
        answer(message);
      } else if (message.type == type) {
        return message;
      } else {
        others.push_back(message);
      }
    }
  }

  /// The helper's exit status (see exit_status in desktop.hpp).
  int status(std::chrono::seconds limit = 15s) {
    const int result = exit_status(pid, limit);
    pid = -1;
    return result;
  }

  Display* display = nullptr;
  Window parent = 0;
  int fd = -1;
  pid_t pid = -1;
  /// Send these before answering the first URID request: the helper must
  /// keep them and handle them once its round trip is over.
  std::vector<Received> before_first_answer;
  std::vector<Received> others;
  std::map<std::string, uint32_t> urids;

private:
  // The test's environment with a home of the helper's own, so that
  // nothing a toolkit saves reaches the user's.
  std::vector<std::string> environment() const {
    std::vector<std::string> entries = home.env();
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('=') + 1);
      if (std::none_of(entries.begin(), entries.end(),
                       [&](const std::string& own) { return own.starts_with(name); })) {
        entries.push_back(entry);
      }
    }
    return entries;
  }

  static pid_t spawn(const std::vector<std::string>& command, int socket, int extra_fd,
                     const std::vector<std::string>& environment) {
    std::vector<char*> envp;
    for (const std::string& entry : environment) {
      envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const std::string& arg : command) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      // Out of the way first, so that neither lands on the other's number;
      // dup2 leaves the copies without close-on-exec.
      const int high_socket = fcntl(socket, F_DUPFD, 100);
      const int high_extra = extra_fd >= 0 ? fcntl(extra_fd, F_DUPFD, 100) : -1;
      if (high_socket < 0 || dup2(high_socket, 3) < 0 ||
          (high_extra >= 0 && dup2(high_extra, 4) < 0)) {
        _exit(127);
      }
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    return child;
  }

  bool next(std::chrono::steady_clock::time_point end, Received* message) {
    for (;;) {
      UiMessage view{};
      const int status = ui_reader_next(&reader, &view);
      if (status == UI_CHANNEL_OK) {
        message->type = view.type;
        message->body.assign(view.body, view.body + view.size);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (status != UI_CHANNEL_EMPTY || left.count() <= 0 ||
          !ui_channel_wait(fd, static_cast<int>(left.count())) ||
          ui_reader_fill(&reader, fd) == UI_CHANNEL_CLOSED) {
        return false;
      }
    }
  }

  // URIDs far from 1, so that a helper which mapped by itself would hand
  // its UI numbers the host never gave.
  void answer(const Received& request) {
    for (const Received& early : before_first_answer) {
      send(early.type, {{early.body.data(), early.body.size()}});
    }
    before_first_answer.clear();
    UiUrid urid{};
    std::string uri;
    std::string_view text;
    if (request.type == UI_MAP && ui_message_read_text(request.view(), &text)) {
      uri = text;
      urid.urid = urids.emplace(uri, 1000 + static_cast<uint32_t>(urids.size())).first->second;
    } else if (ui_message_read_fixed(request.view(), &urid)) {
      const auto known = std::find_if(urids.begin(), urids.end(),
                                      [&](const auto& entry) { return entry.second == urid.urid; });
      uri = known == urids.end() ? "" : known->first;
    }
    send(UI_URID, {ui_bytes(urid), {reinterpret_cast<const uint8_t*>(uri.data()), uri.size()}});
  }

  const TempHome home;
  UiReader reader{};
  UiWriter writer{};
};
