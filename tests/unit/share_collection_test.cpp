// The share collection: how a share's items become a hand-over folder (the subject, the body, the rule
// each attachment is read by), and how the share ends: the program opened with the link and the
// request completed, or the folder removed and the request cancelled with the error.
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/extension/image.hpp"
#include "share/first_line.hpp"
#include "share/glintmere_share.hpp"
#include "share/glintmere_share_view_controller.hpp"
#include "tests/unit/file_text.hpp"
#include "tests/unit/share_doubles.hpp"

namespace glintmere::share {
namespace {

namespace fs = std::filesystem;
namespace ext = platform::extension;
using testing::FakeContext;
using testing::FakeProvider;
using testing::FakeSystem;
using testing::LogCapture;
using testing::read_text;
using testing::write_text;

// Uppercase form of kId.
constexpr char kUuid[] = "4A0B5C6D-7E8F-4A1B-9C2D-3E4F5A6B7C8D";
// The share's folder under fake.shares() and the link the program is opened with are both expected
// under this lowercase id.
constexpr char kId[] = "4a0b5c6d-7e8f-4a1b-9c2d-3e4f5a6b7c8d";

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// A 3 x 2 image in the portable pixmap format, which gdk-pixbuf reads.
std::vector<std::uint8_t> small_pixmap() {
  // P6 header: width 3, height 2, at most 255 per channel, followed by six pixels of three bytes
  // each.
  std::string ppm = "P6\n3 2\n255\n";
  // For i from 0 to 5, 40 * i rises to 200 and 255 - 40 * i falls to 55, so every channel stays
  // within 0 to 255.
  for (int i = 0; i < 6; ++i) ppm += std::string{static_cast<char>(40 * i), static_cast<char>(255 - 40 * i), '\x80'};
  return bytes_of(ppm);
}

// Errors the share raises itself use the share identifier as domain and code 1.
platform::Error share_error(const std::string& text) { return platform::Error{testing::kShareIdentifier, 1, text}; }

// One share run to its end against the doubles.
class ShareRun {
 public:
  // Creates the sources folder each shared file is written into.
  ShareRun() { fs::create_directories(sources()); }

  fs::path sources() const { return fake.root() / "sources"; }
  fs::path folder() const { return fake.shares() / kId; }
  std::string record() const { return read_text(folder() / "request.json"); }

  std::shared_ptr<FakeProvider> provider(std::vector<std::string> types) {
    return std::make_shared<FakeProvider>(fake.main, std::move(types));
  }

  // A file a file manager shares, made in the sources with `text`.
  std::shared_ptr<FakeProvider> shared_file(const std::string& name, const std::string& text) {
    write_text(sources() / name, text);
    auto file = provider({"public.file-url"});
    file->item = ext::file_url_with_path(sources() / name);
    return file;
  }

  // start only queues work on the fake main queue; draining it runs the whole share to its end, so
  // the checks after run see the finished state.
  void run(std::vector<ext::ExtensionItem> items) {
    context = std::make_shared<FakeContext>(std::move(items));
    share = std::make_shared<GlintmereShare>(context, fake.system());
    share->start();
    fake.main.drain();
  }

  // Ended as completed: the program opened with the link, nothing cancelled.
  void expect_handed_over(std::size_t files) const {
    EXPECT_EQ(context->completed, 1);
    EXPECT_TRUE(context->cancelled.empty()) << platform::log_text(context->cancelled.front());
    ASSERT_EQ(fake.opened.size(), 1u);
    EXPECT_EQ(fake.opened[0].urls, std::vector<std::string>{std::string("com.glintmere.desktop.share:") + kId});
    EXPECT_EQ(fake.opened[0].application, fake.app());
    EXPECT_EQ(log.messages().back(),
              "handed share " + std::string(kId) + " (" + std::to_string(files) + " files) to " + fake.app().string());
  }

  // Ended as cancelled with `error`: no folder left, the program not opened.
  void expect_failed_with(const platform::Error& error, const std::string& share_id = kId) const {
    EXPECT_EQ(context->completed, 0);
    ASSERT_EQ(context->cancelled.size(), 1u);
    EXPECT_EQ(context->cancelled[0], error);
    // A failed share must leave no folder behind, even when some files were already copied into
    // it.
    EXPECT_FALSE(fs::exists(folder()));
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().level, platform::LogLevel::Error);
    EXPECT_EQ(lines.back().message, "share " + share_id + " failed: " + platform::log_text(error));
  }

