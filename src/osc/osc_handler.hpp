#pragma once

// What Bexo answers to OSC messages, apart from the sockets they come on:
// "/bexo/set s:symbol f:value" (or a number of another type, or the value
// as text), "/bexo/get s:symbol" (answered "/bexo/value s f", or "s s" for
// a control whose value is a text), "/bexo/preset s:uri-or-label",
// "/bexo/save s:dir" (answered "/bexo/saved s"), "/bexo/subscribe" and
// "/bexo/unsubscribe".  Whatever a peer sends is untrusted: a packet that
// is not a well-formed message, an unknown path or arguments of the wrong
// kinds are answered "/bexo/error s:why" and change nothing, as does a
// refused operation.  Main thread only, with the host open.

#include <cstddef>
#include <string>
#include <vector>

struct Control;
struct Host;

/// One argument of an answer: a string ('s') or a float ('f').
struct OscArg {
  char type = 's';
  std::string text;
  float number = 0.0f;
};

/// One message to send back: its path and arguments.
struct OscAnswer {
  std::string path;
  std::vector<OscArg> args;
};

/// What the peer asked of its subscription.
enum OscSubscription : int {
  OSC_SUBSCRIPTION_KEPT = 0,
  OSC_SUBSCRIBE = 1,
  OSC_UNSUBSCRIBE = 2,
};

/// What a packet brought: the answers to send its peer, and its wish.
struct OscResult {
  std::vector<OscAnswer> answers;
  OscSubscription subscription = OSC_SUBSCRIPTION_KEPT;
};

/// Handle one packet of `size` bytes as it arrived.  Bundles are refused
/// as malformed: nothing sends them to Bexo that could not send messages.
OscResult osc_handle_packet(Host* host, const void* data, size_t size);

/// The "/bexo/value" message of a control's present value.
OscAnswer osc_value_answer(Host* host, const Control* control);

/// The answer as bytes to send; empty when it cannot be made.
std::vector<unsigned char> osc_answer_bytes(const OscAnswer& answer);
