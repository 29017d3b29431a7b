/*
 * Checks symbol lookup on the ports fixture: where two ports share the symbol "twin", both lookups
 * return the lower index, and an unknown symbol gives nullptr or UINT32_MAX.
 */
#include "fixtures/ports/ports_ports.hpp"
#include "frontend/test_frontend.hpp"
#include "harness/host_rig.hpp"
#include "state/state_host.hpp"
#include "ui/plugin_ui.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PortLookup, FindsPortsBySymbolLowestIndexFirst) {
  test_frontend_reset();
  HostRig rig;
  ASSERT_EQ(rig.open_manual("urn:bexo:test:ports"), 0);
  Host& host = rig.host;

  EXPECT_EQ(find_port_by_symbol(&host, "twin"), &host.ports[ports::TwinA]);
  EXPECT_EQ(port_index_by_symbol(&host, "twin"), ports::TwinA);
  EXPECT_EQ(port_index_by_symbol(&host, "tempo"), ports::Tempo);
  EXPECT_EQ(find_port_by_symbol(&host, "absent"), nullptr);
  EXPECT_EQ(port_index_by_symbol(&host, "absent"), UINT32_MAX);
}

} // namespace
