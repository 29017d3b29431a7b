// A hostile UI process: whatever its helper sends over the socket, to the
// host's side of it (ui_process.hpp) on a socket pair of the target's own,
// with no child behind it.  The input is a script (ui_process_script.hpp)
// of bytes for the helper's stream, with turns of the host's in between,
// through the front ends' way in (plugin_ui_serve_process) or
// ui_process_read alone.  The helper's end reads what the host answers as
// a helper would.
//
// Beside the sanitizers, the target checks the host against a model of
// the stream (ui_process_model.hpp): it ends the helper exactly when a
// message cannot be read or the socket was shut, handles every message
// before that and nothing after it, passes on only plausible sizes,
// answers every map and unmap in order with the URI asked, and hands the
// plugin only writes that the audio thread can apply.

#include "ui/ui_process.hpp"

#include "base/symbol_map.hpp"
#include "base/urid_mapper.hpp"
#include "engine/process.hpp"
#include "fuzz_host.hpp"
#include "fuzz_targets.hpp"
#include "state/ui_writes.hpp"
#include "ui/plugin_ui.hpp"
#include "ui_process_model.hpp"
#include "ui_process_script.hpp"
#include "ui_protocol/ui_channel.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zix/ring.h>

using namespace ui_process_fuzz;

namespace {

// One input's run, which the hooks see.
struct Run {
  HostRig* rig;
  int helper; ///< The helper's end.
  int host_end;
  bool hook_frees;
  std::vector<uint8_t> received; ///< From the host, not yet a whole message.
  size_t received_bytes;         ///< All the host sent.
  std::vector<Answer> answers;
  std::vector<UiSize> sizes;
  uint32_t pings;
  uint32_t last_ping;
  int ended_calls;
  bool ended;
};

void on_resize(void* data, uint32_t width, uint32_t height) {
  auto* run = static_cast<Run*>(data);
  FUZZ_CHECK(!run->ended, "an ended process passes on no sizes");
  FUZZ_CHECK(plausible({width, height}), "the host passes on only plausible sizes");
  run->sizes.push_back({width, height});
}

void on_ended(void* data) {
  auto* run = static_cast<Run*>(data);
  ++run->ended_calls;
  FUZZ_CHECK(run->rig->host.ui_process, "the ended hook finds its process still there");
  if (run->hook_frees) {
    plugin_ui_end_process(&run->rig->host);
  }
}

// Everything the socket holds for the helper, without waiting.
void receive_from_host(Run* run) {
  uint8_t chunk[16384];
  for (;;) {
    const ssize_t n = recv(run->helper, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (n <= 0) {
      break;
    }
    run->received.insert(run->received.end(), chunk, chunk + n);
    run->received_bytes += static_cast<size_t>(n);
  }
}

// One whole message of the host's, which must be a well-formed UI_URID or
// UI_PING.
void take_message(Run* run, const UiMessageHeader& header, const uint8_t* body) {
  if (header.type == UI_URID) {
    FUZZ_CHECK(header.size >= sizeof(UiUrid), "an answer holds a URID");
    Answer answer{};
    std::memcpy(&answer.urid, body, sizeof(answer.urid));
    answer.uri.assign(reinterpret_cast<const char*>(body) + sizeof(UiUrid),
                      header.size - sizeof(UiUrid));
    FUZZ_CHECK(answer.uri.find('\0') == std::string::npos, "an answer's URI has no NUL");
    run->answers.push_back(std::move(answer));
    return;
  }
  FUZZ_CHECK(header.type == UI_PING, "the host sends a UI past its start only answers and pings");
  FUZZ_CHECK(header.size == sizeof(UiPing), "a ping is a UiPing");
  UiPing ping{};
  std::memcpy(&ping, body, sizeof(ping));
  FUZZ_CHECK(ping.sequence > run->last_ping, "pings count up");
  run->last_ping = ping.sequence;
  ++run->pings;
}

// Read what the host sent, as a helper does: whole messages are taken, the
// rest of one waits for the next call.
void take_answers(Run* run) {
  receive_from_host(run);
  size_t at = 0;
  while (run->received.size() - at >= sizeof(UiMessageHeader)) {
    UiMessageHeader header{};
    std::memcpy(&header, run->received.data() + at, sizeof(header));
    FUZZ_CHECK(header.size <= ui_message_max_size, "the host sends bodies of a size allowed");
    if (run->received.size() - at - sizeof(header) < header.size) {
      break;
    }
    take_message(run, header, run->received.data() + at + sizeof(header));
    at += sizeof(header) + header.size;
  }
  run->received.erase(run->received.begin(), run->received.begin() + static_cast<ptrdiff_t>(at));
}

void cycle_and_check(HostRig* rig) {
  rig->cycle();
  // Whatever the helper sent, the host wrote only whole messages of known
  // types to ui_ring.
  int last_error = 0;
  FUZZ_CHECK(take_ui_pass_failures(&rig->host.process, &last_error) == 0,
             "the audio thread reads every message the UI side wrote");
  check_process_ring(rig);
}

// One turn of the host's, as a front end gives it when the socket has
// something to read, or a bare read.
void host_turn(Run* run, bool serve) {
  Host& host = run->rig->host;
  if (!host.ui_process) {
    return;
  }
  if (serve) {
    plugin_ui_serve_process(&host);
    FUZZ_CHECK(run->ended_calls == (host.ui_process ? 0 : 1),
               "the ended hook is called once, when the process ends");
    run->ended = !host.ui_process;
  } else if (ui_process_read(host.ui_process)) {
    plugin_ui_end_process(&host);
    run->ended = true;
  }
  take_answers(run);
}

// Sends the stream up to `end`, giving the host a turn whenever the
// socket is full: it reads far more per turn than a socket holds, so
// every turn makes room.  Returns false once the process ended.
bool send_until(Run* run, const std::vector<uint8_t>& stream, size_t* sent, size_t end) {
  int turns_without_room = 0;
  while (*sent < end && !run->ended) {
    const ssize_t n =
        send(run->helper, stream.data() + *sent, end - *sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      *sent += static_cast<size_t>(n);
      turns_without_room = 0;
      continue;
    }
    FUZZ_CHECK(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR),
               "the host's end stays open while its process runs");
    FUZZ_CHECK(++turns_without_room < 4, "the host makes room in the socket at each turn");
    host_turn(run, false);
  }
  return !run->ended;
}

// Turns until the host has read everything there is and sent all its
// answers, or ended.  A turn sends only what the socket takes, so answers
// to long URIs need many.
void settle(Run* run, bool serve) {
  for (int turn = 0; turn < 1024; ++turn) {
    Host& host = run->rig->host;
    if (!host.ui_process) {
      return;
    }
    int unread = 0;
    FUZZ_CHECK(ioctl(ui_process_fd(host.ui_process), FIONREAD, &unread) == 0,
               "the host's end is a socket");
    const size_t received = run->received_bytes;
    // With nothing left in the socket, one turn takes every whole message
    // the host holds.
    host_turn(run, serve);
    if (unread == 0 && run->received_bytes == received) {
      return;
    }
  }
  FUZZ_CHECK(false, "the host reads everything sent and answers it within its turns");
}

// The host's process on a fresh socket pair, the helper's end in `run`.
void start_process(HostRig* rig, const Script& script, Run* run) {
  Host& host = rig->host;
  int fds[2] = {-1, -1};
  FUZZ_CHECK(ui_channel_pair(fds) == UI_CHANNEL_OK, "a socket pair can be made");
  // The helper's end never waits: the host gets its turn instead.
  FUZZ_CHECK(fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK) == 0,
             "the helper's end can be made non-blocking");
  run->rig = rig;
  run->helper = fds[1];
  run->host_end = fds[0];
  run->hook_frees = script.hook_frees;
  FUZZ_CHECK(!host.ui_process, "no process is left from an input before");
  host.ui_process = ui_process_new_on_socket(&host, fds[0], {run, on_resize, on_ended});
}

