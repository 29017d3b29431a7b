// How a helper fails and ends, and what it keeps of its parent: a UI that
// cannot be made, the host going away, a UI that crashes or hangs, and the
// helper's own process.

#include "fixture_uis.hpp"
#include "harness/desktop.hpp"
#include "harness/wait_for.hpp"
#include "test_host.hpp"
#include "ui_checks.hpp"
#include "ui_protocol/ui_channel.hpp"
#include "ui_protocol/ui_message.hpp"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// A UI that cannot be made is reported with the reason, and the helper
// ends with a failure status.
TEST(Failures, AUiThatCannotBeMadeIsReported) {
  struct Case {
    const char* program;
    UiSpec spec;
    std::string text;
  };
  UiSpec no_such_ui = gtk2_ui("resizable");
  no_such_ui.ui = "urn:bexo:test:gtk2ui#nope";
  UiSpec no_binary = gtk2_ui("resizable");
  no_binary.binary = no_binary.bundle + "/missing.so";
  UiSpec other_type = gtk2_ui("resizable");
  other_type.type = qt5_type;
  std::vector<Case> cases = {
      {BEXO_UI_GTK2_PATH, no_such_ui, no_such_ui.binary + " has no UI urn:bexo:test:gtk2ui#nope"},
      {BEXO_UI_GTK2_PATH, no_binary, "cannot load " + no_binary.binary + ": "},
      {BEXO_UI_GTK2_PATH, other_type, "bexo-ui-gtk2 cannot show UIs of type " + other_type.type},
      {BEXO_UI_GTK3_PATH, gtk2_ui("resizable"),
       std::string("bexo-ui-gtk3 cannot show UIs of type ") + gtk2_type},
      {BEXO_UI_QT6_PATH, slider_ui("qtui", qt5_type, "resizable"),
       std::string("bexo-ui-qt6 cannot show UIs of type ") + qt5_type},
  };
  if (*BEXO_UI_QT5_PATH != '\0') {
    cases.push_back({BEXO_UI_QT5_PATH, gtk2_ui("resizable"),
                     std::string("bexo-ui-qt5 cannot show UIs of type ") + gtk2_type});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TestHost host(helper(c.program));
    host.open(c.spec);
    const auto failed = host.await(UI_FAILED);
    ASSERT_TRUE(failed);
    std::string_view text;
    ASSERT_TRUE(ui_message_read_text(failed->view(), &text));
    EXPECT_TRUE(text.starts_with(c.text)) << text;
    EXPECT_EQ(host.status(), 1);
  }
}

// The host's socket closing ends the helper, whether or not it shows a
// UI yet.
TEST(Endings, AHelperEndsWhenTheHostGoes) {
  for (const bool opened : {false, true}) {
    SCOPED_TRACE(opened ? "with a UI" : "before a UI");
    TestHost host(helper(BEXO_UI_GTK2_PATH));
    if (opened) {
      host.open(gtk2_ui("resizable"));
      ASSERT_TRUE(host.await(UI_READY));
    }
    close(host.fd);
    host.fd = -1;
    EXPECT_EQ(host.status(5s), 0);
  }
}

// A UI that crashes takes its helper with it, by the UI's own signal, and
// one that hangs leaves the host's pings unanswered.
TEST(Endings, ACrashingOrHangingUiShowsToTheHost) {
  {
    TestHost host(helper(BEXO_UI_GTK2_PATH));
    host.open(gtk2_ui("crash"));
    ASSERT_TRUE(host.await(UI_READY));
    click_quarter(gain_window(host));
    EXPECT_EQ(host.status(), 128 + SIGILL);
  }
  TestHost host(helper(BEXO_UI_GTK2_PATH));
  host.open(gtk2_ui("hang"));
  ASSERT_TRUE(host.await(UI_READY));
  ASSERT_TRUE(pong(host, 1, 5s));
  click_quarter(gain_window(host));
  EXPECT_FALSE(pong(host, 2, 2s));
}

// A helper holds nothing of its parent's but the socket, dies with its
// parent, and started by hand says what it is for.
TEST(Process, AHelperKeepsToItsSocketAndItsParent) {
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  {
    TestHost host(helper(BEXO_UI_GTK2_PATH), pipe_fds[1]);
    close(pipe_fds[1]);
    pollfd entry{pipe_fds[0], POLLIN, 0};
    EXPECT_EQ(poll(&entry, 1, 10000), 1) << "the helper kept the parent's pipe open";
    EXPECT_EQ(entry.revents & POLLHUP, POLLHUP);
    close(pipe_fds[0]);
  }
  {
    // The shell is the helper's parent; when it dies, so must the helper,
    // which closes its end of the socket.
    const std::string start = std::string(BEXO_UI_GTK2_PATH) + " --socket=3 & wait";
    TestHost host({"/bin/sh", "-c", start});
    ASSERT_TRUE(soon([&] { return pong(host, 1, 1s); }, 10s));
    kill(host.pid, SIGKILL);
    EXPECT_EQ(host.status(), 128 + SIGKILL);
    ASSERT_TRUE(ui_channel_wait(host.fd, 10000)) << "the helper outlived its parent";
    char byte = 0;
    EXPECT_EQ(read(host.fd, &byte, 1), 0);
  }
  for (const char* path :
       {BEXO_UI_GTK2_PATH, BEXO_UI_GTK3_PATH, BEXO_UI_QT5_PATH, BEXO_UI_QT6_PATH}) {
    if (*path == '\0') {
      continue;
    }
    ProgramRun run(path, {}, {}, true);
    EXPECT_EQ(run.exit_status(), 1);
    EXPECT_NE(run.output().find("bexo-qt and bexo-gtk"), std::string::npos) << run.output();
  }
}

} // namespace
