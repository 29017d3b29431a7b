#include "ui/ui_process.hpp"

#include "base/log.hpp"
#include "base/urid_mapper.hpp"
#include "ui/helper_program.hpp"
#include "ui/toolkit_module.hpp"
#include "ui/ui_host.hpp"
#include "ui/ui_write.hpp"
#include "ui_protocol/ui_channel.hpp"

#include <chrono>
#include <cstring>
#include <lilv/lilv.h>
#include <string>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

struct UiProcess {
  UiHost* host;
  UiProcessHooks hooks;
  pid_t pid; ///< -1 when someone else started the helper.
  int fd;
  UiReader reader;
  UiWriter writer;
  std::string ui_uri;
  std::vector<uint64_t> aligned; ///< For a write's data, which arrives unaligned.
  /// While starting: what the UI is like once it is made.
  bool ready;
  UiReady ready_message;
  std::string failure; ///< Why the helper could not make the UI.
  uint32_t ping_sequence;
  bool ping_waiting;
  Clock::time_point ping_sent;
  bool dropping; ///< Port events are being dropped (warned once).
  uint32_t maps; ///< URIs the helper asked to map.
};

namespace {

constexpr auto ping_interval = std::chrono::seconds(1);

void log_end(UiProcess* process, const std::string& why) {
  host_log(&process->host->log, LOG_LEVEL_WARNING, "The plugin's UI <%s> ended: %s",
           process->ui_uri.c_str(), why.c_str());
}

// Ends a helper that broke the rules: it is killed at once.  Returns 1.
int end_now(UiProcess* process, const std::string& why) {
  if (process->pid > 0) {
    helper_program_reap(process->pid, std::chrono::milliseconds(0));
    process->pid = -1;
  }
  log_end(process, why);
  return 1;
}

// Ends a helper whose socket closed: it is on its way out, and how it
// went says why.  Returns 1.
int end_closed(UiProcess* process) {
  std::string why = "it closed its connection";
  if (process->pid > 0) {
    why = helper_program_describe_exit(helper_program_reap(process->pid, std::chrono::seconds(1)));
    process->pid = -1;
  }
  log_end(process, why);
  return 1;
}

int flush(UiProcess* process) {
  return ui_writer_flush(&process->writer, process->fd, false) ? end_closed(process) : 0;
}

// Returns 0, or 1 when the queue is full: the helper asks without reading
// the answers.
int queue(UiProcess* process, uint32_t type,
          std::initializer_list<std::span<const uint8_t>> parts) {
  return ui_writer_queue(&process->writer, type, parts) == UI_CHANNEL_OK ? 0 : 1;
}

std::span<const uint8_t> text_bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Every URI mapped stays mapped for the rest of the run: a helper may not
// ask for more than any UI needs.
constexpr uint32_t most_maps = 1U << 16;

int answer_map(UiProcess* process, std::string_view uri) {
  if (++process->maps > most_maps) {
    return 1;
  }
  const std::string text(uri);
  LV2_URID_Map* map = urid_mapper_get_map(process->host->urid_mapper);
  const UiUrid answer{map->map(map->handle, text.c_str())};
  return queue(process, UI_URID, {ui_bytes(answer), text_bytes(text)});
}

int answer_unmap(UiProcess* process, UiUrid asked) {
  LV2_URID_Unmap* unmap = urid_mapper_get_unmap(process->host->urid_mapper);
  const char* uri = unmap->unmap(unmap->handle, asked.urid);
  const std::string_view text = uri ? uri : "";
  return queue(process, UI_URID, {ui_bytes(asked), text_bytes(text)});
}

void take_write(UiProcess* process, const UiPortData& port, const void* data, uint32_t size) {
  process->aligned.resize((size + sizeof(uint64_t) - 1) / sizeof(uint64_t));
  std::memcpy(process->aligned.data(), data, size);
  plugin_ui_write(process->host, port.port_index, size, port.protocol, process->aligned.data());
}

// A size no display has is no size.
bool plausible(const UiSize& size) {
  constexpr uint32_t largest = 1U << 15;
  return size.width > 0 && size.height > 0 && size.width < largest && size.height < largest;
}

// What the helper tells the host once its UI is made.  Returns 0, or 1
// when the message is not one it may send.
int take_running_message(UiProcess* process, const UiMessage& message) {
  UiPortData port{};
  const void* data = nullptr;
  uint32_t size = 0;
  UiSize wish{};
  UiPing pong{};
  UiUrid urid{};
  std::string_view text;
  switch (message.type) {
  case UI_WRITE:
    if (!ui_message_read_port_data(message, &port, &data, &size)) {
      return 1;
    }
    take_write(process, port, data, size);
    return 0;
  case UI_MAP:
    return !ui_message_read_text(message, &text) || answer_map(process, text);
  case UI_UNMAP:
    return !ui_message_read_fixed(message, &urid) || answer_unmap(process, urid);
  case UI_RESIZE:
    if (!ui_message_read_fixed(message, &wish)) {
      return 1;
    }
    if (plausible(wish) && process->hooks.resize) {
      process->hooks.resize(process->hooks.data, wish.width, wish.height);
    }
    return 0;
  case UI_PONG:
    if (!ui_message_read_fixed(message, &pong)) {
      return 1;
    }
    if (pong.sequence == process->ping_sequence) {
      process->ping_waiting = false;
    }
    return 0;
  default:
    return 1;
  }
}

// During the start the helper also says whether its UI could be made.
int take_message(UiProcess* process, const UiMessage& message) {
  if (process->ready || (message.type != UI_READY && message.type != UI_FAILED)) {
    return take_running_message(process, message);
  }
  if (message.type == UI_READY) {
    if (!ui_message_read_fixed(message, &process->ready_message)) {
      return 1;
    }
    process->ready = true;
    return 0;
  }
  std::string_view why;
  if (!ui_message_read_text(message, &why)) {
    return 1;
  }
  process->failure = why.empty() ? std::string("it could not make the UI") : std::string(why);
  return 0;
}

} // namespace

