// The bundle the program runs from: Info.plist reading, the ".app" folder an executable lies in, and
// the release the platform layer answers as.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/bundle.hpp"
#include "platform/process_info.hpp"
#include "temp_folder.hpp"

namespace glintmere::platform {
namespace {

using glintmere::testing::TempFolder;

void write_file(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string plist(const std::string& dict_body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n" +
         dict_body + "\n</dict>\n</plist>\n";
}

TEST(InfoPlist, TheProgramsOwnTemplate) {
  auto read = read_info_plist(std::filesystem::path(GLINTMERE_TEST_PACKAGING_DIR) / "Info.plist.in");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->strings.at("CFBundleIdentifier"), "com.glintmere.desktop");
  EXPECT_EQ(read->strings.at("CFBundleExecutable"), "glintmere-desktop");
  EXPECT_EQ(read->strings.at("LSMinimumSystemVersion"), "11.3");
  EXPECT_EQ(read->url_schemes, (std::vector<std::string>{"mailto", "com.glintmere.desktop.share"}));
  // The array and its dicts are not strings of the root dict.
  EXPECT_FALSE(read->strings.contains("CFBundleURLTypes"));
  EXPECT_FALSE(read->strings.contains("CFBundleURLName"));
}

TEST(InfoPlist, ValuesAsWritten) {
  TempFolder temp;
  struct Case {
    const char* what;
    std::string body;
    std::optional<std::string> identifier;
  } cases[] = {
      {"present", "<key>CFBundleIdentifier</key><string>com.example.mail</string>", "com.example.mail"},
      {"missing", "<key>CFBundleName</key><string>Mail</string>", std::nullopt},
      {"not a string", "<key>CFBundleIdentifier</key><integer>7</integer>", std::nullopt},
      {"nested dicts do not count",
       "<key>Other</key><dict><key>CFBundleIdentifier</key><string>inner</string></dict>", std::nullopt},
      {"entities and comments",
       "<!-- a comment --><key>CFBundleIdentifier</key>\n  <string>a&amp;b&#x2E;c</string>", "a&b.c"},
      {"empty", "<key>CFBundleIdentifier</key><string></string>", ""},
      {"kept byte for byte", "<key>CFBundleIdentifier</key><string> Com.Example </string>", " Com.Example "},
  };
  for (const auto& c : cases) {
    const auto file = temp.path() / "Info.plist";
    write_file(file, plist(c.body));
    auto read = read_info_plist(file);
    ASSERT_TRUE(read) << c.what << ": " << read.error();
    auto found = read->strings.find("CFBundleIdentifier");
    EXPECT_EQ(found == read->strings.end() ? std::nullopt : std::optional(found->second), c.identifier) << c.what;
  }
}

TEST(InfoPlist, BrokenFilesAreErrorsNamingTheFile) {
  TempFolder temp;
  const auto file = temp.path() / "Info.plist";
  struct Case {
    const char* what;
    std::string text;
    std::string error_after_path;
  } cases[] = {
      {"not XML", "CFBundleIdentifier=com.example", " is not well-formed XML"},
      {"cut short", plist("<key>CFBundleIdentifier</key><string>com.example").substr(0, 150),
       " is not well-formed XML"},
      {"unclosed element", "<plist><dict><key>a</key><string>b</dict></plist>", " is not well-formed XML"},
      {"another root", "<dict><key>CFBundleIdentifier</key><string>x</string></dict>", " is not a property list"},
      {"no dict", "<plist><array/></plist>", " has no dict at its root"},
      {"empty plist", "<plist/>", " has no dict at its root"},
      {"key without value", plist("<key>CFBundleIdentifier</key>"),
       ": the key \"CFBundleIdentifier\" has no value"},
      {"value without key", plist("<string>x</string>"), ": a dict value without a key"},
      {"empty file", "", " is not well-formed XML"},
  };
  for (const auto& c : cases) {
    write_file(file, c.text);
    auto read = read_info_plist(file);
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error(), file.string() + c.error_after_path) << c.what;
  }
  EXPECT_EQ(read_info_plist(temp.path() / "missing.plist").error(), "cannot read " + (temp.path() / "missing.plist").string());
  EXPECT_EQ(read_info_plist(temp.path()).error(), "cannot read " + temp.path().string());
}

TEST(InfoPlist, AnExternalEntityIsNeverRead) {
  TempFolder temp;
  write_file(temp.path() / "secret", "leaked");
  const auto file = temp.path() / "Info.plist";
  write_file(file, "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY x SYSTEM \"" + (temp.path() / "secret").string() +
                       "\">]>\n<plist><dict><key>CFBundleIdentifier</key><string>&x;</string></dict></plist>");
  auto read = read_info_plist(file);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->strings.at("CFBundleIdentifier"), "");
}