// The script's steps, each sent before its turn and cycle, until the
// process ends; then the helper shuts its end if the script says so.
void play(Run* run, const Script& script) {
  size_t sent = 0;
  for (const Step& step : script.steps) {
    if (!send_until(run, script.stream, &sent, step.end)) {
      break;
    }
    if (step.turn) {
      host_turn(run, step.serve);
    }
    if (step.cycle) {
      cycle_and_check(run->rig);
    }
  }
  if (!run->ended && script.shut) {
    shutdown(run->helper, SHUT_WR);
  }
}

// A UI that wrote many values between cycles left some waiting for room
// in ui_ring; they go now, so that the next input starts without them.
void deliver_waiting_writes(HostRig* rig) {
  Host& host = rig->host;
  for (int cycle = 0; cycle < 64 && host.ui_writes.num_waiting; ++cycle) {
    send_waiting_controls(&host);
    cycle_and_check(rig);
  }
  cycle_and_check(rig);
  FUZZ_CHECK(host.ui_writes.num_waiting == 0 && zix_ring_read_space(host.process.ui_ring) == 0,
             "the UI's writes all reach the plugin");
}

void check_against_model(const Run& run, const Script& script, uint32_t ids_before) {
  UridMapper* mapper = run.rig->host.urid_mapper;
  const Expected expected = expect(script.stream);
  // A helper that leaves a ping unanswered for long is ended too, at a
  // time the model does not know; it takes a slow run to get there.
  const bool pinged = run.pings > 0;
  const bool overflow = answers_may_fill_queue(mapper, expected);
  FUZZ_CHECK(pinged || overflow || run.ended == (expected.refused || script.shut),
             "the host ends a process exactly when it sent something unreadable or shut its end");
  FUZZ_CHECK(run.sizes.size() <= expected.sizes.size() &&
                 same_sizes(run.sizes, expected.sizes, run.sizes.size()),
             "the UI's size wishes are passed on in order, none after the process ended");
  FUZZ_CHECK(pinged || run.sizes.size() == expected.sizes.size(),
             "every plausible size the UI wished for before it ended is passed on");
  check_answers(mapper, run.answers, expected, ids_before, !run.ended && !pinged);
}

