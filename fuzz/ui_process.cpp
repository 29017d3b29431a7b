// A hostile UI process: whatever its helper sends over the socket, to the
// host's side of it (ui_process.hpp) on a socket pair of the target's own,
// with no child behind it.  The input is a list of steps that each add
// bytes to the helper's stream (a well-formed message of a type the helper
// may send, a message of any type and body, raw bytes, or a long body) and
// may give the host its turn, through the front ends' way in
// (plugin_ui_serve_process) or ui_process_read alone.  The helper's end
// reads what the host answers as a helper would.
//
// Beside the sanitizers, the target checks the host against a model of
// the stream: it ends the helper exactly when a message cannot be read or
// the socket was shut, handles every message before that and nothing
// after it, passes on only plausible sizes, answers every map and unmap
// in order with the URI asked, and hands the plugin only writes that the
// audio thread can apply.

#include "ui/ui_process.hpp"

#include "base/symbol_map.hpp"
#include "base/urid_mapper.hpp"
#include "engine/process.hpp"
#include "fuzz_host.hpp"
#include "fuzz_targets.hpp"
#include "state/ui_writes.hpp"
#include "ui/plugin_ui.hpp"
#include "ui_protocol/ui_channel.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>
#include <zix/ring.h>

namespace {

// What the helper may send, then what it may not: the start's messages
// (the process is past its start) and the host's own.
constexpr uint32_t known_types[] = {UI_WRITE,      UI_MAP,    UI_UNMAP, UI_RESIZE, UI_PONG,
                                    UI_READY,      UI_FAILED, UI_OPEN,  UI_URID,   UI_PING,
                                    UI_PORT_EVENT, UI_CLOSE,  UI_SIZE,  0};
constexpr size_t num_known_types = sizeof(known_types) / sizeof(known_types[0]);

// More than one read call of the host takes, so that a stream needs
// several; few enough bytes that a run stays short.
constexpr size_t most_stream_bytes = 6U << 20;

enum Kind : uint8_t { WRITE, MAP, UNMAP, RESIZE, PONG, ANY, RAW, LONG };

struct Step {
  size_t end; ///< Of the step's bytes in the stream.
  bool turn;  ///< The host reads after the step's bytes were sent.
  bool serve; ///< Through plugin_ui_serve_process, else ui_process_read.
  bool cycle; ///< The audio thread runs after the host's turn.
};

struct Script {
  bool shut;         ///< The helper shuts its end for writing at the end.
  bool hook_frees;   ///< The ended hook frees the process itself.
  bool final_serves; ///< The last turns go through plugin_ui_serve_process.
  std::vector<uint8_t> stream;
  std::vector<Step> steps;
};

void append(std::vector<uint8_t>& out, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + size);
}

template <typename T>
std::vector<uint8_t> bytes_of(const T& value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  return {bytes, bytes + sizeof(T)};
}

void append_message(std::vector<uint8_t>& out, uint32_t type, const std::vector<uint8_t>& body) {
  const UiMessageHeader header{type, static_cast<uint32_t>(body.size())};
  append(out, &header, sizeof(header));
  out.insert(out.end(), body.begin(), body.end());
}

uint32_t any_type(FuzzInput& input) {
  const uint8_t choice = input.byte();
  return choice < 128 ? known_types[choice % num_known_types] : input.u32();
}

