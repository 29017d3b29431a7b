/*
 * Drives the engine's processing steps on the ports fixture, opened at 48 kHz with 256-frame
 * cycles and 25 Hz updates. It covers buffer sizing in process_prepare, the update interval kept
 * by process_run, the passes of apply_ui_messages over ui_ring, and the failure count a traced
 * pass leaves for take_ui_pass_failures. It also covers the pause handshake between process_run,
 * process_paused and process_cycle_end. Messages enter ui_ring through the ring_write helpers, and
 * two tests run the reading side against a second thread.
 */
#include "process_fixture.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

TEST_F(ProcessTest, PrepareSizesBuffersAndKeepsThemWhenNothingChanged) {
  EXPECT_EQ(state.control_input_index, ports::ControlIn);
  // Ports with no usable declared size get the settings' MIDI buffer size, 1024 bytes here;
  // control_in keeps its declared 65536.
  EXPECT_EQ(event_buffer_capacity(state.ports[ports::SizeZero].event_buffer), 1024u);
  EXPECT_EQ(event_buffer_capacity(state.ports[ports::SizeNegative].event_buffer), 1024u);
  EXPECT_EQ(event_buffer_capacity(state.ports[ports::ControlIn].event_buffer), 65536u);
  EXPECT_EQ(state.ports[ports::BothWays].event_buffer, nullptr);
  // 48000 / 25 = 1920 frames between updates.
  EXPECT_EQ(state.update_frames, 1920u);
  EXPECT_EQ(event_buffer_atom(state.ports[ports::SizeNegative].event_buffer)->atom.type,
            urids.atom_Chunk);

  const EventBuffer* before = state.ports[ports::ControlIn].event_buffer;
  ZixRing* ring = state.ui_ring;
  HostSettings settings = rig.host.settings;
  // A prepare that changes nothing the buffers depend on keeps every buffer and the existing
  // ui_ring, even with a doubled ring_size.
  settings.ring_size = 2 * zix_ring_capacity(ring);
  ASSERT_EQ(process_prepare(&state, &urids, state.instance, &settings), 0);
  EXPECT_EQ(state.ports[ports::ControlIn].event_buffer, before);
  EXPECT_EQ(state.ui_ring, ring);

  settings.midi_buf_size = 2048;
  ASSERT_EQ(process_prepare(&state, &urids, state.instance, &settings), 0);
  EXPECT_EQ(event_buffer_capacity(state.ports[ports::SizeZero].event_buffer), 2048u);
  EXPECT_EQ(event_buffer_capacity(state.ports[ports::ControlIn].event_buffer), 65536u);
}

TEST_F(ProcessTest, UpdatesAreDueOnceThePendingFramesPassTheInterval) {
  std::vector<uint32_t> pending;
  // Each cycle adds 256 pending frames. At cycle 8 they reach 2048 ≥ 1920, so that run reports
  // PROCESS_SEND_UPDATES and pending_frames drops to 0, not to the 128 left over, which makes
  // cycle 16 the next one due.
  for (int cycle = 1; cycle <= 16; ++cycle) {
    const int status = process_run(&state, 256);
    EXPECT_EQ(status, cycle % 8 == 0 ? PROCESS_SEND_UPDATES : PROCESS_SUCCESS) << cycle;
    pending.push_back(state.pending_frames);
  }
  EXPECT_EQ(std::vector<uint32_t>(pending.begin(), pending.begin() + 8),
            (std::vector<uint32_t>{256, 512, 768, 1024, 1280, 1536, 1792, 0}));

  // With an interval of zero, no update is ever due.
  state.update_frames = 0;
  for (int cycle = 0; cycle < 20; ++cycle) {
    EXPECT_EQ(process_run(&state, 256), PROCESS_SUCCESS);
  }
}

