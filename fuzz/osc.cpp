// What OSC peers send: the input is at once a datagram, handed whole to
// osc_handle_packet as UDP brings it, and a TCP byte stream, cut into
// chunks whose sizes come from the input's bytes (so that frames arrive in
// pieces) and framed by osc_stream_take as the server does, each packet it
// takes handled in turn.  The rig is the command target's: the params
// fixture's thread-safe-restore plugin, whose presets load without a
// running audio thread.
//
// Every answer is a message liblo reads back as it was meant, on one of the
// three paths Bexo answers on, and survives the stream's framing; a packet
// answered with an error gets no other answer, sends the plugin nothing and
// changes no control; a packet that is not one of Bexo's messages with its
// arguments is refused; only set and preset send the plugin anything.  The
// framing takes every whole packet a buffer holds, exactly as the stream
// framed it, none beyond the bound, and refuses only a length beyond it.
//
// Nothing may be written outside a folder of the target's own: HOME is
// there, and the folder of every /bexo/save is rewritten to one inside it.

#include "engine/process.hpp"
#include "fuzz_host.hpp"
#include "fuzz_targets.hpp"
#include "osc/osc_handler.hpp"
#include "osc/osc_stream.hpp"
#include "state/control.hpp"
#include "state/saved_state.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <lo/lo_lowlevel.h>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>
#include <zix/ring.h>

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

// The server's bound on a packet.
constexpr size_t max_packet = 64 * 1024;

struct MessageDeleter {
  void operator()(lo_message message) const { lo_message_free(message); }
};
using MessagePtr = std::unique_ptr<std::remove_pointer_t<lo_message>, MessageDeleter>;

// A packet as liblo reads it, apart from the handler: its path is empty
// when it is no message.
struct Request {
  std::string path;
  std::string types;
  std::string first; // the first argument, when it is a string
};

Request read_request(const Bytes& packet) {
  Request request;
  std::vector<char> copy(packet.begin(), packet.end());
  const char* path =
      copy.size() >= 4 ? lo_get_path(copy.data(), static_cast<ssize_t>(copy.size())) : nullptr;
  if (!path || path[0] != '/') {
    return request;
  }
  int status = 0;
  const MessagePtr message(lo_message_deserialise(copy.data(), copy.size(), &status));
  if (!message) {
    return request;
  }
  request.path = path;
  const char* types = lo_message_get_types(message.get());
  request.types = types ? types : "";
  if (!request.types.empty() && request.types[0] == 's') {
    request.first = reinterpret_cast<const char*>(lo_message_get_argv(message.get())[0]);
  }
  return request;
}

// Whether the handler may take the request: one of its paths with the
// arguments that path takes.
bool well_shaped(const Request& request) {
  const std::string_view path = request.path;
  const std::string_view types = request.types;
  if (path == "/bexo/set") {
    return types.size() == 2 && types[0] == 's' &&
           std::string_view("fdihs").find(types[1]) != std::string_view::npos;
  }
  if (path == "/bexo/get" || path == "/bexo/preset" || path == "/bexo/save") {
    return types == "s";
  }
  return (path == "/bexo/subscribe" || path == "/bexo/unsubscribe") && types.empty();
}

// The folder of a save under `saves`: its path without a root, "." or
// "..", so that it can name nothing outside.  An empty folder stays empty,
// which the handler refuses.
std::string confine_folder(std::string_view folder, const std::string& saves) {
  if (folder.empty()) {
    return {};
  }
  std::string inside;
  std::string part;
  const auto take_part = [&] {
    if (!part.empty() && part != "." && part != "..") {
      inside += '/';
      inside += part;
    }
    part.clear();
  };
  for (const char c : folder) {
    if (c == '/') {
      take_part();
    } else {
      part += c;
    }
  }
  take_part();
  std::string confined = saves;
  return confined += inside.empty() ? std::string("/_") : inside;
}

Bytes save_packet(const std::string& folder) {
  const MessagePtr message(lo_message_new());
  lo_message_add_string(message.get(), folder.c_str());
  size_t size = 0;
  void* bytes = lo_message_serialise(message.get(), "/bexo/save", nullptr, &size);
  FUZZ_CHECK(bytes != nullptr, "a save can be rewritten");
  Bytes packet(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);
  std::free(bytes);
  return packet;
}

