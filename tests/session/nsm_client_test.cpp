// A session manager may answer an announce long after it came, and a URL
// may name a port nothing listens on: the client must tell the two apart,
// since the first is waited for and the second means a run of its own.

#include "harness/nsm_server.hpp"
#include "harness/wait_for.hpp"
#include "session/nsm_client.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace std::chrono_literals;

struct FreeClient {
  void operator()(NsmClient* client) const { nsm_client_free(client); }
};
using ClientPtr = std::unique_ptr<NsmClient, FreeClient>;

ClientPtr announced_client(const std::string& url) {
  const NsmHandlers handlers{};
  ClientPtr client(nsm_client_new(url.c_str(), &handlers));
  if (client) {
    EXPECT_EQ(nsm_client_announce(client.get(), "bexo-test", ":dirty:", "bexo-test", 1), 0);
  }
  return client;
}

// Receives until `done` holds or `limit` passes; whether `done` held.
template <typename Done>
bool receive_until(NsmClient* client, std::chrono::milliseconds limit, Done done) {
  return wait_for(
      [&] {
        nsm_client_receive(client, 20);
        return done();
      },
      limit);
}

TEST(NsmClient, AClosedPortIsReportedAtOnceAndASlowServerIsWaitedFor) {
  NsmServer gone;
  ASSERT_TRUE(gone.ok());
  const std::string closed_url = gone.url();
  gone.stop();
  const ClientPtr lonely = announced_client(closed_url);
  ASSERT_TRUE(lonely);
  EXPECT_TRUE(
      receive_until(lonely.get(), 2s, [&] { return nsm_client_unreachable(lonely.get()); }));
  EXPECT_EQ(nsm_client_announce_state(lonely.get()), NSM_ANNOUNCE_PENDING);

  // A server that reads nothing for a while is silent, not closed; its
  // late reply is taken as any other.
  NsmServer slow;
  ASSERT_TRUE(slow.ok());
  slow.delay_announce_answer(1500ms);
  const ClientPtr patient = announced_client(slow.url());
  ASSERT_TRUE(patient);
  EXPECT_FALSE(receive_until(patient.get(), 1s, [&] {
    return nsm_client_unreachable(patient.get()) ||
           nsm_client_announce_state(patient.get()) != NSM_ANNOUNCE_PENDING;
  }));
  EXPECT_TRUE(receive_until(patient.get(), 5s, [&] {
    return nsm_client_announce_state(patient.get()) == NSM_ANNOUNCE_ACCEPTED;
  }));
  EXPECT_FALSE(nsm_client_unreachable(patient.get()));

  // Once the server has gone, the next message sent to it shows it.
  slow.stop();
  ASSERT_EQ(nsm_client_notify(patient.get(), nsm_is_clean), 0);
  EXPECT_TRUE(
      receive_until(patient.get(), 2s, [&] { return nsm_client_unreachable(patient.get()); }));
}

} // namespace
