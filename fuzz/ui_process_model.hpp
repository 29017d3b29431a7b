#pragma once

// What the host must make of a helper's stream, as ui_message.hpp lays it
// down, and the checks of what it did against that: which questions it
// must answer, which sizes it passes on, and whether it ends the helper.

#include "ui_protocol/ui_message.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct UridMapper;

namespace ui_process_fuzz {

// A question of the helper's that the host must answer.
struct Question {
  bool map;
  std::string uri; ///< Asked to map.
  uint32_t urid;   ///< Asked to unmap.
};

struct Expected {
  std::vector<Question> questions;
  std::vector<UiSize> sizes;
  bool refused; ///< The stream holds something that cannot be read.
};

// What the helper read of one UI_URID message of the host's.
struct Answer {
  uint32_t urid;
  std::string uri;
};

/// Expected of the whole `stream`: every message up to the first one the
/// host must refuse, or to one cut off, which the host waits to complete.
Expected expect(const std::vector<uint8_t>& stream);

/// Whether the host may pass `size` on to the front end.
bool plausible(UiSize size);

/// Whether the answers could fill the host's queue to a helper that does
/// not read them: the host then ends the helper, and answers no more.
bool answers_may_fill_queue(UridMapper* mapper, const Expected& expected);

/// Checks that `answers` come in the order of the questions and, when
/// `all`, that none is missing (unless the queue may have filled).  Ids
/// over `ids_before` were given out during this input.
void check_answers(UridMapper* mapper, const std::vector<Answer>& answers, const Expected& expected,
                   uint32_t ids_before, bool all);

/// Whether the first `count` sizes of `a` and `b` are the same.
bool same_sizes(const std::vector<UiSize>& a, const std::vector<UiSize>& b, size_t count);

} // namespace ui_process_fuzz