const char* ui_process_helper(const char* ui_type) {
  constexpr char prefix[] = "http://lv2plug.in/ns/extensions/ui#";
  const size_t length = sizeof(prefix) - 1;
  if (!ui_type || std::strncmp(ui_type, prefix, length) != 0) {
    return nullptr;
  }
  struct Helper {
    const char* type;
    const char* program;
  };
  static constexpr Helper helpers[] = {
      {"GtkUI", "bexo-ui-gtk2"}, {"X11UI", "bexo-ui-gtk2"}, {"Gtk3UI", "bexo-ui-gtk3"},
      {"Qt5UI", "bexo-ui-qt5"},  {"Qt6UI", "bexo-ui-qt6"},
  };
  for (const Helper& helper : helpers) {
    if (std::strcmp(ui_type + length, helper.type) == 0) {
      return helper.program;
    }
  }
  return nullptr;
}

UiProcessHooks ui_process_hooks(const UiProcess* process) {
  return process->hooks;
}

int ui_process_fd(const UiProcess* process) {
  return process->fd;
}

int ui_process_read(UiProcess* process) {
  // A helper that never stops sending must not keep the host from its
  // other work: what is left waits for the next call.
  constexpr int most_reads = 64;
  for (int reads = 0; reads < most_reads;) {
    UiMessage message{};
    int status = ui_reader_next(&process->reader, &message);
    if (status == UI_CHANNEL_BAD) {
      return end_now(process, "it sent a message that cannot be read");
    }
    if (status == UI_CHANNEL_OK) {
      if (take_message(process, message)) {
        return end_now(process, "it sent a message that cannot be read");
      }
      continue;
    }
    status = ui_reader_fill(&process->reader, process->fd);
    ++reads;
    if (status == UI_CHANNEL_CLOSED) {
      return end_closed(process);
    }
    if (status == UI_CHANNEL_EMPTY) {
      break;
    }
  }
  return flush(process); // with the answers to what was asked
}

namespace {

// The request that makes the UI: the numbers, then the strings.
void queue_open(UiProcess* process, unsigned long parent) {
  UiHost* host = process->host;
  const HostSettings& settings = host->settings;
  UiOpen open{parent,
              settings.sample_rate,
              settings.ui_rate_hz,
              settings.ui_scale,
              static_cast<int32_t>(settings.min_block_length),
              static_cast<int32_t>(settings.max_block_length),
              static_cast<int32_t>(settings.midi_buf_size),
              host->num_ports};
  std::string strings;
  const auto add = [&strings](const char* text) {
    strings += text ? text : "";
    strings += '\0';
  };
  char* bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(host->ui)), nullptr);
  char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(host->ui)), nullptr);
  add(lilv_node_as_uri(lilv_plugin_get_uri(host->plugin)));
  add(process->ui_uri.c_str());
  add(lilv_node_as_uri(host->ui_type));
  add(bundle);
  add(binary);
  lilv_free(bundle);
  lilv_free(binary);
  for (uint32_t i = 0; i < host->num_ports; ++i) {
    add(lilv_node_as_string(lilv_port_get_symbol(host->plugin, host->ports[i].lilv_port)));
  }
  queue(process, UI_OPEN, {ui_bytes(open), text_bytes(strings)});
}

