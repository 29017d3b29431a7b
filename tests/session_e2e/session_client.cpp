/*
 * Helpers the session tests share: naming parameterized tests, starting a program with NSM_URL
 * set, writing a server message as one line of text, and opening a client and checking that its
 * JACK client appears.
 */
#include "session_client.hpp"

#include "harness/jack_world.hpp"
#include "harness/wait_for.hpp"

#include <sstream>

using namespace std::chrono_literals;

std::string program_name(const testing::TestParamInfo<Program>& info) {
  // Index 5 is the letter after "bexo-", so "bexo-gtk" gives "BexoGtk"; any other name gives
  // "BexoQt".
  return info.param.name[5] == 'g' ? "BexoGtk" : "BexoQt";
}

std::unique_ptr<ProgramRun> start_client(const NsmServer& server, const Program& program,
                                         const std::vector<std::string>& args,
                                         const std::string& url) {
  // An empty `url` falls back to the server's own URL.
  return std::make_unique<ProgramRun>(
      program.path, args, std::vector<std::string>{"NSM_URL=" + (url.empty() ? server.url() : url)},
      true);
}

std::string describe(const std::optional<NsmMessage>& message) {
  if (!message) {
    return "no answer";
  }
  std::ostringstream text;
  text << message->path;
  for (const std::string& s : message->strings) {
    // Strings come quoted before the ints, giving lines such as /reply "/nsm/client/save" "Saved"
    // that tests compare whole.
    text << " \"" << s << '"';
  }
  for (const int i : message->ints) {
    text << ' ' << i;
  }
  return text.str();
}

void expect_opened(NsmServer& server, int index, const std::string& path, const std::string& id) {
  ASSERT_TRUE(server.open(index, path, "Bexo", id));
  const auto reply = server.next_reply("/nsm/client/open", 20s, index);
  // A missing or /error reply returns here, so the JACK port wait below is skipped.
  ASSERT_TRUE(reply && reply->path == "/reply") << describe(reply);
  EXPECT_TRUE(wait_for([&] { return has_jack_ports(id); }, 5s)) << "no JACK client " << id;
}