  // Declared first, so it is constructed before the system double and the share, and destroyed
  // after them.
  LogCapture log;
  FakeSystem fake;
  std::shared_ptr<FakeContext> context;
  std::shared_ptr<GlintmereShare> share;
};

// Cases show the rules: whitespace is trimmed, including U+3000 and U+00A0. A line ends at \n,
// \r\n, U+2028 or U+0085. A first line that is empty after trimming gives none, even if later
// lines have text.
TEST(ShareFirstLine, FirstLineTrimmedOrNone) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> line;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {"\nsecond", std::nullopt},
      {"  Trip plans  \nday one", "Trip plans"},
      {"one\r\ntwo", "one"},
      {"one\u2028two", "one"},
      {"one\u0085two", "one"},
      {"\u3000 wide space\u00a0", "wide space"},
      {"only line", "only line"},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstLine(c.text), c.line) << c.text.value_or("(none)");
}

// Only the title's first line becomes the subject. The URL attachment becomes the body, loaded
// once as an item.
TEST(ShareCollection, AWebPageGivesItsTitleAsSubjectAndItsUrlAsBody) {
  ShareRun r;
  auto page = r.provider({"public.url"});
  page->item = ext::url_with_string("https://example.com/a/b?c=d");
  r.run({ext::ExtensionItem{"Launch notes\nfrom the team", std::nullopt, {page}}});
  EXPECT_EQ(r.record(), "{\"subject\":\"Launch notes\",\"body\":\"https://example.com/a/b?c=d\",\"files\":[]}");
  EXPECT_EQ(page->loads, std::vector<std::string>{"item public.url"});
  r.expect_handed_over(0);
}

