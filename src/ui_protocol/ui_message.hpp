#pragma once

// The messages between the host and a UI process: a helper program of
// the project's that runs a plugin UI whose toolkit cannot share the
// host's process.  They travel over a stream socket pair (ui_channel.hpp),
// each a UiMessageHeader and then a body of exactly `header.size` bytes.
// Numbers are in the machine's own order (both ends run on one machine).
//
// Everything a helper sends is untrusted input for the host: a plugin UI
// runs in it.  Every body is read through the ui_message_read_* functions
// below, the one place where a body is checked, and a message that fails
// its check is refused whole.
//
// Statuses: the read functions return true when the body is well formed
// and fill their outputs, false (outputs unspecified) when it is not.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

/// No body is longer: big enough for any atom a UI and its plugin pass (a
/// ring of the host holds less), small enough to read into one buffer.
inline constexpr uint32_t ui_message_max_size = 1U << 20;

/// No URI to map is longer: far beyond any real one, and what a helper
/// can make the host keep for good with one message.
inline constexpr uint32_t ui_message_max_uri = 4096;

enum UiMessageType : uint32_t {
  // From the host to the helper.
  UI_OPEN = 1,   ///< UiOpen, then the strings listed there.
  UI_PORT_EVENT, ///< UiPortData, then the data: a value for the UI.
  UI_URID,       ///< UiUrid, then the URI: answers UI_MAP and UI_UNMAP.
  UI_SIZE,       ///< UiSize: the host resized the UI's window.
  UI_PING,       ///< UiPing: to be answered with UI_PONG from the UI's loop.
  UI_CLOSE,      ///< No body: free the UI and exit with status 0.

  // From the helper to the host.
  UI_READY = 64, ///< UiReady: the UI is made and its window is in place.
  UI_FAILED,     ///< Text: the UI could not be made; the helper exits.
  UI_WRITE,      ///< UiPortData, then the data: what the UI wrote.
  UI_MAP,        ///< The URI to map: answered with UI_URID.
  UI_UNMAP,      ///< UiUrid without a URI: answered with UI_URID.
  UI_RESIZE,     ///< UiSize: the UI asks for a size.
  UI_PONG,       ///< UiPing: the answer to UI_PING.
};

struct UiMessageHeader {
  uint32_t type; ///< A UiMessageType.
  uint32_t size; ///< Of the body that follows.
};

/// How the UI is made.  After it come, each ended by a NUL: the plugin's
/// URI, the UI's URI, the UI's type URI, the UI's bundle path, its
/// binary's path, and then the symbols of the plugin's `num_ports` ports
/// in index order (for ui:portMap).
struct UiOpen {
  uint64_t parent_window; ///< The X window the UI's window goes into.
  float sample_rate;
  float update_rate;  ///< Hz, for the UI's idle calls and ui:updateRate.
  float scale_factor; ///< ui:scaleFactor.
  int32_t min_block_length;
  int32_t max_block_length;
  int32_t sequence_size;
  uint32_t num_ports;
};

/// A value for a port, as LV2 UIs pass them: protocol 0 for a float,
/// otherwise the URID of the protocol (atom:eventTransfer, atom:atomTransfer).
struct UiPortData {
  uint32_t port_index;
  uint32_t protocol;
};

struct UiUrid {
  uint32_t urid;
};

/// In the display's pixels.
struct UiSize {
  uint32_t width;
  uint32_t height;
};

struct UiReady {
  uint64_t window; ///< The UI's window, a child of the parent window.
  UiSize size;     ///< What the UI asks for at first; 0 for no wish.
};

struct UiPing {
  uint32_t sequence;
};

/// One message as received: its type and a view of its body.
struct UiMessage {
  uint32_t type;
  const uint8_t* body;
  uint32_t size;
};

/// The strings of a UI_OPEN message, pointing into its body.
struct UiOpenStrings {
  std::string_view plugin_uri;
  std::string_view ui_uri;
  std::string_view ui_type;
  std::string_view bundle_path;
  std::string_view binary_path;
  std::vector<std::string_view> port_symbols; ///< `num_ports` of them.
};

/// A body that is exactly a `T`: UI_SIZE, UI_PING, UI_READY, UI_RESIZE,
/// UI_PONG, UI_UNMAP.
template <typename T>
bool ui_message_read_fixed(const UiMessage& message, T* out) {
  if (message.size != sizeof(T)) {
    return false;
  }
  std::memcpy(out, message.body, sizeof(T));
  return true;
}

/// UI_PORT_EVENT, UI_WRITE: the port data, then at least one byte of
/// data.  `*data` points into the body (unaligned).
bool ui_message_read_port_data(const UiMessage& message, UiPortData* port, const void** data,
                               uint32_t* data_size);

/// UI_URID: the URID, then a URI without NUL inside it.
bool ui_message_read_urid(const UiMessage& message, UiUrid* urid, std::string_view* uri);

/// UI_MAP, UI_FAILED: text without a NUL inside it; for a map not empty
/// and at most ui_message_max_uri bytes.
bool ui_message_read_text(const UiMessage& message, std::string_view* text);

/// UI_OPEN: the fixed part, then exactly 5 + num_ports NUL-ended strings,
/// the URIs and paths not empty, at most one symbol per byte.
bool ui_message_read_open(const UiMessage& message, UiOpen* open, UiOpenStrings* strings);