// The answer's bytes read back with liblo as the same path and arguments
// (a number bit for bit), and come out of the stream's framing whole.
void check_answer(const OscAnswer& answer) {
  FUZZ_CHECK(answer.path == "/bexo/value" || answer.path == "/bexo/saved" ||
                 answer.path == "/bexo/error",
             "an answer is a value, a save or an error");
  std::vector<unsigned char> bytes = osc_answer_bytes(answer);
  FUZZ_CHECK(!bytes.empty(), "an answer can be made");
  const char* path = lo_get_path(bytes.data(), static_cast<ssize_t>(bytes.size()));
  FUZZ_CHECK(path && answer.path == path, "an answer reads back with its path");
  std::vector<unsigned char> copy = bytes;
  int status = 0;
  const MessagePtr message(lo_message_deserialise(copy.data(), copy.size(), &status));
  FUZZ_CHECK(message != nullptr, "an answer is a message liblo reads");
  const char* types = lo_message_get_types(message.get());
  std::string expected_types;
  for (const OscArg& arg : answer.args) {
    expected_types += arg.type;
  }
  FUZZ_CHECK(types && expected_types == types, "an answer reads back with its argument types");
  lo_arg** argv = lo_message_get_argv(message.get());
  for (size_t i = 0; i < answer.args.size(); ++i) {
    const OscArg& arg = answer.args[i];
    // Through the bytes: liblo aligns arguments below lo_arg's alignment.
    const void* bytes_of_arg = argv[i];
    if (arg.type == 'f') {
      FUZZ_CHECK(std::memcmp(bytes_of_arg, &arg.number, sizeof(float)) == 0,
                 "a number of an answer reads back as it was");
    } else {
      FUZZ_CHECK(arg.type == 's' && arg.text == static_cast<const char*>(bytes_of_arg),
                 "a text of an answer reads back as it was");
    }
  }

  Bytes framed;
  osc_stream_frame(bytes, &framed);
  std::vector<Bytes> packets;
  FUZZ_CHECK(osc_stream_take(&framed, max_packet, &packets) && framed.empty() &&
                 packets.size() == 1 && Bytes(bytes.begin(), bytes.end()) == packets.front(),
             "an answer framed for a stream is taken back whole");
}

void handle_packet(HostRig* rig, const FuzzWorkDir& work, Bytes packet) {
  Host& host = rig->host;
  ZixRing* ui_ring = host.process.ui_ring;
  Request request = read_request(packet);
  if (request.path == "/bexo/save" && request.types == "s") {
    request.first = confine_folder(request.first, work.saves());
    packet = save_packet(request.first);
  }
  const size_t controls = host.controls.controls.size();
  const ControlValues before = fuzz_control_values(host);
  const uint32_t waiting = zix_ring_read_space(ui_ring);

  const OscResult result = osc_handle_packet(&host, packet.data(), packet.size());

  const bool sent = zix_ring_read_space(ui_ring) != waiting;
  bool refused = false;
  for (const OscAnswer& answer : result.answers) {
    check_answer(answer);
    refused = refused || answer.path == "/bexo/error";
  }
  const std::string_view path = request.path;
  FUZZ_CHECK(host.controls.controls.size() == controls, "packets add no controls");
  FUZZ_CHECK(refused || well_shaped(request),
             "a packet that is none of Bexo's messages with its arguments is refused");
  if (path != "/bexo/set" && path != "/bexo/preset") {
    FUZZ_CHECK(!sent, "only set and preset send the plugin anything");
  }
  if (refused) {
    FUZZ_CHECK(result.answers.size() == 1, "a refusal is the only answer");
    FUZZ_CHECK(result.subscription == OSC_SUBSCRIPTION_KEPT, "a refusal changes no subscription");
    FUZZ_CHECK(!sent, "a refused packet sends the plugin nothing");
    FUZZ_CHECK(fuzz_control_values(host) == before, "a refused packet changes no control");
  } else if (path == "/bexo/set" || path == "/bexo/preset") {
    FUZZ_CHECK(result.answers.empty(), "a set or a preset loaded is not answered");
    FUZZ_CHECK(path != "/bexo/set" || sent, "a value that was set reaches the plugin");
  } else if (path == "/bexo/get") {
    FUZZ_CHECK(result.answers.size() == 1 && result.answers.front().path == "/bexo/value" &&
                   result.answers.front().args.size() == 2 &&
                   result.answers.front().args.front().text == request.first,
               "a get answers the value of the control it names");
  } else if (path == "/bexo/save") {
    FUZZ_CHECK(result.answers.size() == 1 && result.answers.front().path == "/bexo/saved" &&
                   result.answers.front().args.size() == 1,
               "a save answers its folder");
    const std::string& folder = result.answers.front().args.front().text;
    FUZZ_CHECK(folder.rfind(work.saves() + "/", 0) == 0, "a save stays in the target's folder");
    FUZZ_CHECK(saved_state_dir_kind(folder.c_str()) == STATE_DIR_SAVED,
               "a folder saved into holds a saved state");
  }
  if (path == "/bexo/subscribe" || path == "/bexo/unsubscribe") {
    FUZZ_CHECK(refused || (result.answers.empty() &&
                           result.subscription ==
                               (path == "/bexo/subscribe" ? OSC_SUBSCRIBE : OSC_UNSUBSCRIBE)),
               "a subscription is taken as asked, unanswered");
  } else {
    FUZZ_CHECK(result.subscription == OSC_SUBSCRIPTION_KEPT,
               "only subscribe and unsubscribe change a subscription");
  }

  rig->cycle();
  int last_error = 0;
  FUZZ_CHECK(take_ui_pass_failures(&host.process, &last_error) == 0,
             "the audio thread reads everything a packet sent");
  FUZZ_CHECK(zix_ring_read_space(ui_ring) == 0, "a cycle drains ui_ring");
  rig->update(); // the plugin's answers reach the controls, as they would
}