// Cases show the rules. The text's leading spaces and trailing newline are trimmed, while a space
// inside it stays. A URL attachment is appended to the body on a new line. A title that is blank
// or equal to the text gives no subject or body of its own. Text with a URL but no title gets no
// subject.
TEST(ShareCollection, SubjectAndBodyFromTitleAndText) {
  struct Case {
    const char* what;
    std::optional<std::string> title;
    std::optional<std::string> text;
    bool url_attachment;
    std::string record;
  } cases[] = {
      {"plain text alone: its first line is the subject, all of it the body", std::nullopt,
       "  First line \nmore text\n", false, R"({"subject":"First line","body":"First line \nmore text","files":[]})"},
      {"text with a URL and no title: no subject", std::nullopt, "Look at this", true,
       R"({"subject":null,"body":"Look at this\nhttps://example.com/","files":[]})"},
      {"a blank title gives way to the text", "  ", "Body line\nrest", false,
       R"({"subject":"Body line","body":"Body line\nrest","files":[]})"},
      {"a text equal to the title is not repeated in the body", "Same words", "Same words", false,
       R"({"subject":"Same words","body":null,"files":[]})"},
      {"title and different text", "Title", "Text", true,
       R"({"subject":"Title","body":"Text\nhttps://example.com/","files":[]})"},
  };
  // Each case needs its own ShareRun, because a run ends with a share folder under kId.
  for (const auto& c : cases) {
    ShareRun r;
    std::vector<std::shared_ptr<ext::ItemProvider>> attachments;
    if (c.url_attachment) {
      auto link = r.provider({"public.url"});
      link->item = ext::url_with_string("https://example.com/");
      attachments.push_back(link);
    }
    r.run({ext::ExtensionItem{c.title, c.text, attachments}});
    EXPECT_EQ(r.record(), c.record) << c.what;
    EXPECT_EQ(r.context->completed, 1) << c.what;
  }
}

TEST(ShareCollection, AFileFromAFileManagerIsCopiedUnderItsOwnSafeName) {
  ShareRun r;
  const fs::path file = r.sources() / "Budget: 2026.txt";
  write_text(file, "one,two\n");
  auto finder = r.provider({"public.file-url", "public.plain-text"});
  finder->item = ext::file_url_with_path(file);
  r.run({ext::ExtensionItem{std::nullopt, std::nullopt, {finder}}});
  EXPECT_EQ(r.record(), R"({"subject":null,"body":null,"files":[{"name":"Budget- 2026.txt","type":"text/plain"}]})");
  EXPECT_EQ(read_text(r.folder() / "Budget- 2026.txt"), "one,two\n");
  // The plain-text type is also offered, but the file URL alone is loaded.
  EXPECT_EQ(finder->loads, std::vector<std::string>{"item public.file-url"});
  r.expect_handed_over(1);
}

// The rule order shown by the cases. A file URL is taken first even when listed second; then a
// URL, then text as a string. Next come data types with an extension, where the first such type in
// the list wins, so jpeg beats the png after it. An image type without one is loaded as an image,
// and an unknown type is still loaded as a file. A list with no data type loads nothing.
TEST(ShareCollection, EachKindOfAttachmentIsReadByItsRule) {
  struct Case {
    const char* what;
    std::vector<std::string> types;
    bool text = false;
    std::vector<std::string> loads;
  } cases[] = {
      {"a file URL before anything else", {"public.data", "public.file-url"}, true, {"item public.file-url"}},
      {"a URL before text", {"public.url"}, true, {"item public.url"}},
      {"text", {"text/plain"}, true, {"string"}},
      {"data with a preferred extension", {"image/png"}, false, {"file image/png"}},
      {"the first data type with an extension wins", {"public.image", "image/jpeg", "image/png"}, false,
       {"file image/jpeg"}},
      {"an image without an extension is made PNG", {"public.image"}, false, {"image public.image"}},
      {"data without an extension", {"application/x-glintmere-sample"}, false, {"file application/x-glintmere-sample"}},
      {"nothing that is data", {"public.item", "not a type"}, false, {}},
  };
  for (const auto& c : cases) {
    ShareRun r;
    auto provider = r.provider(c.types);
    if (c.text) provider->string = "text";
    r.run({ext::ExtensionItem{"Subject", std::nullopt, {provider}}});
    EXPECT_EQ(provider->loads, c.loads) << c.what;
  }
}

// Two log lines: the skip line, then the hand-over line that expect_handed_over checks.
TEST(ShareCollection, AnAttachmentWithNoDataTypeIsSkippedWithALogLine) {
  ShareRun r;
  auto odd = r.provider({"public.item", "public.content"});
  r.run({ext::ExtensionItem{"Only a subject", std::nullopt, {odd}}});
  EXPECT_EQ(r.record(), R"({"subject":"Only a subject","body":null,"files":[]})");
  const auto messages = r.log.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "skipped an attachment of types (public.item, public.content)");
  r.expect_handed_over(0);
}

// Cases show naming. A suggested name gets the type's extension unless it already has one. With no
// suggestion, or an empty one, the file's own name is used. A type with no extension adds none.
TEST(ShareCollection, DataArrivesAsAFileNamedBySuggestionOrByItsFile) {
  struct Case {
    const char* what;
    std::string type;
    std::optional<std::string> suggested;
    std::string file_name;
    std::string name;
    std::string mime;
  } cases[] = {
      {"the suggested name gets the type's extension", "image/png", "Screenshot", "tmp123", "Screenshot.png",
       "image/png"},
      {"a suggested extension stays", "image/png", "shot.PNG", "tmp123", "shot.PNG", "image/png"},
      {"no suggestion: the file's own name", "image/png", std::nullopt, "Attachment", "Attachment.png", "image/png"},
      {"an empty suggestion counts as none", "text/plain", "", "note", "note.txt", "text/plain"},
      {"no extension for a type without one", "application/x-glintmere-sample", "blob", "tmp", "blob",
       "application/x-glintmere-sample"},
  };
  for (const auto& c : cases) {
    ShareRun r;
    const fs::path file = r.fake.tmp() / c.file_name;
    write_text(file, "data of " + c.name);
    auto provider = r.provider({c.type});
    provider->name = c.suggested;
    provider->file = file;
    r.run({ext::ExtensionItem{std::nullopt, std::nullopt, {provider}}});
    EXPECT_EQ(r.record(), R"({"subject":null,"body":null,"files":[{"name":")" + c.name + R"(","type":")" + c.mime +
                              R"("}]})")
        << c.what;
    EXPECT_EQ(read_text(r.folder() / c.name), "data of " + c.name) << c.what;
    // The double records whether the provided file was gone once the load's handler returned, so
    // the copy must be made inside the handler.
    EXPECT_TRUE(provider->file_gone_after_handler) << c.what;
  }
}

