/*
 * Loads a plugin UI's binary with dlopen and finds the LV2 UI descriptor whose URI was asked for.
 * It then instantiates that descriptor with the feature list from ui_features, write_port as its
 * write function, and the RemoteHost as its controller. The cleaned_up flag makes
 * loaded_ui_cleanup run the descriptor's cleanup at most once, and makes loaded_ui_free skip it
 * when no instance was made. Port events are copied into a buffer of 64-bit words before the UI
 * sees them.
 */
#include "ui_helper/loaded_ui.hpp"

#include <cstring>
#include <dlfcn.h>
#include <new>

namespace {

// The controller is the RemoteHost given at instantiation. The port index and protocol go as one
// part of a UI_WRITE, and the UI's bytes as a second part.
void write_port(LV2UI_Controller controller, uint32_t port_index, uint32_t buffer_size,
                uint32_t protocol, const void* buffer) {
  // The protocol has no empty value; a UI that writes none says nothing.
  if (buffer_size == 0 || !buffer) {
    return;
  }
  const UiPortData port{port_index, protocol};
  remote_host_send(static_cast<RemoteHost*>(controller), UI_WRITE,
                   {ui_bytes(port), {static_cast<const uint8_t*>(buffer), buffer_size}});
}

// The descriptor of `uri` in the opened binary, or null.
const LV2UI_Descriptor* find_descriptor(void* library, const std::string& uri, std::string* error) {
  using DescriptorFunction = const LV2UI_Descriptor* (*)(uint32_t);
  const auto function = reinterpret_cast<DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
  if (!function) {
    *error = "has no function lv2ui_descriptor";
    return nullptr;
  }
  // Indexes count up from 0 until the function returns null, which ends the list. The first
  // descriptor with a matching URI wins.
  for (uint32_t i = 0;; ++i) {
    const LV2UI_Descriptor* descriptor = function(i);
    if (!descriptor) {
      *error = "has no UI " + uri;
      return nullptr;
    }
    if (descriptor->URI && uri == descriptor->URI) {
      return descriptor;
    }
  }
}

// The interfaces the UI offers; only asked once it exists.
void find_interfaces(LoadedUi* ui) {
  // Without extension_data, idle and resize stay null, and loaded_ui_has_idle and loaded_ui_resize
  // check for that.
  if (!ui->descriptor->extension_data) {
    return;
  }
  ui->idle = static_cast<const LV2UI_Idle_Interface*>(
      ui->descriptor->extension_data(LV2_UI__idleInterface));
  ui->resize = static_cast<const LV2UI_Resize*>(ui->descriptor->extension_data(LV2_UI__resize));
}

bool instantiate(LoadedUi* ui, const UiOpenStrings& strings, std::string* error) {
  const std::string plugin_uri(strings.plugin_uri);
  // UIs join file names to it, as LV2 gives bundle paths.
  ui->bundle_path = strings.bundle_path;
  // A path such as /a/b becomes /a/b/.
  if (ui->bundle_path.back() != '/') {
    ui->bundle_path += '/';
  }
  // bundle_path is kept in the record, so the pointer handed over stays valid while the instance
  // lives.
  ui->handle =
      ui->descriptor->instantiate(ui->descriptor, plugin_uri.c_str(), ui->bundle_path.c_str(),
                                  write_port, ui->host, &ui->widget, ui->features->list.data());
  if (!ui->handle) {
    *error = "the UI could not be instantiated";
    return false;
  }
  return true;
}

} // namespace

LoadedUi* loaded_ui_new(RemoteHost* host, const UiOpen& open, const UiOpenStrings& strings,
                        void* parent, UiSizeWish size_wish, void* size_wish_data,
                        std::string* error) {
  const std::string binary(strings.binary_path);
  void* library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* reason = dlerror();
    *error = "cannot load " + binary + ": " + (reason ? reason : "unknown error");
    return nullptr;
  }
  auto* ui = new (std::nothrow) LoadedUi{};
  if (!ui) {
    dlclose(library);
    *error = "out of memory";
    return nullptr;
  }
  ui->library = library;
  ui->host = host;
  // While cleaned_up is true, the loaded_ui_free calls on the failure paths below skip the
  // descriptor's cleanup, since no instance exists yet.
  ui->cleaned_up = true; // Until there is an instance to clean up.
  ui->descriptor = find_descriptor(library, std::string(strings.ui_uri), error);
  if (!ui->descriptor) {
    *error = binary + " " + *error;
    loaded_ui_free(ui);
    return nullptr;
  }
  ui->features = ui_features_new(host, open, strings, parent, size_wish, size_wish_data);
  if (!ui->features || !instantiate(ui, strings, error)) {
    loaded_ui_free(ui);
    return nullptr;
  }
  ui->cleaned_up = false;
  find_interfaces(ui);
  return ui;
}

void loaded_ui_port_event(LoadedUi* ui, uint32_t port_index, uint32_t protocol, const void* data,
                          uint32_t size) {
  if (!ui->descriptor->port_event) {
    return;
  }
  // The size is rounded up to whole 64-bit words: 13 bytes give (13+7)/8 = 2 words, or 16 bytes.
  // The vector is reused from one event to the next.
  ui->event.resize((size + sizeof(uint64_t) - 1) / sizeof(uint64_t));
  std::memcpy(ui->event.data(), data, size);
  ui->descriptor->port_event(ui->handle, port_index, size, protocol, ui->event.data());
}

bool loaded_ui_has_idle(const LoadedUi* ui) {
  return ui->idle && ui->idle->idle;
}

int loaded_ui_idle(LoadedUi* ui) {
  // Needs loaded_ui_has_idle to have been true; the session starts idle calls only then.
  return ui->idle->idle(ui->handle);
}

bool loaded_ui_resize(LoadedUi* ui, uint32_t width, uint32_t height) {
  if (!ui->resize || !ui->resize->ui_resize) {
    return false;
  }
  // The UI gets its own handle, as the interface of an instance wants.
  ui->resize->ui_resize(ui->handle, static_cast<int>(width), static_cast<int>(height));
  return true;
}

void loaded_ui_cleanup(LoadedUi* ui) {
  if (!ui->cleaned_up) {
    ui->cleaned_up = true;
    if (ui->descriptor->cleanup) {
      ui->descriptor->cleanup(ui->handle);
    }
  }
}

// The binary is closed last, after the cleanup and the features are freed, so none of the UI's
// code is unloaded while it may still run.
void loaded_ui_free(LoadedUi* ui) {
  if (!ui) {
    return;
  }
  loaded_ui_cleanup(ui);
  ui_features_free(ui->features);
  dlclose(ui->library);
  delete ui;
}