TEST(BundleOfExecutable, OnlyInsideContentsMacOSOfADotApp) {
  struct Case {
    const char* executable;
    std::optional<std::string> bundle;
  } cases[] = {
      {"/opt/Glintmere.app/Contents/MacOS/glintmere-desktop", "/opt/Glintmere.app"},
      {"/a b/Mail Tool.app/Contents/MacOS/x", "/a b/Mail Tool.app"},
      {"Relative.app/Contents/MacOS/x", "Relative.app"},
      {"/usr/bin/glintmere-desktop", std::nullopt},
      {"/opt/Glintmere/Contents/MacOS/x", std::nullopt},
      {"/opt/Glintmere.App/Contents/MacOS/x", std::nullopt},
      {"/opt/.app/Contents/MacOS/x", std::nullopt},
      {"/opt/Glintmere.app/Contents/MacOS/sub/x", std::nullopt},
      {"/opt/Glintmere.app/contents/MacOS/x", std::nullopt},
      {"/opt/Glintmere.app/Contents/Resources/x", std::nullopt},
      {"/opt/Glintmere.app/Contents/MacOS/", std::nullopt},
      {"/Contents/MacOS/x", std::nullopt},
      {"x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto bundle = bundle_of_executable(c.executable);
    EXPECT_EQ(bundle ? std::optional(bundle->string()) : std::nullopt, c.bundle) << c.executable;
  }
}

TEST(LoadBundle, ReadsTheFolderItIsGiven) {
  TempFolder temp;
  const auto app = temp.path() / "Mail.app";
  write_file(app / "Contents" / "Info.plist",
             plist("<key>CFBundleIdentifier</key><string>com.example.mail</string>"
                   "<key>CFBundleExecutable</key><string>mail-bin</string>"
                   "<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key>"
                   "<array><string>mailto</string><string>x-mail</string></array></dict>"
                   "<string>not a dict</string></array>"));
  Bundle bundle = load_bundle(app);
  EXPECT_EQ(bundle.path, app);
  EXPECT_EQ(bundle.identifier, "com.example.mail");
  EXPECT_EQ(bundle.executable, app / "Contents" / "MacOS" / "mail-bin");
  EXPECT_EQ(bundle.url_schemes, (std::vector<std::string>{"mailto", "x-mail"}));
}

TEST(LoadBundle, WhatIsMissingOrUnusableIsNone) {
  TempFolder temp;
  struct Case {
    const char* what;
    std::optional<std::string> plist_text;
  } cases[] = {
      {"no Info.plist", std::nullopt},
      {"broken Info.plist", "<plist><dict><key>CFBundleIdentifier</key>"},
      {"empty values", plist("<key>CFBundleIdentifier</key><string/><key>CFBundleExecutable</key><string></string>")},
  };
  for (const auto& c : cases) {
    const auto app = temp.path() / (std::string(c.what) + ".app");
    std::filesystem::create_directories(app / "Contents");
    if (c.plist_text) write_file(app / "Contents" / "Info.plist", *c.plist_text);
    Bundle bundle = load_bundle(app);
    EXPECT_EQ(bundle.path, app) << c.what;
    EXPECT_EQ(bundle.identifier, std::nullopt) << c.what;
    EXPECT_EQ(bundle.executable, std::nullopt) << c.what;
  }
  // An executable name that leaves Contents/MacOS names no executable; the identifier still counts.
  for (const char* name : {"../x", "..", ".", "sub/x"}) {
    const auto app = temp.path() / "Climb.app";
    write_file(app / "Contents" / "Info.plist", plist(std::string("<key>CFBundleIdentifier</key><string>c</string>"
                                                                  "<key>CFBundleExecutable</key><string>") +
                                                      name + "</string>"));
    Bundle bundle = load_bundle(app);
    EXPECT_EQ(bundle.identifier, "c") << name;
    EXPECT_EQ(bundle.executable, std::nullopt) << name;
  }
}

TEST(PathForResource, RegularFilesAmongTheResourcesOnly) {
  TempFolder temp;
  const auto resources = temp.path() / "Glintmere.app" / "Contents" / "Resources";
  std::filesystem::create_directories(resources / "folder.wav");
  std::ofstream(resources / "glintmere-new-mail.wav") << "RIFF";
  std::ofstream(resources / "README") << "text";
  std::ofstream(temp.path() / "Glintmere.app" / "Contents" / "outside.wav") << "RIFF";
  const glintmere::platform::Bundle bundle{temp.path() / "Glintmere.app", "com.glintmere.desktop", {}, {}};
  struct Case {
    std::string name, type;
    bool found;
  } cases[] = {
      {"glintmere-new-mail", "wav", true},
      {"README", "", true},
      {"glintmere-reminder", "wav", false},
      {"glintmere-new-mail", "WAV", false},
      {"folder", "wav", false},
      {"../outside", "wav", false},
      {"..", "", false},
      {"", "wav", false},
  };
  for (const auto& c : cases) {
    const auto path = glintmere::platform::path_for_resource(bundle, c.name, c.type);
    EXPECT_EQ(path.has_value(), c.found) << c.name << "." << c.type;
    if (path) {
      EXPECT_EQ(path->parent_path(), resources);
    }
  }
}

TEST(MainBundle, ABareTestExecutableHasNone) {
  // This test runs from the build folder, not from inside a ".app".
  EXPECT_FALSE(main_bundle().has_value());
}

TEST(OperatingSystemVersion, AnswersAsTheReleaseWhoseInterfacesThePlatformProvides) {
  EXPECT_EQ(operating_system_version(), (OsVersion{12, 0, 0}));
  struct Case {
    OsVersion wanted;
    bool at_least;
  } cases[] = {
      {{12, 0, 0}, true},  {{11, 3, 0}, true},  {{11, 99, 99}, true}, {{0, 0, 0}, true},
      {{12, 0, 1}, false}, {{12, 1, 0}, false}, {{13, 0, 0}, false},  {{6, 1, 0}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_operating_system_at_least(c.wanted), c.at_least)
        << c.wanted.major << "." << c.wanted.minor << "." << c.wanted.patch;
  }
}

}  // namespace
}  // namespace glintmere::platform
