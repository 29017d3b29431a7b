/*
 * Works out from the helper's byte stream what the host must do, then checks the host's recorded
 * replies against it. `expect` walks the stream one header at a time, collecting map and unmap
 * questions and plausible sizes, and stops at a cut-off message or at the first one the host must
 * refuse. `check_answers` pairs each received answer with the questions in order, skipping
 * questions only when `answers_may_fill_queue` allows dropped answers. Answers are judged by the
 * mapper's current table, so checks must run before the input's ids are taken back.
 */
#include "ui_process_model.hpp"

#include "base/urid_mapper.hpp"
#include "fuzz_host.hpp"
#include "ui_protocol/ui_channel.hpp"

#include <algorithm>
#include <cstring>

namespace ui_process_fuzz {

namespace {

// Returns false for a message the host must refuse.
bool expect_message(Expected* expected, uint32_t type, const uint8_t* body, uint32_t size) {
  switch (type) {
  case UI_WRITE:
    // A write with no bytes after its UiPortData is refused.
    return size > sizeof(UiPortData);
  case UI_MAP:
    // The URI is the body itself, with no terminator, so an empty body or one holding a NUL is
    // refused.
    if (size == 0 || size > ui_message_max_uri || std::memchr(body, '\0', size)) {
      return false;
    }
    expected->questions.push_back(
        {true, std::string(reinterpret_cast<const char*>(body), size), 0});
    return true;
  case UI_UNMAP: {
    UiUrid urid{};
    if (size != sizeof(urid)) {
      return false;
    }
    std::memcpy(&urid, body, sizeof(urid));
    expected->questions.push_back({false, {}, urid.urid});
    return true;
  }
  case UI_RESIZE: {
    UiSize wish{};
    if (size != sizeof(wish)) {
      return false;
    }
    std::memcpy(&wish, body, sizeof(wish));
    // An implausible size is still a readable message: it is not refused, only not expected to be
    // passed on.
    if (plausible(wish)) {
      expected->sizes.push_back(wish);
    }
    return true;
  }
  case UI_PONG:
    return size == sizeof(UiPing);
  default:
    return false;
  }
}

bool answers_question(UridMapper* mapper, const std::vector<Question>& questions, size_t index,
                      const Answer& answer, uint32_t ids_before) {
  const Question& question = questions[index];
  const char* mapped = urid_mapper_unmap_urid(mapper, answer.urid);
  if (question.map) {
    // The answer must echo the URI asked, and the mapper must map its nonzero URID back to that
    // same URI.
    return answer.urid != 0 && answer.uri == question.uri && mapped && question.uri == mapped;
  }
  if (answer.urid != question.urid) {
    return false;
  }
  if (mapped ? answer.uri == mapped : answer.uri.empty()) {
    return true;
  }
  // A URID that a later question of this input mapped was unknown when asked.
  const auto earlier = questions.begin() + static_cast<ptrdiff_t>(index);
  // An empty answer to an id the mapper knows now is right only if that id was given out during
  // this input and no earlier question mapped its URI. Example: with ids_before 40, unmapping 41
  // and then mapping a URI that gets 41 leaves the first answer empty.
  return answer.uri.empty() && mapped && answer.urid > ids_before &&
         std::none_of(questions.begin(), earlier,
                      [mapped](const Question& q) { return q.map && q.uri == mapped; });
}

} // namespace

Expected expect(const std::vector<uint8_t>& stream) {
  Expected expected{};
  size_t at = 0;
  while (stream.size() - at >= sizeof(UiMessageHeader)) {
    UiMessageHeader header{};
    std::memcpy(&header, stream.data() + at, sizeof(header));
    // An oversized header is refused at once, before its body arrives.
    if (header.size > ui_message_max_size) {
      expected.refused = true;
      break;
    }
    if (stream.size() - at - sizeof(header) < header.size) {
      break; // cut off: the host waits for the rest
    }
    const uint8_t* body = stream.data() + at + sizeof(header);
    at += sizeof(header) + header.size;
    if (!expect_message(&expected, header.type, body, header.size)) {
      expected.refused = true;
      break;
    }
  }
  return expected;
}

bool plausible(UiSize size) {
  // Each side must be from 1 to 32767, so a width of 32768 is not passed on.
  constexpr uint32_t largest = 1U << 15;
  return size.width > 0 && size.height > 0 && size.width < largest && size.height < largest;
}

bool answers_may_fill_queue(UridMapper* mapper, const Expected& expected) {
  size_t answer_bytes = 0;
  for (const Question& question : expected.questions) {
    const char* mapped = urid_mapper_unmap_urid(mapper, question.urid);
    // An unmap of an unknown id is answered with an empty URI.
    const size_t uri_size = question.map ? question.uri.size() : mapped ? std::strlen(mapped) : 0;
    answer_bytes += sizeof(UiMessageHeader) + sizeof(UiUrid) + uri_size;
  }
  // Counts as full once the answers come within 4096 bytes of ui_writer_max_pending.
  return answer_bytes + 4096 > ui_writer_max_pending;
}

// With less to answer than the host's queue holds, none is missing but
// those the host had not sent when it ended the helper.
void check_answers(UridMapper* mapper, const std::vector<Answer>& answers, const Expected& expected,
                   uint32_t ids_before, bool all) {
  const bool may_drop = answers_may_fill_queue(mapper, expected);
  size_t index = 0;
  for (const Answer& answer : answers) {
    while (index < expected.questions.size() &&
           !answers_question(mapper, expected.questions, index, answer, ids_before)) {
      // Skipping a question means an answer was dropped, which only a filled queue explains.
      FUZZ_CHECK(may_drop, "each answer is to the next question");
      ++index;
    }
    FUZZ_CHECK(index < expected.questions.size(), "each answer is to a question asked");
    ++index;
  }
  // When `all` is false, because the process ended or was pinged, questions left unanswered at the
  // end are allowed.
  FUZZ_CHECK(!all || may_drop || index == expected.questions.size(),
             "a process that runs on has every question answered");
}

bool same_sizes(const std::vector<UiSize>& a, const std::vector<UiSize>& b, size_t count) {
  // `count` must not exceed either vector's size; the caller checks that first.
  return std::equal(a.begin(), a.begin() + static_cast<ptrdiff_t>(count), b.begin(),
                    [](UiSize x, UiSize y) { return x.width == y.width && x.height == y.height; });
}

} // namespace ui_process_fuzz
