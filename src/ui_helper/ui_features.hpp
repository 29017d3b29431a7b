#pragma once

// The features a helper program offers the plugin UI it runs, and the data
// behind them, in one record whose addresses stay put while the UI lives:
// urid:map and urid:unmap (round trips to the host, remote_host.hpp),
// ui:parent, ui:resize, ui:portMap (answered here from the port symbols),
// options (the values of UI_OPEN), log:log (stderr, one line a message,
// prefixed with the UI's URI) and ui:idleInterface.
//
// Not offered, as the host offers them to no UI: instance-access and
// data-access (no plugin instance lives in a helper), ui:portSubscribe,
// ui:touch, ui:requestValue.

#include "ui_helper/remote_host.hpp"
#include "ui_protocol/ui_message.hpp"

#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <string>
#include <vector>

/// Called when the UI asks, through ui:resize, for another size.
typedef void (*UiSizeWish)(void* data, int width, int height);

struct UiFeatures {
  RemoteHost* host;
  std::string ui_uri;
  std::vector<std::string> port_symbols; ///< In index order.
  UiSizeWish size_wish;
  void* size_wish_data;

  LV2_URID_Map map;
  LV2_URID_Unmap unmap;
  LV2UI_Resize resize;
  LV2UI_Port_Map port_map;
  LV2_Log_Log log;
  float sample_rate;
  float update_rate;
  float scale_factor;
  int32_t min_block_length;
  int32_t max_block_length;
  int32_t sequence_size;
  std::vector<LV2_Options_Option> options; ///< Ended by a zeroed option.

  std::vector<LV2_Feature> features;
  std::vector<const LV2_Feature*> list; ///< What the UI gets, null-ended.
};

/// The features for the UI that UI_OPEN describes, with `parent` as the
/// data of ui:parent (left out when null).  Maps the options' keys with
/// the host.  Null when memory runs out.
UiFeatures* ui_features_new(RemoteHost* host, const UiOpen& open, const UiOpenStrings& strings,
                            void* parent, UiSizeWish size_wish, void* size_wish_data);

/// Null is allowed.
void ui_features_free(UiFeatures* features);