// Serves the helper until it says whether it made the UI, or the time is
// up.  Returns 0 when it did, or 1 after logging why not.
int await_ready(UiProcess* process) {
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(ui_process_start_limit_ms);
  while (!process->ready) {
    if (!process->failure.empty()) {
      return end_now(process, process->failure);
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || !ui_channel_wait(process->fd, static_cast<int>(left))) {
      return end_now(process, "it did not make the UI within " +
                                  std::to_string(ui_process_start_limit_ms / 1000) + " s");
    }
    if (ui_process_read(process)) {
      return 1;
    }
  }
  return 0;
}

UiProcess* make_process(UiHost* host, int fd, pid_t pid, UiProcessHooks hooks) {
  auto* process = new UiProcess{};
  process->host = host;
  process->hooks = hooks;
  process->pid = pid;
  process->fd = fd;
  process->ui_uri = host->ui ? lilv_node_as_uri(lilv_ui_get_uri(host->ui)) : "";
  process->ready = true;
  process->ping_sent = Clock::now();
  return process;
}

} // namespace

UiProcess* ui_process_new(UiHost* host, const char* helper, unsigned long parent,
                          UiProcessHooks hooks, UiReady* ready) {
  int fds[2] = {-1, -1};
  std::string why = "its helper has no socket to talk over";
  const pid_t pid =
      ui_channel_pair(fds) ? -1 : helper_program_start(toolkit_helper_path(helper), fds[1], &why);
  if (fds[1] >= 0) {
    close(fds[1]); // the helper's own end, which it has now
  }
  UiProcess* process = make_process(host, fds[0], pid, hooks);
  if (pid < 0) {
    log_end(process, why);
    ui_process_free(process);
    return nullptr;
  }
  process->ready = false;
  queue_open(process, parent);
  if (flush(process) || await_ready(process)) {
    ui_process_free(process);
    return nullptr;
  }
  *ready = process->ready_message;
  return process;
}

UiProcess* ui_process_new_on_socket(UiHost* host, int fd, UiProcessHooks hooks) {
  return make_process(host, fd, -1, hooks);
}

void ui_process_free(UiProcess* process) {
  if (!process) {
    return;
  }
  if (process->pid > 0) {
    queue(process, UI_CLOSE, {});
    ui_writer_flush(&process->writer, process->fd, false);
    // The UI's cleanup runs in the helper; a helper that hangs in it, or
    // earlier, is killed.
    helper_program_reap(process->pid, std::chrono::seconds(2));
  }
  if (process->fd >= 0) {
    close(process->fd);
  }
  delete process;
}

int ui_process_update(UiProcess* process) {
  if (ui_process_read(process)) {
    return 1;
  }
  const Clock::time_point now = Clock::now();
  if (process->ping_waiting) {
    if (now - process->ping_sent > std::chrono::milliseconds(ui_process_patience_ms)) {
      return end_now(process, "it did not answer for " +
                                  std::to_string(ui_process_patience_ms / 1000) + " s");
    }
  } else if (now - process->ping_sent >= ping_interval) {
    const UiPing ping{++process->ping_sequence};
    queue(process, UI_PING, {ui_bytes(ping)}); // when full, the ping goes unanswered
    process->ping_waiting = true;
    process->ping_sent = now;
  }
  return flush(process);
}

void ui_process_port_event(UiProcess* process, uint32_t port_index, uint32_t buffer_size,
                           uint32_t protocol, const void* buffer) {
  const UiPortData port{port_index, protocol};
  const int status =
      ui_writer_queue(&process->writer, UI_PORT_EVENT,
                      {ui_bytes(port), {static_cast<const uint8_t*>(buffer), buffer_size}});
  if (status != UI_CHANNEL_OK && !process->dropping) {
    process->dropping = true;
    host_log(&process->host->log, LOG_LEVEL_WARNING,
             "The plugin's UI <%s> is not keeping up: dropping what the plugin sends it",
             process->ui_uri.c_str());
  } else if (status == UI_CHANNEL_OK) {
    process->dropping = false;
  }
}

void ui_process_set_size(UiProcess* process, uint32_t width, uint32_t height) {
  const UiSize size{width, height};
  queue(process, UI_SIZE, {ui_bytes(size)});
}
