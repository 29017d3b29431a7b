// OSC 1.0's stream framing as the server reads it from a TCP peer: only
// whole packets come out, in order; what is left waits for more; and a
// length beyond the bound stops the stream before anything of it is kept.

#include "osc/osc_stream.hpp"
#include "osc_peer.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Packets = std::vector<Bytes>;

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

const Bytes first{'/', 'a', 0, 0, ',', 0, 0, 0};
const Bytes second{'/', 'b', 'c', 0, ',', 0, 0, 0, 1, 2, 3, 4};

TEST(OscStream, TakesTheWholePacketsAndKeepsTheRest) {
  const Bytes two = concat({osc_framed(first), osc_framed(second)});
  const Bytes second_framed = osc_framed(second);
  const Bytes oversize{0x00, 0x01, 0x00, 0x01, 'x'};
  const struct Case {
    const char* name;
    Bytes buffer;
    size_t max_size;
    bool ok;
    Packets packets;
    Bytes left;
  } cases[] = {
      {"nothing", {}, 64, true, {}, {}},
      {"one whole", osc_framed(first), 64, true, {first}, {}},
      {"several", two, 64, true, {first, second}, {}},
      {"the second split",
       Bytes(two.begin(), two.end() - 1),
       64,
       true,
       {first},
       Bytes(second_framed.begin(), second_framed.end() - 1)},
      {"a length alone", {0, 0, 0, 8}, 64, true, {}, {0, 0, 0, 8}},
      {"part of a length", {0, 0, 0}, 64, true, {}, {0, 0, 0}},
      {"an empty packet", {0, 0, 0, 0}, 64, true, {Bytes{}}, {}},
      {"exactly the bound", second_framed, second.size(), true, {second}, {}},
      {"one beyond the bound", second_framed, second.size() - 1, false, {}, {}},
      // Taking the length as it comes would wrap the arithmetic around.
      {"the largest length", {0xff, 0xff, 0xff, 0xff, 1, 2}, 64, false, {}, {}},
      {"oversize after a good one", concat({osc_framed(first), oversize}), 64, false, {first}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes buffer = c.buffer;
    Packets packets;
    EXPECT_EQ(osc_stream_take(&buffer, c.max_size, &packets), c.ok);
    EXPECT_EQ(packets, c.packets);
    if (c.ok) { // after a refusal nothing of the stream counts
      EXPECT_EQ(buffer, c.left);
    }
  }
}

TEST(OscStream, PacketsComeOutWhenTheirLastByteArrives) {
  const Bytes stream = concat({osc_framed(first), osc_framed(Bytes{}), osc_framed(second)});
  Bytes buffer;
  Packets packets;
  std::vector<size_t> complete_after;
  for (size_t i = 0; i < stream.size(); ++i) {
    buffer.push_back(stream[i]);
    const size_t before = packets.size();
    ASSERT_TRUE(osc_stream_take(&buffer, 64, &packets));
    if (packets.size() != before) {
      complete_after.push_back(i + 1);
    }
  }
  EXPECT_EQ(packets, (Packets{first, Bytes{}, second}));
  EXPECT_EQ(complete_after, (std::vector<size_t>{12, 16, 32}));
  EXPECT_TRUE(buffer.empty());
}

TEST(OscStream, FrameIsWhatTakeReads) {
  Bytes out{9}; // what was waiting before stays first
  const Bytes large(70000, 7);
  osc_stream_frame(std::vector<unsigned char>(second.begin(), second.end()), &out);
  osc_stream_frame(std::vector<unsigned char>(large.begin(), large.end()), &out);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), (Bytes{9, 0, 0, 0, 12}));
  EXPECT_EQ(Bytes(out.begin() + 17, out.begin() + 21), (Bytes{0, 1, 0x11, 0x70}));
  out.erase(out.begin());
  Packets packets;
  EXPECT_TRUE(osc_stream_take(&out, large.size(), &packets));
  EXPECT_EQ(packets, (Packets{second, large}));
}

} // namespace
