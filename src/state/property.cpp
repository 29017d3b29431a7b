/*
 * Turns the parameters a plugin lists under patch:writable or patch:readable into property
 * controls, stores values headed for the plugin in those controls, and forges the patch:Set
 * messages that carry new values. discover_properties walks one list per call and builds each
 * control through make_property_control, which takes its value type from find_value_type. In the
 * readable pass, a property that is also writable and already has a control is only marked
 * readable, so the writable pass must run first. update_property_value has the shape of a
 * PropertyValueSink and stores each value it is handed in the matching control.
 */
#include "state/property.hpp"

#include "state/state_host.hpp"

#include <lv2/atom/atom.h>
#include <lv2/patch/patch.h>

namespace {

// A property without the predicate gets the given fallback, so a missing lv2:minimum reads as 0
// and a missing lv2:maximum as 1.
float bound(LilvWorld* world, const LilvNode* property, const LilvNode* predicate, float absent) {
  const LilvNodePtr node(lilv_world_get(world, property, predicate, nullptr));
  return node ? lilv_node_as_float(node.get()) : absent;
}

// The accepted value types, in the order a range is tried against them.
uint32_t find_value_type(LilvWorld* world, const LilvNode* property, const Nodes* nodes,
                         LV2_URID_Map* map) {
  static constexpr const char* types[] = {
      LV2_ATOM__Int,  LV2_ATOM__Long,   LV2_ATOM__Float, LV2_ATOM__Double,
      LV2_ATOM__Bool, LV2_ATOM__String, LV2_ATOM__Path,
  };
  // The first type the range names wins, so a property whose range names both Int and Float is
  // taken as Int; the type's URI is then mapped through the host's map.
  for (const char* type : types) {
    const LilvNodePtr node(lilv_new_uri(world, type));
    if (lilv_world_ask(world, property, nodes->rdfs_range, node.get())) {
      return map->map(map->handle, type);
    }
  }
  // Zero is never a mapped URID, and the caller takes it to mean that no accepted type was found.
  return 0;
}

Control* find_control_by_node(const ControlList* list, const LilvNode* node) {
  for (const ControlPtr& control : list->controls) {
    // Nodes are compared by equality, not by pointer, because each pass gets fresh nodes from the
    // world.
    if (lilv_node_equals(control->node.get(), node)) {
      return control.get();
    }
  }
  return nullptr;
}

} // namespace

ControlPtr make_property_control(LilvWorld* world, const LilvNode* property, const Nodes* nodes,
                                 LV2_URID_Map* map, const LV2_Atom_Forge* forge) {
  ControlPtr control(new Control{});
  control->type = PROPERTY;
  // A property control's index is the URID of its URI, which is how patch messages name it.
  control->index = map->map(map->handle, lilv_node_as_uri(property));
  control->node.reset(lilv_node_duplicate(property));
  control->symbol.reset(lilv_world_get_symbol(world, property));
  control->label.reset(lilv_world_get(world, property, nodes->rdfs_label, nullptr));

  control->min = bound(world, property, nodes->lv2_minimum, 0.0f);
  control->max = bound(world, property, nodes->lv2_maximum, 1.0f);
  // The value is set only when a default exists; otherwise it stays as Control{} made it.
  if (const LilvNodePtr def{lilv_world_get(world, property, nodes->lv2_default, nullptr)}) {
    control_value_from_node(&control->value, def.get(), forge);
  }

  control->value_type = find_value_type(world, property, nodes, map);
  // The toggle and integer flags follow from the value type alone, which is why the type is found
  // first.
  control->is_toggle = control->value_type == forge->Bool;
  control->is_integer = control->value_type == forge->Int || control->value_type == forge->Long;
  return control;
}

void discover_properties(StateHost* host, bool writable) {
  const LilvNodePtr writable_node(lilv_new_uri(host->world, LV2_PATCH__writable));
  const LilvNodePtr readable_node(lilv_new_uri(host->world, LV2_PATCH__readable));
  const LilvNode* plugin_uri = lilv_plugin_get_uri(host->plugin);
  LilvNodes* properties = lilv_world_find_nodes(
      host->world, plugin_uri, writable ? writable_node.get() : readable_node.get(), nullptr);
  LV2_URID_Map* map = urid_mapper_get_map(host->urid_mapper);

  LILV_FOREACH(nodes, i, properties) {
    const LilvNode* property = lilv_nodes_get(properties, i);
    // A readable property that is also writable got its control in the writable pass, and here it
    // only gains is_readable. If that control is absent, for example because its type was unknown,
    // a new one is still attempted.
    if (!writable && lilv_world_ask(host->world, plugin_uri, writable_node.get(), property)) {
      if (Control* made = find_control_by_node(&host->controls, property)) {
        made->is_readable = true;
        continue;
      }
    }

    ControlPtr control =
        make_property_control(host->world, property, &host->nodes, map, &host->forge);
    // Unknown types are dropped before appending, so every property control in the list has a
    // nonzero value type.
    if (!control->value_type) {
      host_log(&host->log, LOG_LEVEL_WARNING, "Parameter <%s> has unknown value type, ignored",
               lilv_node_as_uri(property));
      continue;
    }
    (writable ? control->is_writable : control->is_readable) = true;
    append_control(&host->controls, std::move(control));
  }
  lilv_nodes_free(properties);
}

int update_property_value(LV2_URID property, const LV2_Atom* value, void* data) {
  auto* controls = static_cast<ControlList*>(data);
  Control* control = find_property_control(controls, property);
  // value + 1 is the body right after the atom header. A value for no known property is ignored
  // and reported as success.
  return control ? control_value_set(&control->value, value->size, value->type, value + 1) : 0;
}

const LV2_Atom* forge_patch_set(LV2_Atom_Forge* forge, const Urids* urids, void* buffer,
                                uint32_t capacity, LV2_URID property, uint32_t size, uint32_t type,
                                const void* body) {
  lv2_atom_forge_set_buffer(forge, static_cast<uint8_t*>(buffer), capacity);
  LV2_Atom_Forge_Frame frame;
  // The object gets id 0, and the forge returns a null reference when the header does not fit.
  const auto* set =
      reinterpret_cast<const LV2_Atom*>(lv2_atom_forge_object(forge, &frame, 0, urids->patch_Set));
  lv2_atom_forge_key(forge, urids->patch_property);
  lv2_atom_forge_urid(forge, property);
  lv2_atom_forge_key(forge, urids->patch_value);
  lv2_atom_forge_atom(forge, size, type);
  // The body is written last, and a zero result means it did not fit in what remained of the
  // buffer.
  const bool complete = lv2_atom_forge_write(forge, body, size) != 0;
  // The frame is popped even on failure, so the forge's frame stack stays balanced for its next
  // use.
  lv2_atom_forge_pop(forge, &frame);
  return set && complete ? set : nullptr;
}