TEST(ShareCollection, AnImageHeldOnlyInMemoryArrivesAsPng) {
  struct Case {
    std::optional<std::string> suggested;
    std::string name;
  } cases[] = {{std::nullopt, "Image.png"}, {"Holiday.jpeg", "Holiday.png"}, {".jpeg", "Image.png"}};
  for (const auto& c : cases) {
    ShareRun r;
    auto provider = r.provider({"public.image"});
    provider->name = c.suggested;
    auto image = ext::image_with_data(small_pixmap());
    ASSERT_TRUE(image) << platform::log_text(image.error());
    provider->image = *image;
    r.run({ext::ExtensionItem{std::nullopt, std::nullopt, {provider}}});
    EXPECT_EQ(r.record(), R"({"subject":null,"body":null,"files":[{"name":")" + c.name + R"(","type":"image/png"}]})");
    const std::string png = read_text(r.folder() / c.name);
    ASSERT_GT(png.size(), 8u);
    // The written file begins with the PNG signature, and it decodes back to the 3 x 2 image.
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    auto decoded = ext::image_with_data(bytes_of(png));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(ext::image_size(*decoded), (std::pair{3, 2}));
    EXPECT_TRUE(fs::is_empty(r.fake.tmp())) << "the temporary PNG is removed";
    r.expect_handed_over(1);
  }
}

TEST(ShareCollection, ALinkGivenAsDataIsReadAsALink) {
  ShareRun r;
  auto link = r.provider({"public.url"});
  // A link given as bytes is trimmed of surrounding whitespace before it becomes the body.
  link->item = ext::Bytes(bytes_of(" https://example.com/from-data \n"));
  r.run({ext::ExtensionItem{"Link", std::nullopt, {link}}});
  EXPECT_EQ(r.record(), R"({"subject":"Link","body":"https://example.com/from-data","files":[]})");
}

// Data larger than a share takes of one file is not read whole (the standard input is not read past
// the limit); whatever rule reads the attachment, it is skipped with the skip line, as a file that large
// is, and the text and files around it are handed over.
TEST(ShareCollection, DataTooLargeToReadIsSkippedAndTheShareGoesOn) {
  struct Case {
    const char* what;
    std::vector<std::string> types;
    bool text;
    std::optional<std::string> suggested;
    std::string logged;
  } cases[] = {
      {"text", {"text/plain"}, true, std::nullopt, "Attachment"},
      {"data with a preferred extension", {"image/png"}, false, "stream.png", "stream.png"},
      {"an image without an extension", {"public.image"}, false, "", "Attachment"},
      {"data without an extension", {"application/x-glintmere-sample"}, false, "blob", "blob"},
      {"a link", {"public.url"}, false, std::nullopt, "Attachment"},
  };
  // Each row puts the too-large attachment between a shared file and a URL, so the text and files
  // on both sides of the skip are checked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ShareRun r;
    auto first = r.shared_file("kept.txt", "kept");
    auto large = r.provider(c.types);
    // An empty string is enough, because the load fails with the too-large error before it is
    // used.
    if (c.text) large->string = "";
    large->name = c.suggested;
    large->error = ext::data_too_large_error();
    auto after = r.provider({"public.url"});
    after->item = ext::url_with_string("https://example.com/after");
    r.run({ext::ExtensionItem{std::nullopt, "Words", {first, large, after}}});

    EXPECT_EQ(r.record(), R"({"subject":null,"body":"Words\nhttps://example.com/after",)"
                          R"("files":[{"name":"kept.txt","type":"text/plain"}]})");
    EXPECT_EQ(large->loads.size(), 1u);
    const auto messages = r.log.messages();
    ASSERT_EQ(messages.size(), 2u);
    // The name logged is the suggestion or "Attachment". The size is unknown, so it prints as
    // (null), and the one file taken is kept.txt.
    EXPECT_EQ(messages[0], "skipped " + c.logged + " ((null) bytes, 1 files taken)");
    r.expect_handed_over(1);
  }
}

