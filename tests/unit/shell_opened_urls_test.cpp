// The URLs of the desktop's `Open` request, as the run event hands them to the program.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/opened_urls.hpp"

namespace glintmere::shell {
namespace {

TEST(OpenedUrls, EachUrlAsTheParserSerializesItAndNoTextThatIsNone) {
  const std::string share = "com.glintmere.desktop.share:0f8e2c4a-9b1d-4e6f-a3c5-7d9e1b2f4a6c";
  const std::vector<std::pair<std::string, std::string>> kept = {
      {"MailTo:Upper@Example.com", "mailto:Upper@Example.com"},
      {"  mailto:ann@example.com\n", "mailto:ann@example.com"},  // the parser strips C0 controls and spaces
      {"mailto:a b@example.com?subject=Hi there", "mailto:a b@example.com?subject=Hi%20there"},
      {"COM.Glintmere.Desktop.Share:0f8e2c4a-9b1d-4e6f-a3c5-7d9e1b2f4a6c", share},
      {"HTTPS://Mail.Example.COM:443/a/../b", "https://mail.example.com/b"},
      {"mailto:", "mailto:"},
  };
  std::vector<std::string> given;
  std::vector<std::string> expected;
  for (const auto& [text, url] : kept) {
    given.push_back(text);
    expected.push_back(url);
    given.push_back("mailto");  // no absolute URL, between each
  }
  given.push_back("");
  given.push_back("/home/ann/notes.txt");
  EXPECT_EQ(opened_urls(given).urls, expected);
  EXPECT_TRUE(opened_urls({}).urls.empty());
}

}  // namespace
}  // namespace glintmere::shell
