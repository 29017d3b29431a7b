#include "cli/main_loop.hpp"

#include "cli/bexo_cli.hpp"
#include "cli/terminal.hpp"
#include "command/command.hpp"
#include "command/control_text.hpp"
#include "host/frontend.hpp"
#include "host/host.hpp"
#include "host/periodic_update.hpp"
#include "osc/osc_server.hpp"
#include "state/control.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

constexpr char prompt[] = "bexo> ";

// A timer that fires at the update rate.
int make_timer(float rate_hz) {
  const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  const auto period_ns = static_cast<long>(1e9 / rate_hz);
  const timespec period{period_ns / 1000000000L, period_ns % 1000000000L};
  const itimerspec spec{period, period};
  if (fd >= 0 && timerfd_settime(fd, 0, &spec, nullptr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Answers go to the standard output stream, each line whole, errors on a
// line of their own; a script reading a pipe sees each answer at once.
void print_result(const CommandResult& result) {
  std::string text;
  for (const std::string& line : result.lines) {
    text += line + "\n";
  }
  if (!result.error.empty()) {
    text += "error: " + result.error + "\n";
  }
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

void run_line(Host* host, std::string_view line) {
  CliApp* app = cli_app(host);
  const CommandResult result = command_run(host, line);
  print_result(result);
  if (result.monitor >= 0) {
    app->monitoring = result.monitor == 1;
    control_watch_reset(&app->outputs, host);
  }
  if (result.quit) {
    host->frontend->gui_close(host);
  }
}

void end_of_input(Host* host) {
  CliApp* app = cli_app(host);
  if (app->line.exit_on_eof) {
    host->frontend->gui_close(host);
  } else if (terminal_active()) {
    std::fputs("(\"quit\" ends bexo-cli)\n", stdout);
    std::fflush(stdout);
  }
}

bool on_terminal_line(void* data, const char* line) {
  auto* host = static_cast<Host*>(data);
  if (line) {
    run_line(host, line);
  } else {
    end_of_input(host);
  }
  return !cli_app(host)->quit;
}

// Longer than any command: what a script sends beyond it is dropped up to
// the next line end, so that no input can make the program hold it all.
constexpr size_t max_line = 64 * 1024;

// Takes `n` more bytes of a script into the line being gathered.
void gather(CliApp* app, const char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] == '\n') {
      app->lines.push_back(app->dropping ? std::string() : app->partial);
      app->partial.clear();
      app->dropping = false;
    } else if (app->partial.size() < max_line) {
      app->partial += bytes[i];
    } else if (!app->dropping) {
      app->dropping = true;
      app->partial.clear();
      app->lines.emplace_back(1, '\0'); // stands for the line that was too long
    }
  }
}

// A script's input: whole lines are run as they come; at its end, what is
// left is a last line.
void read_script(Host* host) {
  CliApp* app = cli_app(host);
  std::array<char, 4096> buffer{};
  const ssize_t n = read(STDIN_FILENO, buffer.data(), buffer.size());
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
    return;
  }
  gather(app, buffer.data(), n > 0 ? static_cast<size_t>(n) : 0);
  if (n <= 0 && !app->partial.empty() && !app->dropping) {
    app->lines.push_back(app->partial);
  }
  for (const std::string& line : app->lines) {
    if (app->quit) {
      break;
    }
    if (line.size() == 1 && line[0] == '\0') {
      print_result({{}, "a line longer than 65536 bytes was dropped", false, -1});
    } else {
      run_line(host, line);
    }
  }
  app->lines.clear();
  if (n <= 0) {
    app->reading = false;
    app->partial.clear();
    end_of_input(host);
  }
}

void print_output_changes(Host* host) {
  CliApp* app = cli_app(host);
  if (!app->monitoring) {
    return;
  }
  std::string text;
  for (const Control* control : control_watch_changes(&app->outputs, host, true)) {
    text += std::string(lilv_node_as_string(control->symbol.get())) + " = " +
            control_value_text(host, control) + "\n";
  }
  if (!text.empty()) {
    terminal_print_above(stdout, text);
  }
}

void tick(Host* host, int timer) {
  uint64_t expirations = 0;
  if (read(timer, &expirations, sizeof(expirations)) != sizeof(expirations)) {
    return;
  }
  if (periodic_update(host) >= 0) {
    print_output_changes(host);
    if (CliApp* app = cli_app(host); app->osc) {
      osc_server_update(app->osc, host);
    }
  }
}

} // namespace

int cli_main_loop(Host* host) {
  CliApp* app = cli_app(host);
  const int timer = make_timer(host->settings.ui_rate_hz);
  if (timer < 0) {
    host_log(&host->log, LOG_LEVEL_ERROR, "No timer for the update");
    return 1;
  }
  control_watch_reset(&app->outputs, host);
  if (isatty(STDIN_FILENO)) {
    terminal_start(host, prompt, on_terminal_line, host);
  }
  while (!app->quit) {
    std::array<pollfd, 2> fds{{{timer, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}}};
    const nfds_t count = app->reading ? 2 : 1;
    if (poll(fds.data(), count, -1) < 0) {
      if (errno == EINTR) {
        continue; // a signal: the next tick sees it
      }
      host_log(&host->log, LOG_LEVEL_ERROR, "Waiting for input failed: %s", strerror(errno));
      host->frontend->gui_close(host);
      break;
    }
    if (fds[0].revents & POLLIN) {
      tick(host, timer);
    }
    if (!app->quit && count == 2 && fds[1].revents) {
      if (terminal_active() && (fds[1].revents & (POLLHUP | POLLERR))) {
        app->reading = false; // the terminal went away
        end_of_input(host);
      } else if (terminal_active()) {
        terminal_read();
      } else {
        read_script(host);
      }
    }
  }
  terminal_stop();
  close(timer);
  return 0;
}