// Each case puts a failing attachment between a good file and a URL. The share must cancel with
// the error, remove its folder, never load the URL and leave the source file untouched.
TEST(ShareCollection, AnErrorEndsTheShareAndRemovesTheFolder) {
  const platform::Error provider_error{"NSItemProviderErrorDomain", -1000, "Cannot load representation of type x"};
  struct Case {
    const char* what;
    std::vector<std::string> types;
    std::function<void(FakeProvider&)> setup;
    platform::Error error;
  } cases[] = {
      {"the provider's own error", {"public.url"}, [&](FakeProvider& p) { p.error = provider_error; }, provider_error},
      {"a link that is neither a URL nor data", {"public.url"}, [](FakeProvider& p) { p.item = ext::OtherItem{}; },
       share_error("A shared link could not be read.")},
      {"a link that is no item at all", {"public.url"}, [](FakeProvider&) {}, share_error("A shared link could not be read.")},
      {"data that is no URL", {"public.url"}, [](FakeProvider& p) { p.item = ext::Bytes(bytes_of("not a link")); },
       share_error("A shared link could not be read.")},
      {"a file representation without a file", {"image/png"}, [](FakeProvider&) {},
       share_error("A shared item could not be read.")},
      {"an image that is not there", {"public.image"}, [](FakeProvider&) {},
       share_error("A shared image could not be read.")},
      {"a text load error", {"text/plain"},
       [&](FakeProvider& p) {
         p.string = "words";
         p.error = provider_error;
       },
       provider_error},
  };
  // SCOPED_TRACE is placed after run, so the case name is attached only to the checks that follow
  // it.
  for (const auto& c : cases) {
    ShareRun r;
    auto first = r.shared_file("kept.txt", "kept");
    auto failing = r.provider(c.types);
    c.setup(*failing);
    auto never = r.provider({"public.url"});
    never->item = ext::url_with_string("https://example.com/");
    r.run({ext::ExtensionItem{"Subject", std::nullopt, {first, failing, never}}});
    SCOPED_TRACE(c.what);
    r.expect_failed_with(c.error);
    EXPECT_TRUE(never->loads.empty()) << "no attachment is read after the first error";
    EXPECT_TRUE(r.fake.opened.empty());
    EXPECT_EQ(read_text(r.sources() / "kept.txt"), "kept");
  }
}

// first's answer creates a folder named a.txt in the share folder, so the copy of a.txt fails with
// EEXIST. In each case what follows a.txt would itself be skipped. No skip line may appear, so the
// failed copy ends the share before the next attachment is looked at.
TEST(ShareCollection, AFailedCopyEndsTheShareBeforeWhatFollowsIt) {
  struct Case {
    const char* what;
    std::vector<std::string> next_types;
    const char* next_file;
    bool too_large_to_read = false;
  } cases[] = {
      {"a file too large to take", {"public.file-url"}, "over.bin"},
      {"an attachment without a data type", {"public.item"}, nullptr},
      {"data too large to read", {"image/png"}, nullptr, true},
  };
  for (const auto& c : cases) {
    ShareRun r;
    // Large enough to be copied on a thread of the request's copy batch.
    write_text(r.sources() / "a.txt", "");
    fs::resize_file(r.sources() / "a.txt", 3u << 20);
    write_text(r.sources() / "over.bin", "");
    // 52,428,801 bytes, the size this case names too large to take.
    fs::resize_file(r.sources() / "over.bin", 52428801);
    auto first = r.provider({"public.file-url"});
    first->item = ext::file_url_with_path(r.sources() / "a.txt");
    // Once the folder is there, something takes the copy's place in it.
    first->before_answer = [&r] { fs::create_directory(r.folder() / "a.txt"); };
    auto next = r.provider(c.next_types);
    if (c.next_file) next->item = ext::file_url_with_path(r.sources() / c.next_file);
    if (c.too_large_to_read) next->error = ext::data_too_large_error();
    r.run({ext::ExtensionItem{"Subject", std::nullopt, {first, next}}});

    r.expect_failed_with(platform::posix_error(
        EEXIST, "The file “a.txt” could not be copied: " + platform::errno_text(EEXIST) + "."));
    for (const std::string& message : r.log.messages()) EXPECT_FALSE(message.starts_with("skipped")) << c.what << ": " << message;
  }
}

// A shared folder is not a file to copy, and whitespace is no body, so nothing remains to write.
// The share fails without leaving anything under shares.
TEST(ShareCollection, NothingUsableFailsInTheWrite) {
  ShareRun r;
  auto folder_provider = r.provider({"public.file-url"});
  fs::create_directory(r.sources() / "a folder");
  folder_provider->item = ext::file_url_with_path(r.sources() / "a folder");
  r.run({ext::ExtensionItem{std::nullopt, "   ", {folder_provider}}});
  r.expect_failed_with(share_error("Nothing in this share can be sent with Glintmere."));
  EXPECT_TRUE(fs::is_empty(r.fake.shares()));
}

