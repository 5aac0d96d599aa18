// Arbitrary bytes into the reader of the launch message a second launch sends: it must never crash,
// and anything it accepts must encode back to exactly the same bytes, so no two frames can stand for
// the same launch and nothing the limits refuse slips through.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/single_instance/launch_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace glintmere::shell;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  auto launch = decode_launch_message(bytes);
  if (launch) {
    auto again = encode_launch_message(*launch);
    if (!again || *again != bytes) __builtin_trap();
  }

  // The listener reads the body on its own once the header has given its length.
  auto body = decode_launch_body(bytes);
  if (body) {
    auto again = encode_launch_message(*body);
    if (!again || again->substr(kLaunchHeaderBytes) != bytes) __builtin_trap();
  }
  return 0;
}
