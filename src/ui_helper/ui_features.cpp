/*
 * Builds the feature list that a helper program hands the LV2 UI it loads, all kept in one heap
 * UiFeatures record. URID map and unmap pass their lookups to the RemoteHost, so a lookup may be a
 * round trip to the host. Resize is passed to the caller's size_wish callback, while port map and
 * log are answered from the record's own fields. ui_features_new fills the values first, then the
 * options array, then the features whose data point into that array, and last the null-ended
 * pointer list; each step takes addresses of vectors filled by the step before, so those vectors
 * are not appended to afterwards.
 */
#include "ui_helper/ui_features.hpp"

#include <cstdarg>
#include <cstdio>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/parameters/parameters.h>
#include <new>

namespace {

LV2_URID map_uri(LV2_URID_Map_Handle handle, const char* uri) {
  return remote_host_map(static_cast<RemoteHost*>(handle), uri);
}

const char* unmap_urid(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
  return remote_host_unmap(static_cast<RemoteHost*>(handle), urid);
}

// A width or height below 1 is refused with 1 before the callback runs, so size_wish only ever
// sees sizes of at least 1×1.
int resize_ui(LV2UI_Feature_Handle handle, int width, int height) {
  auto* features = static_cast<UiFeatures*>(handle);
  if (width <= 0 || height <= 0) {
    return 1;
  }
  features->size_wish(features->size_wish_data, width, height);
  return 0;
}

uint32_t port_index(LV2UI_Feature_Handle handle, const char* symbol) {
  const auto* features = static_cast<const UiFeatures*>(handle);
  // Linear search in index order; the first match wins, so with duplicate symbols the lower index
  // is returned. Comparing std::string with a const char* compares contents.
  for (size_t i = 0; i < features->port_symbols.size(); ++i) {
    if (features->port_symbols[i] == symbol) {
      return static_cast<uint32_t>(i);
    }
  }
  return LV2UI_INVALID_PORT_INDEX;
}

// One line on stderr a message, whatever its end, so that the lines of a
// UI can be told apart from the helper's and from each other.
__attribute__((format(printf, 3, 0))) int log_vprintf(LV2_Log_Handle handle, LV2_URID,
                                                      const char* format, va_list args) {
  const auto* features = static_cast<const UiFeatures*>(handle);
  va_list size_args;
  va_copy(size_args, args);
  // The first pass only measures: with a null buffer vsnprintf returns the length without writing.
  // A va_list can be walked once, so this pass walks a copy and keeps `args` for the second.
  const int size = std::vsnprintf(nullptr, 0, format, size_args);
  va_end(size_args);
  if (size < 0) {
    return size;
  }
  // One byte more for the NUL that vsnprintf writes; the resize after it drops that byte, so the
  // string holds exactly `size` characters.
  std::string text(static_cast<size_t>(size) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(size));
  // Trailing CR and LF are stripped so that the fixed newline below ends the line: "done\r\n"
  // prints as the UI URI, ": done" and one newline. The return value stays `size`, the length
  // before stripping.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  std::fprintf(stderr, "%s: %s\n", features->ui_uri.c_str(), text.c_str());
  return size;
}

__attribute__((format(printf, 3, 4))) int log_printf(LV2_Log_Handle handle, LV2_URID type,
                                                     const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int size = log_vprintf(handle, type, format, args);
  va_end(args);
  return size;
}

void add_option(UiFeatures* f, const char* key, LV2_URID type, uint32_t size, const void* value) {
  const LV2_URID urid = remote_host_map(f->host, key);
  // Without the host's URID the UI could not read it anyway.
  if (urid != 0 && type != 0) {
    f->options.push_back({LV2_OPTIONS_INSTANCE, 0, urid, size, type, value});
  }
}

void add_options(UiFeatures* f) {
  // When the host cannot map one of these atom types its URID is 0, and add_option then drops
  // every option of that type.
  const LV2_URID float_type = remote_host_map(f->host, LV2_ATOM__Float);
  const LV2_URID int_type = remote_host_map(f->host, LV2_ATOM__Int);
  const uint32_t float_size = sizeof(float);
  const uint32_t int_size = sizeof(int32_t);
  // Each value pointer is the address of a field of `f`, so the option data live exactly as long
  // as the record.
  add_option(f, LV2_PARAMETERS__sampleRate, float_type, float_size, &f->sample_rate);
  add_option(f, LV2_BUF_SIZE__minBlockLength, int_type, int_size, &f->min_block_length);
  add_option(f, LV2_BUF_SIZE__maxBlockLength, int_type, int_size, &f->max_block_length);
  add_option(f, LV2_BUF_SIZE__nominalBlockLength, int_type, int_size, &f->max_block_length);
  add_option(f, LV2_BUF_SIZE__sequenceSize, int_type, int_size, &f->sequence_size);
  add_option(f, LV2_UI__updateRate, float_type, float_size, &f->update_rate);
  add_option(f, LV2_UI__scaleFactor, float_type, float_size, &f->scale_factor);
  // The all-zero entry ends the array; unmapped keys were skipped above, so the array holds
  // between 1 and 8 entries.
  f->options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
}

void list_features(UiFeatures* f, void* parent) {
  // options.data() is taken only here, after add_options has finished, since a later push_back
  // could move the array. The idle interface feature carries no data.
  f->features = {
      {LV2_URID__map, &f->map},
      {LV2_URID__unmap, &f->unmap},
      {LV2_UI__resize, &f->resize},
      {LV2_UI__portMap, &f->port_map},
      {LV2_OPTIONS__options, f->options.data()},
      {LV2_LOG__log, &f->log},
      {LV2_UI__idleInterface, nullptr},
  };
  if (parent) {
    f->features.push_back({LV2_UI__parent, parent});
  }
  // `list` holds the addresses of the elements of `features`, so `features` is not changed after
  // this loop; the trailing null ends the list.
  for (const LV2_Feature& feature : f->features) {
    f->list.push_back(&feature);
  }
  f->list.push_back(nullptr);
}

} // namespace

UiFeatures* ui_features_new(RemoteHost* host, const UiOpen& open, const UiOpenStrings& strings,
                            void* parent, UiSizeWish size_wish, void* size_wish_data) {
  auto* f = new (std::nothrow) UiFeatures{};
  if (!f) {
    return nullptr;
  }
  f->host = host;
  f->ui_uri = strings.ui_uri;
  f->port_symbols.assign(strings.port_symbols.begin(), strings.port_symbols.end());
  f->size_wish = size_wish;
  f->size_wish_data = size_wish_data;
  // Map and unmap take the RemoteHost as their handle, while resize, port map and log take the
  // record itself because they read its fields.
  f->map = {host, map_uri};
  f->unmap = {host, unmap_urid};
  f->resize = {f, resize_ui};
  f->port_map = {f, port_index};
  f->log = {f, log_printf, log_vprintf};
  f->sample_rate = open.sample_rate;
  f->update_rate = open.update_rate;
  f->scale_factor = open.scale_factor;
  f->min_block_length = open.min_block_length;
  f->max_block_length = open.max_block_length;
  f->sequence_size = open.sequence_size;
  // The options go first because the feature list points at the options array.
  add_options(f);
  list_features(f, parent);
  return f;
}

void ui_features_free(UiFeatures* features) {
  delete features;
}
