#pragma once

// A plugin UI loaded into a helper program: its binary opened, its
// descriptor found, an instance made with the helper's features
// (ui_features.hpp), and the interfaces it offers looked up.  What the UI
// writes goes to the host as UI_WRITE.
//
// Statuses: loaded_ui_new() returns null and says why in `*error` when the
// UI cannot be made; loaded_ui_idle() returns the UI's idle status, 0 to
// be called again.

#include "ui_helper/remote_host.hpp"
#include "ui_helper/ui_features.hpp"
#include "ui_protocol/ui_message.hpp"

#include <cstdint>
#include <lv2/ui/ui.h>
#include <string>
#include <vector>

struct LoadedUi {
  void* library;
  const LV2UI_Descriptor* descriptor;
  UiFeatures* features;
  RemoteHost* host;
  std::string bundle_path; ///< As the UI got it: it may hold on to it.
  LV2UI_Handle handle;
  LV2UI_Widget widget;
  const LV2UI_Idle_Interface* idle;
  const LV2UI_Resize* resize; ///< The UI's own, for the host's sizes.
  bool cleaned_up;
  std::vector<uint64_t> event; ///< Aligned room for a port event's data.
};

/// Loads and instantiates the UI that UI_OPEN describes, `parent` being
/// the data of ui:parent for its toolkit (null: none offered) and
/// `size_wish` what its ui:resize calls.  Null when it cannot be made,
/// with one line in `*error` for UI_FAILED.
LoadedUi* loaded_ui_new(RemoteHost* host, const UiOpen& open, const UiOpenStrings& strings,
                        void* parent, UiSizeWish size_wish, void* size_wish_data,
                        std::string* error);

/// Hands the UI a value of a port.  `data` may be anywhere: the UI gets a
/// copy aligned for any atom.
void loaded_ui_port_event(LoadedUi* ui, uint32_t port_index, uint32_t protocol, const void* data,
                          uint32_t size);

/// Whether the UI wants idle calls.
bool loaded_ui_has_idle(const LoadedUi* ui);

/// One idle call; the UI's status (nonzero: no more calls).
int loaded_ui_idle(LoadedUi* ui);

/// Tells the UI, through its own resize interface, the size the host gave
/// it.  False when it has none.
bool loaded_ui_resize(LoadedUi* ui, uint32_t width, uint32_t height);

/// Calls the UI's cleanup, once; its widgets may then go, before the code
/// behind them with loaded_ui_free().
void loaded_ui_cleanup(LoadedUi* ui);

/// Cleans up if that was not done, closes the binary and frees the record.
/// Null is allowed.
void loaded_ui_free(LoadedUi* ui);
