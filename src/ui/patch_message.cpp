#include "ui/patch_message.hpp"

#include "state/atom_check.hpp"
#include "ui/ui_host.hpp"

#include <lv2/atom/util.h>

void inspect_patch_message(UiHost* host, const LV2_Atom_Object* object, PropertyValueSink callback,
                           void* data) {
  const Urids& urids = host->urids;
  // Its callers check the object already, but one cut short has no type to
  // read, and a property that claims more than the object holds would be
  // taken for a value; so the inspection checks for itself.
  if (!atom_is_whole(&host->atom_types, &object->atom)) {
    host_log(&host->log, LOG_LEVEL_WARNING, "%s", "Ignoring a malformed patch message");
    return;
  }
  if (object->body.otype == urids.patch_Set) {
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(object, urids.patch_property, &property, urids.patch_value, &value, 0);
    if (!property) {
      host_log(&host->log, LOG_LEVEL_WARNING, "patch:Set message with no property");
    } else if (property->type != host->forge.URID || property->size < sizeof(LV2_URID)) {
      host_log(&host->log, LOG_LEVEL_WARNING, "patch:Set property is not a URID");
    } else if (value) { // a Set without a value sets nothing
      callback(reinterpret_cast<const LV2_Atom_URID*>(property)->body, value, data);
    }
  } else if (object->body.otype == urids.patch_Put) {
    const LV2_Atom* body = nullptr;
    lv2_atom_object_get(object, urids.patch_body, &body, 0);
    if (!body) {
      host_log(&host->log, LOG_LEVEL_WARNING, "patch:Put message with no body");
    } else if (!is_object_type(&host->atom_types, body->type)) {
      host_log(&host->log, LOG_LEVEL_WARNING, "patch:Put body is not an object");
    } else {
      LV2_ATOM_OBJECT_FOREACH(reinterpret_cast<const LV2_Atom_Object*>(body), property) {
        callback(property->key, &property->value, data);
      }
    }
  }
}
