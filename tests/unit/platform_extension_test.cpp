// The share tool's platform: type identifiers on shared-mime-info, the command line it reads, URLs
// in shared data, entitlements from the bundle, the in-kernel file copy and the log's sink.
#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>
#include <cerrno>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/bundle.hpp"
#include "platform/extension/command_line.hpp"
#include "platform/extension/command_line_items.hpp"
#include "platform/extension/image.hpp"
#include "platform/extension/url_item.hpp"
#include "platform/extension/uttype.hpp"
#include "platform/file_copy.hpp"
#include "platform/file_copy_batch.hpp"
#include "platform/log.hpp"
#include "tests/unit/file_text.hpp"
#include "tests/unit/temp_folder.hpp"

namespace glintmere::platform {
namespace {

namespace fs = std::filesystem;
using namespace extension;
using glintmere::testing::read_text;
using glintmere::testing::TempFolder;
using glintmere::testing::write_text;

// Each case names two types by declared identifier, MIME type or dyn.ext identifier and says
// whether the first conforms to the second. Reversed pairs such as file-url/url and url/file-url
// show that conformance runs one way only. A MIME type unknown to the database still conforms to
// public.data, a directory does not, and public.data conforms to public.item but not the other
// way.
TEST(UTType, ConformanceFollowsTheDeclaredTypesAndSharedMimeInfo) {
  // One conformance question: whether `type` conforms to `other`, answered by `conforms`.
  struct Case {
    const char* type;
    const char* other;
    bool conforms;
  } cases[] = {
      {"public.file-url", "public.url", true},
      {"public.file-url", "public.data", true},
      {"public.url", "public.file-url", false},
      {"public.png", "public.image", true},
      {"public.png", "image/png", true},
      {"public.image", "public.png", false},
      {"public.plain-text", "text/plain", true},
      {"image/png", "public.image", true},
      {"image/png", "public.png", true},
      {"image/png", "public.data", true},
      {"image/svg+xml", "public.image", true},
      {"image/jpeg", "public.png", false},
      {"text/html", "public.plain-text", true},
      {"text/plain", "public.image", false},
      {"application/pdf", "public.data", true},
      {"application/pdf", "public.url", false},
      {"application/x-glintmere-sample", "public.data", true},  // unknown to the database: still data
      {"inode/directory", "public.data", false},
      {"application/x-shellscript", "text/plain", true},
      {"image/png", "application/octet-stream", true},
      {"dyn.ext.qqzz", "public.data", true},
      {"dyn.ext.qqzz", "public.image", false},
      {"public.item", "public.data", false},
      {"public.data", "public.item", true},
  };
  for (const auto& c : cases) {
    auto type = type_with_identifier(c.type);
    auto other = type_with_identifier(c.other);
    // Both lookups must succeed first, so a lookup that fails is reported as that and not as a
    // wrong conformance answer.
    ASSERT_TRUE(type && other) << c.type << " / " << c.other;
    // The order matters: `type` is the one asked to conform, so swapping the arguments would turn
    // the reversed cases around.
    EXPECT_EQ(conforms_to(*type, *other), c.conforms) << c.type << " conforms to " << c.other;
  }
}

// Lookup normalizes the spelling of an identifier and refuses malformed ones. MIME types are
// lower-cased except where shared-mime-info itself keeps capitals, as "TEXT/X-IMELODY" becomes
// "text/x-iMelody". Abstract types such as public.image and public.data have neither a MIME type
// nor an extension, while a dyn.ext type has an extension but no MIME type.
TEST(UTType, IdentifiersMimeTypesAndExtensions) {
  // A nullopt `normalized` means type_with_identifier finds no type, and then the other fields are
  // not checked.
  struct Case {
    const char* identifier;
    std::optional<std::string> normalized;
    std::optional<std::string> mime;
    std::optional<std::string> extension;
  } cases[] = {
      {"public.png", "public.png", "image/png", "png"},
      {"public.image", "public.image", std::nullopt, std::nullopt},
      {"public.data", "public.data", std::nullopt, std::nullopt},
      {"public.plain-text", "public.plain-text", "text/plain", "txt"},
      {"image/jpeg", "image/jpeg", "image/jpeg", "jpg"},  // the first of the type's globs
      {"Text/HTML", "text/html", "text/html", "html"},
      {"TEXT/X-IMELODY", "text/x-iMelody", "text/x-iMelody", "imy"},  // as shared-mime-info spells it
      {"application/pdf", "application/pdf", "application/pdf", "pdf"},
      {"application/x-glintmere-sample", "application/x-glintmere-sample", "application/x-glintmere-sample",
       std::nullopt},
      {"dyn.ext.qqzz", "dyn.ext.qqzz", std::nullopt, "qqzz"},
      {"public.unknown-thing", std::nullopt, std::nullopt, std::nullopt},
      {"not a type", std::nullopt, std::nullopt, std::nullopt},
      {"image/", std::nullopt, std::nullopt, std::nullopt},
      {"image/png/x", std::nullopt, std::nullopt, std::nullopt},
      // A dynamic type stands for a file-name extension, which can hold no "/".
      {"dyn.ext.", std::nullopt, std::nullopt, std::nullopt},
      {"dyn.ext.tar/gz", std::nullopt, std::nullopt, std::nullopt},
      {"DYN.Ext.tar/gz", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto type = type_with_identifier(c.identifier);
    // The identifier the lookup settled on is compared, or nullopt when it found nothing.
    EXPECT_EQ(type ? std::optional(type->identifier) : std::nullopt, c.normalized) << c.identifier;
    // Only a type that was found has a preferred MIME type and extension to check.
    if (!type) continue;
    EXPECT_EQ(preferred_mime_type(*type), c.mime) << c.identifier;
    EXPECT_EQ(preferred_filename_extension(*type), c.extension) << c.identifier;
  }
  // type_with_filename_extension always returns a type. A known extension maps to its MIME
  // identifier regardless of case, as "PNG" gives image/png. An unknown one becomes
  // dyn.ext.<extension>.
  EXPECT_EQ(type_with_filename_extension("pdf").identifier, "application/pdf");
  EXPECT_EQ(type_with_filename_extension("PNG").identifier, "image/png");
  EXPECT_EQ(type_with_filename_extension("qqzz").identifier, "dyn.ext.qqzz");
  // An extension can lead to a type whose preferred extension is a different one: "ime" gives
  // text/x-iMelody, whose preferred extension above is "imy".
  EXPECT_EQ(type_with_filename_extension("ime").identifier, "text/x-iMelody");
  // Lookup by identifier ignores case here, so the all-lower-case spelling still finds the iMelody
  // type, and that type conforms to plain text.
  EXPECT_TRUE(conforms_to(*type_with_identifier("text/x-imelody"), kUTTypePlainText));
  // An empty extension, or one holding "/", cannot form a dyn.ext type (those identifiers are
  // refused above), so the fallback is public.data.
  EXPECT_EQ(type_with_filename_extension("").identifier, "public.data");
  EXPECT_EQ(type_with_filename_extension("image/png").identifier, "public.data");
}

TEST(CommandLine, ArgumentsBecomeAttachmentsInOrder) {
  TempFolder temp;
  write_text(temp.path() / "notes.txt", "n");
  // "a:b" is created as a real file, and the expected result takes it as a file rather than a
  // link.
  write_text(temp.path() / "a:b", "a file whose name looks like a link");
  const std::vector<std::string> args = {"--title", "Trip\xff", "--text=Body text", "notes.txt",
                                         "https://example.com/page", "a:b",
                                         "file://" + (temp.path() / "with%20space.txt").string(),
                                         "--type", "image/PNG", "--name", "photo", "--", "-", "/abs/missing.pdf"};
  // The second argument is the folder that relative names such as "notes.txt" are resolved
  // against.
  auto invocation = parse_command_line(args, temp.path());
  ASSERT_TRUE(invocation) << invocation.error();
  EXPECT_FALSE(invocation->help);
  // The invalid byte "\xff" in the title is replaced with U+FFFD instead of failing the parse.
  EXPECT_EQ(invocation->title, "Trip\ufffd");
  EXPECT_EQ(invocation->text, "Body text");
  // "image/PNG" is normalized through the type lookup to "image/png".
  EXPECT_EQ(invocation->type, (UTType{"image/png"}));
  EXPECT_EQ(invocation->name, "photo");
  using Kind = AttachmentArgument::Kind;
  // Each expected attachment fills only the field its kind uses. The URL's second member holds the
  // local path only for file URLs, as the SharedUrl test shows.
  std::vector<AttachmentArgument> expected = {
      {Kind::File, temp.path() / "notes.txt", {}},
      {Kind::Link, {}, URL{"https://example.com/page", std::nullopt}},
      {Kind::File, temp.path() / "a:b", {}},
      {Kind::File, temp.path() / "with space.txt", {}},
      {Kind::StandardInput, {}, {}},
      {Kind::File, "/abs/missing.pdf", {}},
  };
  EXPECT_EQ(invocation->attachments, expected);
}

// Each mistake gives one line of text. Control bytes in an argument are written as \xNN, so a
// newline or a terminal escape cannot split the message or act on the terminal. --type or --name
// without "-" is refused, as is a second "-", a file URL on another host, and an empty argument.
TEST(CommandLine, MistakesAreOneLineErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--colour", "red"}, "unknown option \"--colour\""},
      {{"--bad\nline\x1b[2J"}, "unknown option \"--bad\\x0aline\\x1b[2J\""},
      {{"--title"}, "--title needs a value"},
      {{"--type", "not a type", "-"}, "\"not a type\" is not a MIME type or a type identifier"},
      {{"-", "-"}, "standard input can be shared only once"},
      {{"--type", "image/png", "x.png"}, "--type and --name describe the data on standard input, which is not shared (-)"},
      {{"file://elsewhere.example/x.txt"}, "\"file://elsewhere.example/x.txt\" is not a file on this machine"},
      {{""}, "an empty argument names no file"},
  };
  for (const auto& c : cases) {
    // The base folder plays no part in these errors, so "/" serves for every case.
    auto invocation = parse_command_line(c.args, "/");
    ASSERT_FALSE(invocation) << c.error;
    EXPECT_EQ(invocation.error(), c.error);
  }
  // --help parses successfully and only sets the flag; it is not an error.
  auto help = parse_command_line(std::vector<std::string>{"--help"}, "/");
  ASSERT_TRUE(help);
  EXPECT_TRUE(help->help);
}

// url_with_data_representation trims surrounding white space and percent-encodes an inner space.
// For a file URL it also gives the decoded path. Relative text, empty data and data holding a NUL
// give no URL.
TEST(SharedUrl, DataAndTextThatFormAUrl) {
  // The lambda views the string's bytes as a span of uint8_t, the form the function takes.
  auto from = [](const std::string& text) {
    return url_with_data_representation(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  };
  EXPECT_EQ(from(" https://example.com/a b\n"), (URL{"https://example.com/a%20b", std::nullopt}));
  EXPECT_EQ(from("file:///tmp/x%20y.txt"), (URL{"file:///tmp/x%20y.txt", fs::path("/tmp/x y.txt")}));
  EXPECT_EQ(from("relative/path"), std::nullopt);
  EXPECT_EQ(from(""), std::nullopt);
  // The explicit length of 20 covers the 18 characters of the URL, then the NUL, then "x", so the
  // NUL lies inside the data and is not a terminator.
  EXPECT_EQ(from(std::string("https://a.example/\0x", 20)), std::nullopt);
  // The last path component drops the query, is "/" for a root path, and is the decoded name for a
  // file URL.
  EXPECT_EQ(last_path_component(*url_with_string("https://example.com/dir/page.html?q=1")), "page.html");
  EXPECT_EQ(last_path_component(*url_with_string("https://example.com/")), "/");
  EXPECT_EQ(last_path_component(file_url_with_path("/tmp/x y.txt")), "x y.txt");
}

// Data on standard input without --type: its type comes from the suggested name when that tells it,
// else from its first bytes; what neither tells is plain data.
TEST(StandardInputData, TypeFromTheNameElseTheBytes) {
  // The explicit length of 16 is needed because the bytes hold NULs that would otherwise end the
  // literal early.
  const std::string png_start("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // Six bytes, including a NUL, that no case expects to match any known content.
  const std::string binary("\x01\x02\xfe\xff\x00\x03", 6);
  struct Case {
    std::string bytes;
    std::optional<std::string> name;
    std::string type;
  } cases[] = {
      {png_start, std::nullopt, "image/png"},
      {binary, "report.pdf", "application/pdf"},
      {"%PDF-1.4\n", std::nullopt, "application/pdf"},
      {"Plain words of a note.\n", std::nullopt, "text/plain"},
      {"", std::nullopt, "application/x-zerosize"},
      {binary, std::nullopt, "application/octet-stream"},
      {binary, "no extension", "application/octet-stream"},
      {binary, "photos/", "public.data"},
  };
  for (const auto& c : cases) {
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
    // A name with a known extension wins over the bytes: the binary bytes named "report.pdf" are
    // taken as a PDF. A name without an extension leaves the choice to the bytes. Empty data has
    // its own zero-size type, and the name "photos/" gives public.data.
    const UTType type = type_of_data(bytes, c.name);
    EXPECT_EQ(type.identifier, c.type) << c.name.value_or("(no name)");
    // Whatever type is chosen conforms to public.data, so every result can be offered as data.
    EXPECT_TRUE(conforms_to(type, kUTTypeData)) << type.identifier;
  }
}

// The standard input is read up to the most a share takes of one file; what is larger is refused
// as too large before it fills memory (an endless stream among it).
TEST(StandardInputData, LargerThanAShareTakesIsRefusedUnread) {
  TempFolder temp;
  // This file has exactly the largest accepted size. resize_file grows it without writing the
  // bytes.
  const fs::path at_limit = temp.path() / "at limit";
  write_text(at_limit, "");
  fs::resize_file(at_limit, kMaxStandardInputBytes);
  // The whole error text is compared, with the limit written in bytes.
  const std::string too_large = "The shared data could not be read: it is larger than 52428800 bytes, the most a "
                                "share takes of one file.";
  struct Case {
    const char* what;
    fs::path input;
    std::vector<std::string> arguments;
    // The loaded file's size, or none when loading fails.
    std::optional<std::uintmax_t> size;  // of the file loaded, or none when loading fails
  } cases[] = {
      {"exactly the limit", at_limit, {"--type", "application/octet-stream", "-"}, kMaxStandardInputBytes},
      {"an endless stream, read when loaded", "/dev/zero", {"--type", "application/octet-stream", "-"}, std::nullopt},
      {"an endless stream, read at once for its type", "/dev/zero", {"-"}, std::nullopt},
  };
  // Standard input is duplicated so it can be restored after the loop points it at each case's
  // file.
  const int saved = dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  for (const auto& c : cases) {
    // O_CLOEXEC keeps the descriptor from leaking into child processes. After dup2, standard input
    // refers to the same file, so the original descriptor is closed.
    const int input = open(c.input.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(input, 0) << c.what;
    ASSERT_EQ(dup2(input, STDIN_FILENO), STDIN_FILENO) << c.what;
    close(input);

    // Without --type the stream is read while the items are built, to learn its type. Item
    // creation still succeeds for /dev/zero, and the refusal arrives only when the attachment is
    // loaded.
    auto invocation = parse_command_line(c.arguments, temp.path());
    ASSERT_TRUE(invocation) << c.what;
    auto items = command_line_items(*invocation);
    ASSERT_TRUE(items) << c.what << ": " << items.error();
    // The only item's only attachment is the provider for standard input.
    const auto& provider = items->front().attachments.front();
    // The completion may run on another thread, so the result is passed through a promise. The
    // bounded wait turns a read that never stops into a failure instead of a hang.
    std::promise<std::pair<std::optional<std::uintmax_t>, std::optional<Error>>> loaded;
    provider->load_file_representation(provider->registered_type_identifiers().front(),
                                       [&loaded](std::optional<fs::path> file, std::optional<Error> error) {
                                         std::optional<std::uintmax_t> size;
                                         // The size is taken inside the completion, while the file
                                         // the provider handed over is read.
                                         if (file) size = fs::file_size(*file);
                                         loaded.set_value({size, std::move(error)});
                                       });
    auto future = loaded.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready) << c.what;
    const auto [size, error] = future.get();
    EXPECT_EQ(size, c.size) << c.what;
    // Success means no error. A refusal carries the exact message and is recognized by
    // is_data_too_large.
    if (c.size) {
      EXPECT_FALSE(error) << c.what;
    } else {
      ASSERT_TRUE(error) << c.what;
      EXPECT_EQ(error->description, too_large) << c.what;
      EXPECT_TRUE(is_data_too_large(*error)) << c.what << ": the share skips it rather than fail";
    }
  }
  // The saved descriptor is put back as standard input, so later tests read the real input.
  ASSERT_EQ(dup2(saved, STDIN_FILENO), STDIN_FILENO);
  close(saved);
}

// entitlement_value reads Contents/Resources/Entitlements.plist inside the bundle and looks up one
// key.
TEST(Entitlements, TheBundlesEntitlementValues) {
  TempFolder temp;
  const fs::path appex = temp.path() / "GlintmereShare.appex";
  // Before the bundle exists, the lookup gives nullopt and does not fail.
  EXPECT_EQ(entitlement_value(appex, "com.apple.security.application-groups"), std::nullopt) << "no file";
  fs::create_directories(appex / "Contents" / "Resources");
  // GLINTMERE_TEST_PACKAGING_DIR is a macro defined at build time that points at the packaging
  // files.
  fs::copy_file(fs::path(GLINTMERE_TEST_PACKAGING_DIR) / "GlintmereShare-Entitlements.plist",
                appex / "Contents" / "Resources" / "Entitlements.plist");
  using Kind = PlistValue::Kind;
  EXPECT_EQ(entitlement_value(appex, "com.apple.security.application-groups"),
            (PlistValue{Kind::Array, {}, {PlistValue{Kind::String, "R7KX2QM4TD.com.glintmere.desktop", {}}}}));
  // The sandbox key yields a default-constructed PlistValue, and a key missing from the file
  // yields nullopt.
  EXPECT_EQ(entitlement_value(appex, "com.apple.security.app-sandbox"), PlistValue{});
  EXPECT_EQ(entitlement_value(appex, "com.apple.security.network.client"), std::nullopt);
}

TEST(BundleOfExecutable, AnAppExtensionIsABundleWhenAsked) {
  // With ".appex" as the suffix, the bundle found is the .appex folder that holds the executable.
  EXPECT_EQ(bundle_of_executable("/a/Glintmere.app/Contents/PlugIns/GlintmereShare.appex/Contents/MacOS/GlintmereShare",
                                 ".appex"),
            fs::path("/a/Glintmere.app/Contents/PlugIns/GlintmereShare.appex"));
  // Without the suffix argument, the same path gives no bundle.
  EXPECT_EQ(bundle_of_executable("/a/GlintmereShare.appex/Contents/MacOS/GlintmereShare"), std::nullopt);
  // A folder named only ".appex" does not count, because the suffix must follow a name.
  EXPECT_EQ(bundle_of_executable("/a/.appex/Contents/MacOS/x", ".appex"), std::nullopt);
}

// Far more than the tests' files: a limit that never stops them.
constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 40;

TEST(FileCopy, CopiesInTheKernelIntoANewFileOnly) {
  TempFolder temp;
  std::string content;
  // One MiB of bytes that repeat every 253, so a block copied to the wrong offset would not
  // compare equal.
  for (int i = 0; i < 1 << 20; ++i) content += static_cast<char>(i % 253);
  write_text(temp.path() / "source.bin", content);
  // CopiedFile holds whether the copy is whole and the size seen: here the whole content.
  EXPECT_EQ(copy_regular_file(temp.path() / "source.bin", temp.path() / "copy.bin", kNoLimit),
            (CopiedFile{true, content.size()}));
  EXPECT_EQ(read_text(temp.path() / "copy.bin"), content);

  // An empty source gives a whole copy of size 0.
  write_text(temp.path() / "empty", "");
  EXPECT_EQ(copy_regular_file(temp.path() / "empty", temp.path() / "empty copy", kNoLimit), (CopiedFile{true, 0}));
  EXPECT_EQ(fs::file_size(temp.path() / "empty copy"), 0u);

  // Each refusal has its errno. The destination must not already exist (EEXIST), a symlink source
  // is not followed (ELOOP), and a folder or a FIFO is not a regular file.
  struct Case {
    const char* source;
    const char* destination;
    int error;
  } cases[] = {
      {"source.bin", "copy.bin", EEXIST},  // never over an existing file
      {"link", "from link", ELOOP},
      {"missing", "from missing", ENOENT},
      {"folder", "from folder", EISDIR},
      {"pipe", "from pipe", EINVAL},
  };
  fs::create_symlink(temp.path() / "source.bin", temp.path() / "link");
  fs::create_directory(temp.path() / "folder");
  // The FIFO is created with mode 0600. Opening it for reading would block without a writer, so
  // EINVAL shows it is refused without being read.
  ASSERT_EQ(mkfifo((temp.path() / "pipe").c_str(), 0600), 0);
  for (const auto& c : cases) {
    auto copied = copy_regular_file(temp.path() / c.source, temp.path() / c.destination, kNoLimit);
    ASSERT_FALSE(copied) << c.source;
    EXPECT_EQ(copied.error().code, c.error) << c.source;
    // For EEXIST the destination is the earlier copy, so its existence proves nothing. Its
    // unchanged content is checked after the loop.
    if (c.error != EEXIST) {
      EXPECT_FALSE(fs::exists(temp.path() / c.destination)) << c.source;
    }
  }
  EXPECT_EQ(read_text(temp.path() / "copy.bin"), content) << "the existing file is untouched";
}

// The limit is held on what the copy finds, whatever size was read before it: a source over the limit
// is stopped just past it (a huge sparse file is not copied whole) and leaves nothing behind, with the
// size it was seen to have; one at the limit is copied.
TEST(FileCopy, StopsASourceThatHoldsMoreThanTheLimit) {
  TempFolder temp;
  // 64 GiB. The resize below makes this size without writing that much data.
  constexpr std::uint64_t kHuge = std::uint64_t{64} << 30;
  struct Case {
    const char* what;
    std::uint64_t size;
    std::uint64_t limit;
    CopiedFile copied;
  } cases[] = {
      {"at the limit", 4096, 4096, {true, 4096}},
      {"one byte over", 4097, 4096, {false, 4097}},
      {"empty, with no room at all", 0, 0, {true, 0}},
      {"one byte, with no room at all", 1, 0, {false, 1}},
      {"far larger than the limit", kHuge, 1 << 20, {false, kHuge}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path source = temp.path() / (std::string(c.what) + " source");
    const fs::path destination = temp.path() / (std::string(c.what) + " copy");
    {
      // Up to 4097 bytes of letters are written and the rest is left to resize_file. For example,
      // "one byte over" gets 4097 letters, and the huge source gets 4097 letters followed by zeros
      // up to 64 GiB.
      std::string head(std::min<std::uint64_t>(c.size, 4097), '\0');
      for (std::size_t i = 0; i < head.size(); ++i) head[i] = static_cast<char>('a' + i % 26);
      write_text(source, head);
      fs::resize_file(source, c.size);
    }
    // A refused copy reports the size it found. For example, 4097 against a limit of 4096 gives
    // {false, 4097}, and the huge source reports kHuge while only about a MiB was read.
    EXPECT_EQ(copy_regular_file(source, destination, c.limit), c.copied);
    // A stopped copy leaves no destination file, and only a whole copy leaves one.
    EXPECT_EQ(fs::exists(destination), c.copied.whole);
    if (c.copied.whole) {
      EXPECT_EQ(read_text(destination), read_text(source));
    }
  }
}

TEST(FileCopyBatch, CopiesAFewAtOnceAndTellsTheFirstFailureInOrder) {
  TempFolder temp;
  constexpr int kFiles = 9;
  // Nine sources of 256 KiB plus i bytes, each with its own byte pattern, so a copy written to
  // another file's destination would not compare equal.
  for (int i = 0; i < kFiles; ++i) {
    std::string content;
    for (int j = 0; j < (1 << 18) + i; ++j) content += static_cast<char>((i * 31 + j) % 251);
    write_text(temp.path() / ("source " + std::to_string(i)), content);
  }
  {
    // Up to 3 copies at once.
    FileCopyBatch batch(3);
    // start returns indexes 0, 1, 2 and so on, in start order.
    for (int i = 0; i < kFiles; ++i)
      EXPECT_EQ(batch.start(temp.path() / ("source " + std::to_string(i)), temp.path() / ("copy " + std::to_string(i)),
                            kNoLimit),
                static_cast<std::size_t>(i));
    const auto waited = batch.wait();
    // gtest builds the message only when the assertion fails, so `*waited.failure` is read only
    // when a failure exists.
    ASSERT_FALSE(waited.failure) << log_text(*waited.failure);
    EXPECT_TRUE(waited.stopped.empty());
    for (int i = 0; i < kFiles; ++i)
      EXPECT_EQ(read_text(temp.path() / ("copy " + std::to_string(i))),
                read_text(temp.path() / ("source " + std::to_string(i))))
          << i;
    // Waiting again, with nothing started since, is no failure.
    EXPECT_FALSE(batch.wait().failure);
  }

  // Copies 4 and 6 fail (their destinations exist): 4's failure is the one, whichever ends first;
  // the copies started before it are made.
  for (const std::size_t threads : {1u, 4u}) {
    // Each thread count copies into its own empty folder.
    const fs::path out = temp.path() / ("with " + std::to_string(threads));
    fs::create_directory(out);
    // A folder already at the destination makes copies 4 and 6 fail with EEXIST.
    fs::create_directory(out / "copy 4");
    fs::create_directory(out / "copy 6");
    FileCopyBatch batch(threads);
    for (int i = 0; i < kFiles; ++i)
      batch.start(temp.path() / ("source " + std::to_string(i)), out / ("copy " + std::to_string(i)), kNoLimit);
    auto waited = batch.wait();
    ASSERT_TRUE(waited.failure) << threads;
    EXPECT_EQ(waited.failure->code, EEXIST) << threads;
    // The description names the source file in curly quotes and ends with the errno text.
    EXPECT_EQ(waited.failure->description, "The file “source 4” could not be copied: " + errno_text(EEXIST) + ".");
    // A failure is kept for later waits, unlike the no-failure case above.
    EXPECT_TRUE(batch.wait().failure) << "the failure stays";
    for (int i : {0, 1, 2, 3})
      EXPECT_EQ(read_text(out / ("copy " + std::to_string(i))), read_text(temp.path() / ("source " + std::to_string(i))))
          << threads << " " << i;
    // A copy started once a failure is known would never have been made one after another.
    batch.start(temp.path() / "source 0", out / "late copy", kNoLimit);
    // A copy started after a known failure is not run, and waiting still reports the failure.
    EXPECT_TRUE(batch.wait().failure);
    EXPECT_FALSE(fs::exists(out / "late copy")) << threads;
  }
}

// Copies stopped at their limit are told once each, in the order they were started, whichever ended
// first; none that came after a failed copy, which ends the batch as if the copies had run in turn.
TEST(FileCopyBatch, TellsTheCopiesStoppedAtTheirLimitInOrderAndOnce) {
  TempFolder temp;
  // 64 KiB.
  constexpr std::uint64_t kLimit = 1 << 16;
  for (int i = 0; i < 8; ++i) write_text(temp.path() / ("source " + std::to_string(i)), std::string(kLimit, 'x'));
  // Sources 2, 5 and 7 grow to kLimit+1+i bytes: for example, source 2 has kLimit+3 and source 5
  // has kLimit+6.
  for (int i : {2, 5, 7}) fs::resize_file(temp.path() / ("source " + std::to_string(i)), kLimit + 1 + i);
  for (const std::size_t threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    const fs::path out = temp.path() / ("with " + std::to_string(threads));
    fs::create_directory(out);
    FileCopyBatch batch(threads);
    for (int i = 0; i < 4; ++i)
      batch.start(temp.path() / ("source " + std::to_string(i)), out / ("copy " + std::to_string(i)), kLimit);
    auto first = batch.wait();
    EXPECT_FALSE(first.failure);
    // Stopped pairs the start index with the size seen.
    EXPECT_EQ(first.stopped, (std::vector<FileCopyBatch::Stopped>{{2, kLimit + 3}}));
    EXPECT_FALSE(fs::exists(out / "copy 2"));
    EXPECT_TRUE(fs::exists(out / "copy 3"));

    // The folder at "copy 6" makes that copy fail with EEXIST.
    fs::create_directory(out / "copy 6");  // copy 6 fails
    for (int i = 4; i < 8; ++i)
      batch.start(temp.path() / ("source " + std::to_string(i)), out / ("copy " + std::to_string(i)), kLimit);
    auto second = batch.wait();
    // Indexes continue across waits, so source 5 is index 5. Copy 7 comes after the failed copy 6,
    // so it is neither stopped nor made.
    EXPECT_EQ(second.stopped, (std::vector<FileCopyBatch::Stopped>{{5, kLimit + 6}})) << "copy 2 was told before";
    ASSERT_TRUE(second.failure);
    EXPECT_EQ(second.failure->code, EEXIST);
    EXPECT_FALSE(fs::exists(out / "copy 7"));
  }
}

// A PNG file is taken whole and undamaged without being decoded; anything short of that is refused,
// and other formats are decoded.
TEST(ImageFile, APngIsCheckedWholeAndKeptAsItIs) {
  TempFolder folder;
  // A 3 by 2 binary PPM header, followed below by six pixels of three bytes each.
  std::string ppm = "P6\n3 2\n255\n";
  for (int i = 0; i < 6; ++i) ppm += std::string{static_cast<char>(40 * i), static_cast<char>(255 - 40 * i), '\x80'};
  const std::vector<std::uint8_t> ppm_bytes(ppm.begin(), ppm.end());
  // The PPM is decoded and encoded to PNG, giving a valid PNG to damage.
  auto decoded = image_with_data(ppm_bytes);
  ASSERT_TRUE(decoded) << log_text(decoded.error());
  const auto encoded = png_representation(*decoded);
  ASSERT_TRUE(encoded);
  const std::string png(encoded->begin(), encoded->end());
  // The PNG must be longer than 60 bytes, so the offsets used below fall inside it.
  ASSERT_GT(png.size(), 60u);

  write_text(folder.path() / "whole.png", png);
  auto whole = image_with_contents_of_file(folder.path() / "whole.png");
  ASSERT_TRUE(whole) << log_text(whole.error());
  EXPECT_EQ(image_size(*whole), (std::pair{3, 2}));
  // The loaded PNG's representation equals the file's bytes, so it is not re-encoded.
  EXPECT_EQ(png_representation(*whole), encoded) << "the file's own bytes are its PNG form";

  write_text(folder.path() / "picture.ppm", ppm);
  // A PPM file is decoded from its contents.
  auto other = image_with_contents_of_file(folder.path() / "picture.ppm");
  ASSERT_TRUE(other) << log_text(other.error());
  EXPECT_EQ(image_size(*other), (std::pair{3, 2}));

  std::string flipped = png;
  // XOR with 0x10 changes one data byte, so its chunk's checksum no longer matches.
  flipped[png.size() / 2] = static_cast<char>(flipped[png.size() / 2] ^ 0x10);  // inside the image data
  std::string wide = png;
  // Offset 16 is past the 8-byte PNG signature and IHDR's length and type, so byte 19 is the low
  // byte of the width. Width 3 becomes 4 while the stale checksum stays.
  wide[16 + 3] = static_cast<char>(wide[16 + 3] + 1);  // IHDR's width, its checksum left as it was
  // Each of these must be refused: truncations, checksum mismatches, trailing bytes, and a bare
  // signature.
  const std::pair<const char*, std::string> damaged[] = {
      {"empty", ""},
      {"signature only", png.substr(0, 8)},
      {"cut in the middle", png.substr(0, png.size() / 2)},
      {"cut before IEND's checksum", png.substr(0, png.size() - 4)},
      {"a byte flipped", flipped},
      {"a changed size", wide},
      {"bytes after IEND", png + "more"},
      {"not a picture", "\x89PNG\r\n\x1a\n not really"},
  };
  for (const auto& [what, bytes] : damaged) {
    write_text(folder.path() / "damaged.png", bytes);
    EXPECT_FALSE(image_with_contents_of_file(folder.path() / "damaged.png")) << what;
  }
  auto missing = image_with_contents_of_file(folder.path() / "missing.png");
  ASSERT_FALSE(missing);
  // A missing file gives the POSIX error for ENOENT.
  EXPECT_EQ(missing.error(), posix_error(ENOENT));
}

TEST(ImageFile, IsReadAgainOnceItChangesAndOnlyAnUnchangedOldOneIsTakenFromMemory) {
  const std::filesystem::path looks = GLINTMERE_TEST_LOOKS_DIR;
  auto first = image_with_contents_of_file(looks / "moss-clear.png");
  auto again = image_with_contents_of_file(looks / "moss-clear.png");
  ASSERT_TRUE(first && again);
  // The same image object is returned for an unchanged file.
  EXPECT_EQ(first->get(), again->get()) << "an unchanged file's image is made once";

  TempFolder folder;
  const auto file = folder.path() / "tile.png";
  // Reads a whole file as bytes.
  const auto bytes_of = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // The same look, then one of the same size with a byte of its image data changed (and its chunk's
  // checksum made right), written in place at once: only the change time's clock tells them apart.
  const auto png = bytes_of(looks / "moss-clear.png");
  auto changed = png;
  // The first "IDAT" found marks the chunk type. Its big-endian length is in the four bytes before
  // it.
  const std::size_t idat = std::string_view(reinterpret_cast<const char*>(png.data()), png.size()).find("IDAT");
  ASSERT_NE(idat, std::string_view::npos);
  const std::uint32_t length = std::uint32_t{png[idat - 4]} << 24 | std::uint32_t{png[idat - 3]} << 16 |
                               std::uint32_t{png[idat - 2]} << 8 | png[idat - 1];
  // Skips the 4-byte type and flips the low bit of the middle data byte.
  changed[idat + 4 + length / 2] ^= 0x01;
  // The PNG checksum covers the chunk type and its data, so 4+length bytes from idat. It is stored
  // big-endian right after the data.
  const auto crc = static_cast<std::uint32_t>(::crc32(0, changed.data() + idat, 4 + length));
  for (int i = 0; i < 4; ++i) changed[idat + 4 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  // Returning to the original bytes after the change checks that the cached image for them is not
  // handed back stale.
  const std::vector<std::uint8_t>* versions[] = {&png, &changed, &png};
  for (const auto* bytes : versions) {
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    }
    auto image = image_with_contents_of_file(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(png_representation(*image), *bytes);
  }
  // A file that is only a signature is refused even though an image was loaded from this path
  // before.
  write_text(file, "\x89PNG\r\n\x1a\n not really");
  EXPECT_FALSE(image_with_contents_of_file(file));
}

TEST(Log, LinesGoToTheSinkWithSubsystemCategoryAndLevel) {
  std::vector<std::string> lines;
  // The sink receives each record's subsystem, category, level and message. The lambda joins them
  // into one line.
  set_log_sink([&](const LogRecord& r) {
    lines.push_back(std::string(r.subsystem) + "|" + std::string(r.category) + "|" +
                    std::to_string(static_cast<int>(r.level)) + "|" + std::string(r.message));
  });
  const LogHandle log = log_create("com.example.tool", "plugin");
  // LogLevel::Default shows as 2 and Error as 3 in the expected lines.
  log_write(log, LogLevel::Default, "drawn");
  // A length of 8 keeps the NUL and "nul", so the message reaches the sink whole.
  log_write(log, LogLevel::Error, std::string("with\0nul", 8));
  // An empty sink turns the sink off, so later records no longer reach the vector captured by
  // reference.
  set_log_sink({});
  // This record is not added to `lines`, which the comparison below confirms.
  log_write(log, LogLevel::Info, "to syslog, not the sink");
  EXPECT_EQ(lines, (std::vector<std::string>{"com.example.tool|plugin|2|drawn",
                                             "com.example.tool|plugin|3|" + std::string("with\0nul", 8)}));
}

}  // namespace
}  // namespace glintmere::platform