// The control byte of a step: bits 0-2 the kind, bit 3 a turn of the
// host's after it, bit 4 that turn through the front ends' way in, bit 5 a
// cycle after it, bits 6 and 7 the kind's own (see below).
void read_step(FuzzInput& input, const Host& host, Script* script) {
  const uint8_t control = input.byte();
  const bool bit6 = control & 0x40U;
  const bool bit7 = control & 0x80U;
  std::vector<uint8_t>& out = script->stream;
  switch (static_cast<Kind>(control & 7U)) {
  case WRITE: {
    // A port of the plugin's or the first past them (bit 7 of the port
    // byte: any index), protocol 0, atom:eventTransfer or any; bit 6 gives
    // a float's four bytes, bit 7 makes an event's atom size agree.
    const uint8_t port = input.byte();
    const uint8_t protocol = input.byte();
    const UiPortData data{port & 0x80U ? input.u32() : port % (host.num_ports + 1),
                          protocol % 4 == 0  ? 0
                          : protocol % 4 < 3 ? host.urids.atom_eventTransfer
                                             : input.u32()};
    std::vector<uint8_t> body = bytes_of(data);
    std::vector<uint8_t> bytes = input.take(bit6 ? sizeof(float) : input.byte());
    if (bit7 && data.protocol != 0 && bytes.size() >= sizeof(LV2_Atom)) {
      const auto atom_size = static_cast<uint32_t>(bytes.size() - sizeof(LV2_Atom));
      std::memcpy(bytes.data(), &atom_size, sizeof(atom_size));
    }
    body.insert(body.end(), bytes.begin(), bytes.end());
    append_message(out, UI_WRITE, body);
    break;
  }
  case MAP:
    append_message(out, UI_MAP, input.take(input.byte()));
    break;
  case UNMAP: {
    // Bit 6: any URID, else a small one, which the rig has mapped.
    const UiUrid urid{bit6 ? input.u32() : input.byte()};
    append_message(out, UI_UNMAP, bytes_of(urid));
    break;
  }
  case RESIZE: {
    // Bit 6: any size, else one of two bytes a side, mostly plausible.
    UiSize size{};
    if (bit6) {
      size = {input.u32(), input.u32()};
    } else {
      size.width = input.byte() | uint32_t{input.byte()} << 8U;
      size.height = input.byte() | uint32_t{input.byte()} << 8U;
    }
    append_message(out, UI_RESIZE, bytes_of(size));
    break;
  }
  case PONG: {
    const UiPing pong{input.u32()};
    append_message(out, UI_PONG, bytes_of(pong));
    break;
  }
  case ANY: {
    const uint32_t type = any_type(input);
    append_message(out, type, input.take(input.byte()));
    break;
  }
  case RAW: {
    const std::vector<uint8_t> bytes = input.take(input.byte());
    out.insert(out.end(), bytes.begin(), bytes.end());
    break;
  }
  case LONG: {
    // A header announcing up to 4 MiB, four times the most a body may
    // have, and a body of one byte repeated: all of it, or up to just
    // past the most for a body too long (the host stops at its header).
    const uint32_t type = any_type(input);
    const uint32_t size = input.u32() & ((4U << 20) - 1U);
    const uint8_t fill = input.byte();
    const UiMessageHeader header{type, size};
    append(out, &header, sizeof(header));
    out.resize(out.size() + std::min(size, ui_message_max_size + 1U), fill);
    break;
  }
  }
  script->steps.push_back(
      {out.size(), (control & 0x08U) != 0, (control & 0x10U) != 0, (control & 0x20U) != 0});
}

// The first byte: bit 0 shuts the helper's end, bit 1 lets the ended hook
// free the process, bit 2 makes the last turns the front ends'.
Script read_script(FuzzInput& input, const Host& host) {
  Script script{};
  const uint8_t flags = input.byte();
  script.shut = flags & 1U;
  script.hook_frees = flags & 2U;
  script.final_serves = flags & 4U;
  while (input.remaining() && script.stream.size() < most_stream_bytes) {
    read_step(input, host, &script);
  }
  return script;
}

// A question of the helper's that the host must answer.
struct Question {
  bool map;
  std::string uri; ///< Asked to map.
  uint32_t urid;   ///< Asked to unmap.
};

// What the host must make of a stream, as ui_message.hpp lays it down.
struct Expected {
  std::vector<Question> questions;
  std::vector<UiSize> sizes;
  bool refused; ///< The stream holds something that cannot be read.
};

bool plausible(UiSize size) {
  constexpr uint32_t largest = 1U << 15;
  return size.width > 0 && size.height > 0 && size.width < largest && size.height < largest;
}

// Returns false for a message the host must refuse.
bool expect_message(Expected* expected, uint32_t type, const uint8_t* body, uint32_t size) {
  switch (type) {
  case UI_WRITE:
    return size > sizeof(UiPortData);
  case UI_MAP:
    if (size == 0 || size > ui_message_max_uri || std::memchr(body, '\0', size)) {
      return false;
    }
    expected->questions.push_back(
        {true, std::string(reinterpret_cast<const char*>(body), size), 0});
    return true;
  case UI_UNMAP: {
    UiUrid urid{};
    if (size != sizeof(urid)) {
      return false;
    }
    std::memcpy(&urid, body, sizeof(urid));
    expected->questions.push_back({false, {}, urid.urid});
    return true;
  }
  case UI_RESIZE: {
    UiSize wish{};
    if (size != sizeof(wish)) {
      return false;
    }
    std::memcpy(&wish, body, sizeof(wish));
    if (plausible(wish)) {
      expected->sizes.push_back(wish);
    }
    return true;
  }
  case UI_PONG:
    return size == sizeof(UiPing);
  default:
    return false;
  }
}