uint32_t length_at(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
}

// `stream` as a peer sends it, fed in chunks to osc_stream_take with
// `bound`, each packet checked against the framing read here and passed to
// `take`.  After a refused length the stream is lost, as for the server.
template <typename Take>
void feed_stream(const Bytes& stream, size_t bound, const Take& take) {
  Bytes buffer;
  size_t fed = 0;
  size_t framed = 0; // where the next packet's length starts in `stream`
  for (size_t chunk = 0; fed < stream.size(); ++chunk) {
    // Sizes from the input's bytes read back to front, so that they do not
    // follow the frames' own lengths.
    const size_t size = 1 + (stream[stream.size() - 1 - chunk % stream.size()] + 7 * chunk) % 97;
    const size_t end = std::min(stream.size(), fed + size);
    buffer.insert(buffer.end(), stream.begin() + static_cast<std::ptrdiff_t>(fed),
                  stream.begin() + static_cast<std::ptrdiff_t>(end));
    fed = end;

    std::vector<Bytes> packets;
    const bool ok = osc_stream_take(&buffer, bound, &packets);
    for (const Bytes& packet : packets) {
      FUZZ_CHECK(packet.size() <= bound, "no packet is larger than the bound");
      FUZZ_CHECK(fed - framed >= 4 + packet.size() && length_at(&stream[framed]) == packet.size() &&
                     std::equal(packet.begin(), packet.end(),
                                stream.begin() + static_cast<std::ptrdiff_t>(framed + 4)),
                 "a packet is the one framed next in the stream");
      framed += 4 + packet.size();
    }
    FUZZ_CHECK(buffer.size() == fed - framed &&
                   std::equal(buffer.begin(), buffer.end(),
                              stream.begin() + static_cast<std::ptrdiff_t>(framed)),
               "the buffer keeps what follows the packets taken");
    const bool length_known = buffer.size() >= 4;
    const uint32_t length = length_known ? length_at(buffer.data()) : 0;
    if (ok) {
      FUZZ_CHECK(!length_known || (length <= bound && buffer.size() - 4 < length),
                 "the buffer holds no whole packet, nor a length beyond the bound");
    } else {
      FUZZ_CHECK(length_known && length > bound, "only a length beyond the bound is refused");
    }
    for (const Bytes& packet : packets) {
      take(packet);
    }
    if (!ok) {
      return;
    }
  }
}

} // namespace

int fuzz_osc(const uint8_t* data, size_t size) {
  static const FuzzWorkDir work("osc");
  static HostRig* rig = fuzz_open_rig("urn:bexo:test:params-tsr", false);
  static const ControlValues opened = fuzz_control_values(rig->host);
  fuzz_reset(rig);
  fuzz_restore_control_values(rig->host, opened);
  work.empty_saves();

  const Bytes input(data, data ? data + size : data);
  // A datagram longer than the server reads arrives cut, and so as nothing.
  handle_packet(rig, work, input.size() > max_packet ? Bytes() : input);
  feed_stream(input, max_packet, [&](const Bytes& packet) { handle_packet(rig, work, packet); });
  // The server's bound lies beyond the fuzzer's inputs; half the input's
  // length takes the framing alone to the bound's edge, letting some of its
  // packets through and not others.
  feed_stream(input, input.size() / 2, [](const Bytes&) {});
  return 0;
}