void end_run(Run* run) {
  Host& host = run->rig->host;
  if (host.ui_process) {
    plugin_ui_end_process(&host);
  }
  FUZZ_CHECK(fcntl(run->host_end, F_GETFD) == -1 && errno == EBADF,
             "freeing a process closes its socket");
  close(run->helper);
}

// The URIs an input has the host map would pile up over millions of
// inputs in the rig, which lives as long as the program, and would change
// the ids a later input gets; the ids given out since `size` are taken
// back.  Nothing of the host keeps them: only the helper asked for them.
void forget_ids_since(UridMapper* mapper, uint32_t size) {
  SymbolMap& map = mapper->symbol_map;
  map.symbols.resize(size);
  std::erase_if(map.index, [size](uint32_t id) { return id > size; });
  map.size = size;
}

} // namespace

int fuzz_ui_process(const uint8_t* data, size_t size) {
  static HostRig* rig = fuzz_open_rig("urn:bexo:test:params", true);
  fuzz_reset(rig);
  Host& host = rig->host;
  const uint32_t ids_before = host.urid_mapper->symbol_map.size;

  FuzzInput input(data, size);
  const Script script = read_script(input, host);
  Run run{};
  start_process(rig, script, &run);
  play(&run, script);
  settle(&run, script.final_serves);
  FUZZ_CHECK(run.ended_calls <= 1, "the ended hook is called at most once");
  deliver_waiting_writes(rig);
  check_against_model(run, script, ids_before);
  end_run(&run);
  forget_ids_since(host.urid_mapper, ids_before);
  return 0;
}