TEST_F(ProcessTest, MessagesOfOnePassTakeEffectBeforeThePluginRuns) {
  const uint8_t note[3] = {0x90, 60, 100};
  ASSERT_EQ(ring_write_control(state.ui_ring, ports::Tempo, 140.0f), ZIX_STATUS_SUCCESS);
  ASSERT_EQ(ring_write_event(state.ui_ring, ports::ControlIn, 3, urids.midi_MidiEvent, note),
            ZIX_STATUS_SUCCESS);
  ASSERT_EQ(ring_write_update_request(state.ui_ring), ZIX_STATUS_SUCCESS);

  // The pass at the start of this run applies all three messages. The tempo is set, and both the
  // note and the update request reach control_in stamped 128, this run's nframes; the request
  // arrives as an atom_Object with an 8-byte body.
  EXPECT_EQ(process_run(&state, 128), PROCESS_SUCCESS);
  EXPECT_EQ(state.control_values[ports::Tempo], 140.0f);
  const std::vector<Event> got = events(ports::ControlIn);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].frames, 128u);
  EXPECT_EQ(got[0].type, urids.midi_MidiEvent);
  EXPECT_EQ(got[0].body.size(), 3u);
  EXPECT_EQ(got[1].frames, 128u);
  EXPECT_EQ(got[1].type, urids.atom_Object);
  EXPECT_EQ(got[1].body.size(), 8u);
  EXPECT_EQ(zix_ring_read_space(state.ui_ring), 0u);
}

TEST_F(ProcessTest, UndeliverableEventsAreSkippedWhole) {
  const uint8_t note[3] = {0x90, 60, 100};
  const std::vector<uint8_t> huge(70000); // more than the read buffer holds
  // The ring must hold the huge event whole, or the write itself would fail.
  ASSERT_GT(zix_ring_capacity(state.ui_ring), 2 * huge.size());
  ASSERT_EQ(ring_write_event(state.ui_ring, ports::BothWays, 3, urids.midi_MidiEvent, note),
            ZIX_STATUS_SUCCESS); // a port without event buffer
  ASSERT_EQ(
      ring_write_event(state.ui_ring, ports::ControlIn, 70000, urids.midi_MidiEvent, huge.data()),
      ZIX_STATUS_SUCCESS);
  ASSERT_EQ(ring_write_control(state.ui_ring, ports::Tempo, 90.0f), ZIX_STATUS_SUCCESS);

  // One event has no buffer and the other is too large, so each is skipped together with its body.
  // The tempo control after them is still read, and the ring ends empty.
  EXPECT_EQ(apply_ui_messages(&state, 64), PROCESS_SUCCESS);
  EXPECT_EQ(state.control_values[ports::Tempo], 90.0f);
  EXPECT_TRUE(events(ports::ControlIn).empty());
  EXPECT_EQ(zix_ring_read_space(state.ui_ring), 0u);
}

TEST_F(ProcessTest, UnknownTypeStopsThePassAndLaterMessagesWait) {
  const MessageHeader odd{99, 0};
  ASSERT_EQ(ring_write_message(state.ui_ring, &odd, sizeof(odd), nullptr, 0), ZIX_STATUS_SUCCESS);
  ASSERT_EQ(ring_write_control(state.ui_ring, ports::Tempo, 60.0f), ZIX_STATUS_SUCCESS);
  // Type 99 matches no message, so the pass stops there. The odd message is consumed, but the
  // tempo change behind it waits for the next pass.
  EXPECT_EQ(process_run(&state, 64), PROCESS_ERR_MESSAGE_TYPE);
  EXPECT_EQ(state.control_values[ports::Tempo], 120.0f); // still the port's default
  EXPECT_EQ(process_run(&state, 64), PROCESS_SUCCESS);
  EXPECT_EQ(state.control_values[ports::Tempo], 60.0f);
}

class TracedProcessTest : public ProcessTest {
protected:
  void SetUp() override {
    // Set before the open, so that the host is traced from the start.
    rig.host.options.trace = 1;
    ProcessTest::SetUp();
  }
};

// The audio thread only counts a failed pass and keeps its status; the
// main thread takes both, and nothing is printed on the way.
TEST_F(TracedProcessTest, FailedPassesAreCountedForTheMainThreadAndNothingIsPrinted) {
  ASSERT_TRUE(state.trace);
  const MessageHeader odd{99, 0};
  // A control change whose header announces a body that is never written.
  const MessageHeader control_without_body{CONTROL_CHANGE, sizeof(ControlChange)};
  struct Case {
    std::vector<MessageHeader> failing; // one per cycle
    uint32_t failures;
    int last_error;
  };
  // Each header fails one cycle. In the second case the count is 2, and the last error is that of
  // the later failure.
  for (const Case& c : {Case{{odd}, 1, PROCESS_ERR_MESSAGE_TYPE},
                        Case{{odd, control_without_body}, 2, PROCESS_ERR_CONTROL}}) {
    testing::internal::CaptureStderr();
    for (const MessageHeader& header : c.failing) {
      ASSERT_EQ(ring_write_message(state.ui_ring, &header, sizeof(header), nullptr, 0),
                ZIX_STATUS_SUCCESS);
      rig.cycle();
    }
    rig.cycle(); // a clean pass counts nothing
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    int last_error = 0;
    EXPECT_EQ(take_ui_pass_failures(&state, &last_error), c.failures);
    EXPECT_EQ(last_error, c.last_error);
    EXPECT_EQ(take_ui_pass_failures(&state, &last_error), 0u);
  }
}