Expected expect(const std::vector<uint8_t>& stream) {
  Expected expected{};
  size_t at = 0;
  while (stream.size() - at >= sizeof(UiMessageHeader)) {
    UiMessageHeader header{};
    std::memcpy(&header, stream.data() + at, sizeof(header));
    if (header.size > ui_message_max_size) {
      expected.refused = true;
      break;
    }
    if (stream.size() - at - sizeof(header) < header.size) {
      break; // cut off: the host waits for the rest
    }
    const uint8_t* body = stream.data() + at + sizeof(header);
    at += sizeof(header) + header.size;
    if (!expect_message(&expected, header.type, body, header.size)) {
      expected.refused = true;
      break;
    }
  }
  return expected;
}

struct Answer {
  uint32_t urid;
  std::string uri;
};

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

// Read what the host sent, as a helper does: only whole UI_URID and
// UI_PING messages may come, each well formed.
void take_answers(Run* run) {
  uint8_t chunk[16384];
  for (;;) {
    const ssize_t n = recv(run->helper, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (n <= 0) {
      break;
    }
    append(run->received, chunk, static_cast<size_t>(n));
    run->received_bytes += static_cast<size_t>(n);
  }
  size_t at = 0;
  while (run->received.size() - at >= sizeof(UiMessageHeader)) {
    UiMessageHeader header{};
    std::memcpy(&header, run->received.data() + at, sizeof(header));
    FUZZ_CHECK(header.size <= ui_message_max_size, "the host sends bodies of a size allowed");
    if (run->received.size() - at - sizeof(header) < header.size) {
      break;
    }
    const uint8_t* body = run->received.data() + at + sizeof(header);
    if (header.type == UI_URID) {
      FUZZ_CHECK(header.size >= sizeof(UiUrid), "an answer holds a URID");
      Answer answer{};
      std::memcpy(&answer.urid, body, sizeof(answer.urid));
      answer.uri.assign(reinterpret_cast<const char*>(body) + sizeof(UiUrid),
                        header.size - sizeof(UiUrid));
      FUZZ_CHECK(answer.uri.find('\0') == std::string::npos, "an answer's URI has no NUL");
      run->answers.push_back(std::move(answer));
    } else {
      FUZZ_CHECK(header.type == UI_PING,
                 "the host sends a UI past its start only answers and pings");
      FUZZ_CHECK(header.size == sizeof(UiPing), "a ping is a UiPing");
      UiPing ping{};
      std::memcpy(&ping, body, sizeof(ping));
      FUZZ_CHECK(ping.sequence > run->last_ping, "pings count up");
      run->last_ping = ping.sequence;
      ++run->pings;
    }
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

bool answers_question(UridMapper* mapper, const std::vector<Question>& questions, size_t index,
                      const Answer& answer, uint32_t ids_before) {
  const Question& question = questions[index];
  const char* mapped = urid_mapper_unmap_urid(mapper, answer.urid);
  if (question.map) {
    return answer.urid != 0 && answer.uri == question.uri && mapped && question.uri == mapped;
  }
  if (answer.urid != question.urid) {
    return false;
  }
  if (mapped ? answer.uri == mapped : answer.uri.empty()) {
    return true;
  }
  // A URID that a later question of this input mapped was unknown when asked.
  const auto earlier = questions.begin() + static_cast<ptrdiff_t>(index);
  return answer.uri.empty() && mapped && answer.urid > ids_before &&
         std::none_of(questions.begin(), earlier,
                      [mapped](const Question& q) { return q.map && q.uri == mapped; });
}

// Whether the answers could fill the host's queue to a helper that does
// not read them: the host then ends the helper, and answers no more.
bool answers_may_fill_queue(const Run& run, const Expected& expected) {
  UridMapper* mapper = run.rig->host.urid_mapper;
  size_t answer_bytes = 0;
  for (const Question& question : expected.questions) {
    const char* mapped = urid_mapper_unmap_urid(mapper, question.urid);
    const size_t uri_size = question.map ? question.uri.size() : mapped ? std::strlen(mapped) : 0;
    answer_bytes += sizeof(UiMessageHeader) + sizeof(UiUrid) + uri_size;
  }
  return answer_bytes + 4096 > ui_writer_max_pending;
}

// The answers come in the order of the questions.  With less to answer
// than the host's queue holds, none is missing but those the host had not
// sent when it ended the helper.
void check_answers(const Run& run, const Expected& expected, uint32_t ids_before, bool all) {
  UridMapper* mapper = run.rig->host.urid_mapper;
  const bool may_drop = answers_may_fill_queue(run, expected);
  size_t index = 0;
  for (const Answer& answer : run.answers) {
    while (index < expected.questions.size() &&
           !answers_question(mapper, expected.questions, index, answer, ids_before)) {
      FUZZ_CHECK(may_drop, "each answer is to the next question");
      ++index;
    }
    FUZZ_CHECK(index < expected.questions.size(), "each answer is to a question asked");
    ++index;
  }
  FUZZ_CHECK(!all || may_drop || index == expected.questions.size(),
             "a process that runs on has every question answered");
}

bool same_sizes(const std::vector<UiSize>& a, const std::vector<UiSize>& b, size_t count) {
  return std::equal(a.begin(), a.begin() + static_cast<ptrdiff_t>(count), b.begin(),
                    [](UiSize x, UiSize y) { return x.width == y.width && x.height == y.height; });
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

  int fds[2] = {-1, -1};
  FUZZ_CHECK(ui_channel_pair(fds) == UI_CHANNEL_OK, "a socket pair can be made");
  // The helper's end never waits: the host gets its turn instead.
  FUZZ_CHECK(fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK) == 0,
             "the helper's end can be made non-blocking");
  Run run{};
  run.rig = rig;
  run.helper = fds[1];
  run.host_end = fds[0];
  run.hook_frees = script.hook_frees;
  FUZZ_CHECK(!host.ui_process, "no process is left from an input before");
  host.ui_process = ui_process_new_on_socket(&host, fds[0], {&run, on_resize, on_ended});

  size_t sent = 0;
  for (const Step& step : script.steps) {
    if (!send_until(&run, script.stream, &sent, step.end)) {
      break;
    }
    if (step.turn) {
      host_turn(&run, step.serve);
    }
    if (step.cycle) {
      cycle_and_check(rig);
    }
  }
  if (!run.ended && script.shut) {
    shutdown(run.helper, SHUT_WR);
  }
  settle(&run, script.final_serves);
  FUZZ_CHECK(run.ended_calls <= 1, "the ended hook is called at most once");

  // A UI that wrote many values between cycles left some waiting for room
  // in ui_ring; they go now, so that the next input starts without them.
  for (int cycle = 0; cycle < 64 && host.ui_writes.num_waiting; ++cycle) {
    send_waiting_controls(&host);
    cycle_and_check(rig);
  }
  cycle_and_check(rig);
  FUZZ_CHECK(host.ui_writes.num_waiting == 0 && zix_ring_read_space(host.process.ui_ring) == 0,
             "the UI's writes all reach the plugin");

  const Expected expected = expect(script.stream);
  // A helper that leaves a ping unanswered for long is ended too, at a
  // time the model does not know; it takes a slow run to get there.
  const bool pinged = run.pings > 0;
  const bool overflow = answers_may_fill_queue(run, expected);
  FUZZ_CHECK(pinged || overflow || run.ended == (expected.refused || script.shut),
             "the host ends a process exactly when it sent something unreadable or shut its end");
  FUZZ_CHECK(run.sizes.size() <= expected.sizes.size() &&
                 same_sizes(run.sizes, expected.sizes, run.sizes.size()),
             "the UI's size wishes are passed on in order, none after the process ended");
  FUZZ_CHECK(pinged || run.sizes.size() == expected.sizes.size(),
             "every plausible size the UI wished for before it ended is passed on");
  check_answers(run, expected, ids_before, !run.ended && !pinged);

  if (host.ui_process) {
    plugin_ui_end_process(&host);
  }
  FUZZ_CHECK(fcntl(run.host_end, F_GETFD) == -1 && errno == EBADF,
             "freeing a process closes its socket");
  close(run.helper);
  forget_ids_since(host.urid_mapper, ids_before);
  return 0;
}
