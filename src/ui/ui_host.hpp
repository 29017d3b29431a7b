#pragma once

// The part of the host that hosts the plugin's own UI and carries values
// between the UI side and the plugin: the StateHost with the chosen UI, its
// suil instance and features, and the buffer the plugin's output is read
// into.  The Host extends it.  Main thread only.

#include "state/atom_dumper.hpp"
#include "state/state_host.hpp"
#include "ui/external_ui.hpp"

#include <array>
#include <cstddef>
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>
#include <suil/suil.h>

struct UiProcess;

/// The features made for the plugin UI alone, and the list it is given.
/// They live as long as the host, since a UI may read its features later.
struct PluginUiFeatures {
  LV2_Feature parent;
  LV2_Feature instance_access;
  LV2_Feature data_access;
  LV2_Feature idle_interface;
  LV2_Feature resize;                      ///< When the front end offers it.
  LV2_Feature external_ui_host;            ///< For an external UI only.
  LV2_Feature old_external_ui_host;        ///< The same, under its older URI.
  std::array<const LV2_Feature*, 13> list; ///< Null-terminated.
};

struct UiHost : StateHost {
  void* ui_read_buf; ///< 8-byte aligned, from zix's default allocator.
  size_t ui_read_buf_size;

  LilvUIs* uis;
  const LilvUI* ui;        ///< The chosen UI, or none for the generic panel.
  const LilvNode* ui_type; ///< The chosen UI's widget type.
  SuilHost* ui_host;
  SuilInstance* ui_instance;
  PluginUiFeatures ui_features;
  ExternalUi external_ui; ///< Its widget is set for an external UI only.
  /// The UI's idle interface, which the periodic update calls, when the UI
  /// runs without a wrapper of suil's and has one.
  const LV2UI_Idle_Interface* ui_idle;
  /// The chosen UI runs in a UI process (ui_process.hpp): its toolkit
  /// cannot share this process.  Then ui_process runs it once it is made.
  bool ui_runs_apart;
  UiProcess* ui_process;
  /// Offered to the UI as ui:resize when a front end that embeds the UI's
  /// window itself sets ui_resize (its handle is the front end's).
  LV2UI_Resize parent_resize;

  AtomDumper* atom_dumper; ///< Only with the dump option.
  bool print_controls;     ///< Print each change of an output control.
  bool ui_updating;        ///< Plugin output is being handed to the UI side.

  /// Shows a control's present value in the front end without sending it
  /// back (the front end's gui_show_control); installed by the top of the
  /// core, none shows nothing.
  ControlHook show_control;
};
