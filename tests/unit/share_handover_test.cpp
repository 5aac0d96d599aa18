// Both sides of a share hand-over: the folder the Share tool writes, read by the program.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "share/glintmere_share_request.hpp"
#include "src/mail_links/share_request.hpp"
#include "tests/unit/file_text.hpp"
#include "tests/unit/share_doubles.hpp"

namespace glintmere {
namespace {

namespace fs = std::filesystem;

// The tool writes a record as large as the program reads and no larger, JSON escaping counted: the
// largest one it writes is read, and the one it refuses (a byte more) the program refuses too.
TEST(ShareHandover, TheToolWritesEveryRecordUpToTheSizeTheProgramReadsAndNoLarger) {
  const std::string empty = R"({"subject":null,"body":"","files":[]})";
  for (const std::uint64_t size : {kMaxShareRequestBytes, kMaxShareRequestBytes + 1}) {
    SCOPED_TRACE(size);
    testing::FakeSystem fake;
    auto system = fake.system();
    auto request = share::GlintmereShareRequest::requestWithError(system);
    ASSERT_TRUE(request);
    // A control character takes six bytes written out.
    const std::uint64_t room = size - empty.size();
    const std::string body = std::string(room / 6, '\x01') + std::string(room % 6, 'a');
    (*request)->addBody(body);
    const fs::path folder = (*request)->directory();

    const bool written = (*request)->write().has_value();
    EXPECT_EQ(written, size <= kMaxShareRequestBytes);
    // Refused, the record as the tool would have written it.
    if (!written) testing::write_text(folder / "request.json", (*request)->record_text());
    ASSERT_EQ(fs::file_size(folder / "request.json"), size);
    auto read = read_share_request(folder);
    EXPECT_EQ(read.has_value(), written);
    if (read) {
      EXPECT_EQ(read->request.body, body);
    }
  }
}

}  // namespace
}  // namespace glintmere