TEST_F(ProcessTest, PauseReadWhileRunningIsAcknowledgedAtTheEndOfTheCycle) {
  rig.send_run_state(PAUSED);
  // process_run switches run_state at once, but only process_cycle_end posts the paused semaphore,
  // after the plugin has run.
  const int status = process_run(&state, 64);
  EXPECT_EQ(status, PROCESS_SUCCESS);
  EXPECT_EQ(state.run_state.load(), PAUSED);
  EXPECT_EQ(zix_sem_try_wait(&state.paused), ZIX_STATUS_UNAVAILABLE);
  process_cycle_end(&state, status);
  EXPECT_EQ(zix_sem_try_wait(&state.paused), ZIX_STATUS_SUCCESS);

  // Read by a paused cycle, a pause is acknowledged at once.
  rig.send_run_state(PAUSED);
  process_paused(&state, 64);
  EXPECT_EQ(zix_sem_try_wait(&state.paused), ZIX_STATUS_SUCCESS);

  // Resuming switches back to RUNNING without posting the semaphore.
  rig.send_run_state(RUNNING);
  process_paused(&state, 64);
  EXPECT_EQ(state.run_state.load(), RUNNING);
  EXPECT_EQ(zix_sem_try_wait(&state.paused), ZIX_STATUS_UNAVAILABLE);
}

// The main thread pauses a running audio thread and resumes it, as a state
// restore does; the audio thread runs the engine's cycles.
TEST_F(ProcessTest, PauseAndResumeAcrossThreads) {
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> running_cycles{0};
  std::atomic<uint32_t> paused_cycles{0};
  std::thread audio([&] {
    while (!stop.load()) {
      // Only this thread changes the run state while the host is active.
      // Counted before the cycle: a running one acknowledges a pause last.
      ++(state.run_state.load() == RUNNING ? running_cycles : paused_cycles);
      rig.cycle();
      std::this_thread::yield();
    }
  });

  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(rig.pause());
    const uint32_t ran = running_cycles.load();
    EXPECT_EQ(state.run_state.load(), PAUSED);
    const uint32_t paused_before = paused_cycles.load();
    // Two more paused cycles give any running cycle that slipped through the chance to show in
    // running_cycles.
    while (paused_cycles.load() < paused_before + 2) {
      std::this_thread::yield();
    }
    EXPECT_EQ(running_cycles.load(), ran); // the plugin stays still while paused
    rig.send_run_state(RUNNING);
    // The next round pauses only after a cycle has run in RUNNING again.
    while (running_cycles.load() == ran) {
      std::this_thread::yield();
    }
  }
  stop.store(true);
  audio.join();
}

// A writer keeps adding messages while passes run: every pass ends on a
// message boundary, and what a pass did not count waits for the next.
TEST_F(ProcessTest, MessagesWrittenDuringAPassWaitForTheNextOne) {
  // Enough for the ring to fill and wrap around several times.
  const int total = static_cast<int>(4 * zix_ring_capacity(state.ui_ring) / 16);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // The writer retries whenever the ring is full, so every value from 1 to total is written, in
    // order.
    for (int i = 1; i <= total;) {
      if (ring_write_control(state.ui_ring, ports::BothWays, static_cast<float>(i)) ==
          ZIX_STATUS_SUCCESS) {
        ++i;
      }
    }
    done = true;
  });
  float last = 0.0f;
  bool ordered = true;
  int failures = 0;
  // Runs until the writer is done and the ring is drained; a message that arrives during a pass is
  // applied by a later pass.
  while (!done || zix_ring_read_space(state.ui_ring) > 0) {
    failures += apply_ui_messages(&state, 256) != PROCESS_SUCCESS;
    // The written values only grow, so a smaller value would mean a message applied out of order
    // or a pass that broke off inside one.
    ordered = ordered && state.control_values[ports::BothWays] >= last;
    last = state.control_values[ports::BothWays];
  }
  writer.join();
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(ordered);
  EXPECT_EQ(last, static_cast<float>(total));
}

} // namespace
