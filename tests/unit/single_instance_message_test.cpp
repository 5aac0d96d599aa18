// The launch message a second launch sends: exact bytes, round trips with awkward contents, and every
// kind of damaged or oversized frame refused with a reason.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/single_instance/launch_message.hpp"
#include "single_instance_test_support.hpp"

namespace glintmere::shell {
namespace {

using ::testing::HasSubstr;
using namespace std::string_literals;

using single_instance_testing::frame_of;
using single_instance_testing::u32;

std::string header(std::uint32_t body_size) { return single_instance_testing::frame_header(body_size); }

TEST(LaunchMessage, EncodesTheDocumentedLayout) {
  auto frame = encode_launch_message({{"/bin/g", "-x"}, "/w"});
  ASSERT_TRUE(frame.has_value()) << frame.error();
  std::string body = u32(2) + "/w" + u32(2) + u32(6) + "/bin/g" + u32(2) + "-x";
  EXPECT_EQ(*frame, header(static_cast<std::uint32_t>(body.size())) + body);
}

struct RoundTripCase {
  const char* name;
  LaunchMessage message;
};

std::vector<RoundTripCase> round_trip_cases() {
  std::vector<std::string> many(kMaxLaunchArguments, "a");
  // Exactly at the size limit: 8 bytes of counts, one length prefix, and the rest in one argument.
  std::string filler(kMaxLaunchBodyBytes - 8 - 4, 'z');
  return {
      {"plain", {{"/usr/bin/glintmere-desktop", "mailto:a@example.com"}, "/home/u"}},
      {"newlines and control bytes", {{"/p", "line1\nline2", "\r\n", "\t\x01\x7f"}, "/tmp/a\nb"}},
      {"not UTF-8", {{"/p", "\xff\xfe\xfd", "\xc3\x28", "\xed\xa0\x80"}, "/home/\xe9t\xe9"}},
      {"empty argument and empty folder", {{"/p", "", ""}, ""}},
      {"no arguments at all", {{}, "/"}},
      {"spaces and quotes", {{"/opt/My App/bin", "--title=\"x y\"", "'"}, "/a b/c"}},
      {"most arguments allowed", {many, "/"}},
      {"largest body allowed", {{filler}, ""}},
  };
}

TEST(LaunchMessage, RoundTripsAwkwardContents) {
  for (const RoundTripCase& c : round_trip_cases()) {
    SCOPED_TRACE(c.name);
    auto frame = encode_launch_message(c.message);
    ASSERT_TRUE(frame.has_value()) << frame.error();
    auto decoded = decode_launch_message(*frame);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(*decoded, c.message);
  }
}

struct EncodeRefusal {
  const char* name;
  LaunchMessage message;
  const char* reason;
};

TEST(LaunchMessage, RefusesToEncodeWhatCannotBeSent) {
  const EncodeRefusal cases[] = {
      {"too many arguments", {std::vector<std::string>(kMaxLaunchArguments + 1, "a"), "/"}, "4097 arguments"},
      {"one byte over the limit", {{std::string(kMaxLaunchBodyBytes - 8 - 4 + 1, 'z')}, ""}, "larger than"},
      {"huge folder", {{"/p"}, std::string(kMaxLaunchBodyBytes + 10, 'f')}, "larger than"},
      {"NUL in an argument", {{"/p", "a\0b"s}, "/"}, "argument 1 holds a NUL"},
      {"NUL in the folder", {{"/p"}, "/a\0"s}, "working folder holds a NUL"},
  };
  for (const EncodeRefusal& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = encode_launch_message(c.message);
    ASSERT_FALSE(frame.has_value());
    EXPECT_THAT(frame.error(), HasSubstr(c.reason));
  }
}

struct DecodeRefusal {
  const char* name;
  std::string frame;
  const char* reason;
};

std::vector<DecodeRefusal> decode_refusals() {
  std::string good_body = u32(1) + "/" + u32(1) + u32(2) + "/p";
  return {
      {"empty", "", "truncated"},
      {"short header", "GSI\x01\x00\x00\x00"s, "truncated"},
      {"wrong tag", "HTTP" + u32(0), "tag"},
      {"wrong version", "GSI\x02"s + u32(static_cast<std::uint32_t>(good_body.size())) + good_body,
       "version 2"},
      {"announced body over the limit", header(kMaxLaunchBodyBytes + 1), "announces 1048577 bytes"},
      {"announced body of 4 GiB", header(0xffffffffu), "announces 4294967295 bytes"},
      {"body shorter than announced", header(static_cast<std::uint32_t>(good_body.size() + 1)) + good_body,
       "truncated"},
      {"bytes after the frame", frame_of(good_body) + "x", "1 bytes after its end"},
      {"bytes after the last argument", frame_of(good_body + "junk"), "4 bytes after its end"},
      {"empty body", frame_of(""), "truncated"},
      {"folder longer than the body", frame_of(u32(100) + "/"), "truncated"},
      {"folder length of 4 GiB", frame_of(u32(0xffffffffu) + "/"), "truncated"},
      {"count missing", frame_of(u32(1) + "/"), "truncated"},
      {"too many arguments", frame_of(u32(0) + u32(kMaxLaunchArguments + 1)), "4097 arguments"},
      {"count of 4 G", frame_of(u32(0) + u32(0xffffffffu)), "4294967295 arguments"},
      {"count larger than the body holds", frame_of(u32(0) + u32(3) + u32(0) + u32(0)), "truncated"},
      {"fewer arguments than counted", frame_of(u32(0) + u32(3) + u32(2) + "/p" + u32(2) + "xx"),
       "truncated"},
      {"argument length of 4 GiB", frame_of(u32(0) + u32(1) + u32(0xffffffffu) + "abc"), "truncated"},
      {"NUL in the folder", frame_of(u32(2) + "/\0"s + u32(0)), "working folder holds a NUL"},
      {"NUL in an argument", frame_of(u32(0) + u32(2) + u32(1) + "p" + u32(3) + "a\0b"s),
       "argument 1 holds a NUL"},
  };
}

TEST(LaunchMessage, RefusesDamagedFrames) {
  for (const DecodeRefusal& c : decode_refusals()) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_launch_message(c.frame);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_THAT(decoded.error(), HasSubstr(c.reason));
  }
}

TEST(LaunchMessage, HeaderAloneRefusesAnOversizedBody) {
  // The listener reads only the header before deciding, so the limit must be enforced there.
  std::string at_limit = header(kMaxLaunchBodyBytes);
  auto accepted =
      decode_launch_header(std::span<const char, kLaunchHeaderBytes>(at_limit.data(), kLaunchHeaderBytes));
  ASSERT_TRUE(accepted.has_value()) << accepted.error();
  EXPECT_EQ(*accepted, kMaxLaunchBodyBytes);

  std::string over = header(kMaxLaunchBodyBytes + 1);
  EXPECT_FALSE(
      decode_launch_header(std::span<const char, kLaunchHeaderBytes>(over.data(), kLaunchHeaderBytes)));
}

}  // namespace
}  // namespace glintmere::shell
