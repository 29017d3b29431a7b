/*
 * Fills the LV2 feature and option structures held in a PluginFeatures record, assembles from them
 * the null-terminated list a plugin is instantiated with, and checks a list against the features a
 * plugin requires. features_init and options_init fill the structures in place and store pointers
 * into the record and into the host, so those pointers hold only while neither moves.
 * build_feature_list stores only addresses, so the structures must be filled before a plugin reads
 * them. check_required_features can read any such list and returns the first required URI it
 * lacks.
 */
#include "state/features.hpp"

#include "engine/worker.hpp"
#include "state/state.hpp"
#include "state/state_host.hpp"

#include <cstring>
#include <lv2/buf-size/buf-size.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>
#include <new>

namespace {

// These carry a URI and no data, so one instance at file scope serves every record instead of one
// copy in each.
const LV2_Feature load_default_state_feature{LV2_STATE__loadDefaultState, nullptr};
const LV2_Feature bounded_block_length_feature{LV2_BUF_SIZE__boundedBlockLength, nullptr};

// Zero fails the first test; otherwise clearing the lowest set bit leaves zero only when a single
// bit was set: 64 & 63 is 0, but 96 & 95 is 64.
bool is_power_of_two(uint32_t value) {
  return value && !(value & (value - 1));
}

} // namespace

void features_init(PluginFeatures* features, StateHost* host) {
  features->fixed_block_length_feature = {LV2_BUF_SIZE__fixedBlockLength, nullptr};
  features->pow2_block_length_feature = {LV2_BUF_SIZE__powerOf2BlockLength, nullptr};
  // Both hand out the host mapper's own structures, so the plugin and the host map every URI
  // through the same mapper.
  features->map_feature = {LV2_URID__map, urid_mapper_get_map(host->urid_mapper)};
  features->unmap_feature = {LV2_URID__unmap, urid_mapper_get_unmap(host->urid_mapper)};
  features->make_path = {host, make_path};
  // The feature points at the make_path field of this same record, which is one reason the record
  // must stay where it was filled.
  features->make_path_feature = {LV2_STATE__makePath, &features->make_path};
  // The handles stay empty until the workers exist; without one, requests fail.
  features->schedule = {nullptr, worker_request};
  features->schedule_feature = {LV2_WORKER__schedule, &features->schedule};
  // A second schedule under the same URI that goes through worker_request_sync; build_feature_list
  // offers only schedule_feature, so this one serves another list.
  features->state_schedule = {nullptr, worker_request_sync};
  features->state_schedule_feature = {LV2_WORKER__schedule, &features->state_schedule};
  features->log = {&host->log, lv2_log_printf, lv2_log_vprintf};
  features->log_feature = {LV2_LOG__log, &features->log};
  features->thread_safe_restore_feature = {LV2_STATE__threadSafeRestore, nullptr};
  // Both null: a plugin offered this feature finds no function to call until a front end sets one.
  features->request_value = {nullptr, nullptr};
  features->request_value_feature = {LV2_UI__requestValue, &features->request_value};
}

void options_init(PluginFeatures* features, const Urids* urids, const HostSettings* settings) {
  constexpr auto instance = LV2_OPTIONS_INSTANCE;
  // Each option points into settings instead of holding a copy, so a plugin reads the current
  // value when it queries. The final all-zero entry ends the array, which is why options_count is
  // eight for seven options.
  features->options = {{
      {instance, 0, urids->param_sampleRate, sizeof(float), urids->atom_Float,
       &settings->sample_rate},
      {instance, 0, urids->bufsz_minBlockLength, sizeof(int32_t), urids->atom_Int,
       &settings->min_block_length},
      {instance, 0, urids->bufsz_maxBlockLength, sizeof(int32_t), urids->atom_Int,
       &settings->max_block_length},
      // Read as a 4-byte integer: the low half of the size on this target.
      {instance, 0, urids->bufsz_sequenceSize, sizeof(int32_t), urids->atom_Int,
       &settings->midi_buf_size},
      {instance, 0, urids->ui_updateRate, sizeof(float), urids->atom_Float, &settings->ui_rate_hz},
      {instance, 0, urids->ui_scaleFactor, sizeof(float), urids->atom_Float, &settings->ui_scale},
      // The block length is fixed, so the usual one is the one there is.
      {instance, 0, urids->bufsz_nominalBlockLength, sizeof(int32_t), urids->atom_Int,
       &settings->max_block_length},
      {instance, 0, 0, 0, 0, nullptr},
  }};
  features->options_feature = {LV2_OPTIONS__options, features->options.data()};
}

int build_feature_list(PluginFeatures* features, const HostSettings* settings) {
  std::vector<const LV2_Feature*>& list = features->feature_list;
  try {
    // Every slot starts null, so the slots left unused after the optional features act as the
    // terminator. Ten slots hold the seven fixed and at most two optional entries, which always
    // leaves the last one null.
    list.assign(feature_list_size, nullptr);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  list[0] = &features->map_feature;
  list[1] = &features->unmap_feature;
  list[2] = &features->schedule_feature;
  list[3] = &features->log_feature;
  list[4] = &features->options_feature;
  list[5] = &load_default_state_feature;
  list[6] = &bounded_block_length_feature;
  size_t n = 7;
  const uint32_t min = settings->min_block_length;
  const uint32_t max = settings->max_block_length;
  // Equal bounds, say 512 and 512, put fixedBlockLength in slot 7 and move n to 8. Bounds of 256
  // and 1024 add nothing here.
  if (min == max) {
    list[n++] = &features->fixed_block_length_feature;
  }
  if (is_power_of_two(min) && is_power_of_two(max)) {
    // n is not advanced because this is the last possible entry. With 512 and 512 it lands in slot
    // 8; with 256 and 1024 it lands in slot 7.
    list[n] = &features->pow2_block_length_feature;
  }
  return 0;
}

std::optional<std::string> check_required_features(const LilvPlugin* plugin,
                                                   const LV2_Feature* const* feature_list,
                                                   LogContext* log) {
  LilvNodes* required = lilv_plugin_get_required_features(plugin);
  std::optional<std::string> missing;
  LILV_FOREACH(nodes, i, required) {
    const char* uri = lilv_node_as_uri(lilv_nodes_get(required, i));
    // These two need no offer from the host, so they never count as missing.
    if (!std::strcmp(uri, LV2_CORE__isLive) || !std::strcmp(uri, LV2_CORE__inPlaceBroken)) {
      continue;
    }
    bool offered = false;
    // The scan stops at the first null entry or at a match, and a null feature_list offers
    // nothing.
    for (const LV2_Feature* const* f = feature_list; f && *f && !offered; ++f) {
      offered = !std::strcmp((*f)->URI, uri);
    }
    if (!offered) {
      missing = uri;
      break;
    }
  }
  // The node list is freed before returning; missing holds its own copy of the URI, so it outlives
  // the list.
  lilv_nodes_free(required);
  if (missing && log) {
    host_log(log, LOG_LEVEL_ERROR, "Feature %s is not supported", missing->c_str());
  }
  return missing;
}