TEST(ShareCollection, AFailedOpenRemovesTheFolderAndCancelsWithTheOpenError) {
  ShareRun r;
  // The open is still recorded once, so the record was written before the failure, and the folder
  // is then removed.
  r.fake.open_error = platform::Error{"g-spawn-error-quark", 3, "The application could not be opened"};
  r.run({ext::ExtensionItem{"Subject", std::nullopt, {}}});
  EXPECT_EQ(r.fake.opened.size(), 1u) << "the record was written and the open asked for";
  r.expect_failed_with(*r.fake.open_error);
}

TEST(ShareCollection, WithoutAContainerTheShareIsCancelledAndTheLogNamesNoShare) {
  ShareRun r;
  r.fake.container_available = false;
  r.run({ext::ExtensionItem{"Subject", "Text", {}}});
  // The only log line is the failure itself, with the error in its full Domain/Code form.
  r.expect_failed_with(share_error("The Glintmere app group container is not available."), "(null)");
  EXPECT_EQ(r.log.messages(), std::vector<std::string>{
                                  "share (null) failed: Error Domain=com.glintmere.desktop.share Code=1 \"The Glintmere "
                                  "app group container is not available.\""});
}

TEST(ShareCollection, WithoutABundleIdentifierThereIsNoLinkToOpen) {
  ShareRun r;
  // With no bundle identifier there is no link to open, so the program is never opened and the
  // share is cancelled.
  r.fake.bundle_identifier.reset();
  r.run({ext::ExtensionItem{"Subject", std::nullopt, {}}});
  EXPECT_TRUE(r.fake.opened.empty());
  ASSERT_EQ(r.context->cancelled.size(), 1u);
  EXPECT_EQ(platform::localized_description(r.context->cancelled[0]), "The share could not be handed to Glintmere.");
}

TEST(ShareCollection, ItemsAndAttachmentsAreReadInOrder) {
  ShareRun r;
  std::vector<std::shared_ptr<FakeProvider>> links;
  for (const char* url : {"https://a.example/", "https://b.example/", "https://c.example/"}) {
    links.push_back(r.provider({"public.url"}));
    links.back()->item = ext::url_with_string(url);
  }
  // Bodies from all attachments join in order across items. The subject comes from the second
  // item, because the first has no title.
  r.run({ext::ExtensionItem{std::nullopt, std::nullopt, {links[0], links[1]}},
         ext::ExtensionItem{"Second item's title", std::nullopt, {links[2]}}});
  EXPECT_EQ(r.record(),
            R"({"subject":"Second item's title","body":"https://a.example/\nhttps://b.example/\nhttps://c.example/","files":[]})");
}

TEST(ShareViewController, ASmallViewWithASpinnerThenTheShareStarts) {
  FakeSystem fake;
  fake.container_available = false;
  GlintmereShareViewController controller(fake.system());
  auto context = std::make_shared<FakeContext>(std::vector<ext::ExtensionItem>{});
  controller.extension_context = context;
  // The 32 x 32 spinner at (32, 16) sits in the middle of the 96 x 64 view: (96 - 32) / 2 = 32 and
  // (64 - 32) / 2 = 16. loadView alone creates no share.
  controller.loadView();
  ASSERT_TRUE(controller.view);
  EXPECT_EQ(*controller.view,
            (ext::View{ext::Rect{0, 0, 96, 64},
                       {ext::ProgressIndicator{ext::Rect{32, 16, 32, 32}, ext::ProgressIndicator::Style::Spinning, true}}}));
  EXPECT_EQ(controller.preferred_content_size, (ext::Size{96, 64}));
  EXPECT_EQ(controller.share(), nullptr);

  // viewDidLoad creates and starts the share. With no container, draining the queue ends it
  // cancelled with that error.
  controller.viewDidLoad();
  ASSERT_NE(controller.share(), nullptr);
  fake.main.drain();
  ASSERT_EQ(context->cancelled.size(), 1u);
  EXPECT_EQ(context->cancelled[0].description, "The Glintmere app group container is not available.");
}

}  // namespace
}  // namespace glintmere::share
