// The desktop entry the install hands over to the dock host: changed only while its record names its
// bytes, only in its Icon= line and byte for byte otherwise, put back as installed for the default
// look, and never a file removed or written over that the host did not make.
#include "platform/dock_tile/managed_desktop_entry.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dock_tile/icon_override_tile.hpp"
#include "platform/extension/image.hpp"
#include "tests/unit/temp_folder.hpp"

namespace glintmere::platform {
namespace {

namespace fs = std::filesystem;

const fs::path kLooks = GLINTMERE_TEST_LOOKS_DIR;
constexpr char kIdentifier[] = "com.glintmere.desktop";

// What an install might write: a comment, a translated icon, a key with spaces around "=", a second
// group with an Icon= of its own, CR LF line ends in part, and no line feed at the very end. Its
// program is one GIO finds, since it reads no entry whose program is missing.
const std::string kInstalled =
    "# Glintmere\n"
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Glintmere\n"
    "Icon[de]=glintmere-de\r\n"
    "Icon = com.glintmere.desktop\r\n"
    "Exec=env glintmere-desktop %U\n"
    "MimeType=x-scheme-handler/mailto;x-scheme-handler/com.glintmere.desktop.share;\n"
    "\n"
    "[Desktop Action compose]\n"
    "Name=Compose\n"
    "Icon=mail-message-new\n"
    "Exec=glintmere-desktop mailto:";
constexpr char kInstalledLine[] = "Icon = com.glintmere.desktop";

std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> bytes_of(const fs::path& path) {
  const std::string text = text_of(path);
  return {text.begin(), text.end()};
}

std::vector<std::uint8_t> look(const char* name) { return bytes_of(kLooks / (std::string(name) + ".png")); }

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Size and SHA-256 as the install's record writes them, computed here apart from the host's code.
std::string digest_words(const std::string& text) {
  gchar* hex = g_compute_checksum_for_string(G_CHECKSUM_SHA256, text.data(), static_cast<gssize>(text.size()));
  std::string words = std::to_string(text.size()) + " " + hex;
  g_free(hex);
  return words;
}

std::string install_record(const std::string& entry, const std::string& installed_line) {
  return "entry " + digest_words(entry) + "\ninstalled " + digest_words(entry) + "\ninstalled-line " + installed_line +
         "\n";
}

// The entry's text with its install Icon= line replaced, as the host must leave it.
std::string with_icon(const std::string& value) {
  std::string text = kInstalled;
  text.replace(text.find(kInstalledLine), std::string(kInstalledLine).size(), "Icon=" + value);
  return text;
}

// Desktop Entry Specification string escapes, as far as a path needs them.
std::string escaped(const std::string& path) {
  std::string value;
  for (const char c : path) value += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return value;
}

std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  return found;
}

class ManagedEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    install();
  }

  // A data folder whose name needs escaping in an entry.
  fs::path data_home() const { return folder_.path() / "data home\\1"; }
  fs::path entry() const { return data_home() / "applications" / "com.glintmere.desktop.desktop"; }
  fs::path record() const { return managed_entry_record(entry()); }
  fs::path icons() const { return entry_icon_folder(data_home(), kIdentifier); }
  fs::path icon_of(const std::vector<std::uint8_t>& png) const {
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, png.data(), png.size());
    fs::path path = icons() / (std::string(hex) + ".png");
    g_free(hex);
    return path;
  }

  void install() {
    write_text(entry(), kInstalled);
    ::chmod(entry().c_str(), 0640);
    write_text(record(), install_record(kInstalled, kInstalledLine));
  }

  bool show(const char* name) { return show_icon_in_entry(entry(), icons(), look(name)); }
  bool restore() { return restore_installed_entry(entry(), icons()); }
  fs::path images_record() const { return icons() / ".images"; }

  // The entry names `name`'s image, which holds that look, and nothing else changed.
  void expect_names(const char* name) const {
    const fs::path icon = icon_of(look(name));
    EXPECT_EQ(text_of(entry()), with_icon(escaped(icon.string())));
    EXPECT_EQ(bytes_of(icon), look(name));
  }

  testing::TempFolder folder_;
};

TEST_F(ManagedEntry, OnlyTheIconLineChangesAndTheDefaultPutsTheInstallsBytesBack) {
  EXPECT_EQ(record().filename(), ".com.glintmere.desktop.desktop.managed");
  EXPECT_TRUE(show("moss-clear"));
  expect_names("moss-clear");
  // The permission bits stay, and the record names the new bytes (and still the install's).
  struct stat status {};
  ASSERT_EQ(::stat(entry().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  const std::string moss = with_icon(escaped(icon_of(look("moss-clear")).string()));
  EXPECT_EQ(text_of(record()), "entry " + digest_words(moss) + "\ninstalled " + digest_words(kInstalled) +
                                   "\ninstalled-line Icon = com.glintmere.desktop\n");
  // The image is the host's by its folder's own record.
  EXPECT_EQ(text_of(images_record()), digest_words(text_of(icon_of(look("moss-clear")))) + "\n");

  // A new look is a new path; the old image goes.
  EXPECT_TRUE(show("slate-solid"));
  expect_names("slate-solid");
  EXPECT_EQ(files_in(icons()), (std::vector{images_record(), icon_of(look("slate-solid"))}));

  // The same look again touches nothing.
  const auto before = fs::last_write_time(entry());
  ASSERT_EQ(::stat(entry().c_str(), &status), 0);
  const ino_t inode = status.st_ino;
  EXPECT_FALSE(show("slate-solid"));
  ASSERT_EQ(::stat(entry().c_str(), &status), 0);
  EXPECT_EQ(status.st_ino, inode);
  EXPECT_EQ(fs::last_write_time(entry()), before);

  // The default look: the install's bytes and record, and no image of the host's left.
  EXPECT_TRUE(restore());
  EXPECT_EQ(text_of(entry()), kInstalled);
  EXPECT_EQ(text_of(record()), install_record(kInstalled, kInstalledLine));
  EXPECT_EQ(files_in(icons()), std::vector<fs::path>{});
  ASSERT_EQ(::stat(entry().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_FALSE(restore());

  // Nothing else lies in the applications folder: no temporary file left behind.
  EXPECT_EQ(files_in(entry().parent_path()), (std::vector{record(), entry()}));
}

TEST_F(ManagedEntry, GioReadsTheChangedEntryWithTheImagesPathAndEverythingElseAsInstalled) {
  ASSERT_TRUE(show("paper-frosted"));
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry().c_str());
  ASSERT_NE(info, nullptr);
  GIcon* icon = g_app_info_get_icon(G_APP_INFO(info));
  ASSERT_TRUE(G_IS_FILE_ICON(icon));
  gchar* path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)));
  EXPECT_EQ(std::string(path), icon_of(look("paper-frosted")).string());
  g_free(path);
  EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(info)), "Glintmere");
  const char* const* types = g_app_info_get_supported_types(G_APP_INFO(info));
  ASSERT_NE(types, nullptr);
  EXPECT_STREQ(types[0], "x-scheme-handler/mailto");
  EXPECT_STREQ(types[1], "x-scheme-handler/com.glintmere.desktop.share");
  g_object_unref(info);
}

TEST_F(ManagedEntry, AnEntryThatIsNotHandedOverIsNeverTouched) {
  // Root writes any file whatever its bits, and only root gives a file away: each of those two cases
  // can be made on one side only.
  enum class Who { Anyone, Root, NotRoot };
  struct Case {
    const char* what;
    void (*make)(const fs::path& entry, const fs::path& record);
    Who who = Who::Anyone;
  };
  const Case cases[] = {
      {"no record", [](const fs::path&, const fs::path& record) { fs::remove(record); }},
      {"a person's edit",
       [](const fs::path& entry, const fs::path&) { write_text(entry, kInstalled + "\nNoDisplay=true\n"); }},
      {"a record out of shape",
       [](const fs::path&, const fs::path& record) {
         write_text(record, install_record(kInstalled, kInstalledLine) + "extra\n");
       }},
      {"a record without the install's line",
       [](const fs::path&, const fs::path& record) {
         write_text(record, "entry " + digest_words(kInstalled) + "\ninstalled " + digest_words(kInstalled) + "\n");
       }},
      {"two Icon= lines",
       [](const fs::path& entry, const fs::path& record) {
         std::string text = kInstalled;
         text.insert(text.find("Name=Glintmere"), "Icon=another\n");
         write_text(entry, text);
         write_text(record, install_record(text, kInstalledLine));
       }},
      {"no Icon= line",
       [](const fs::path& entry, const fs::path& record) {
         std::string text = kInstalled;
         text.erase(text.find(kInstalledLine), std::string(kInstalledLine).size() + 2);
         write_text(entry, text);
         write_text(record, install_record(text, kInstalledLine));
       }},
      {"a link to the entry",
       [](const fs::path& entry, const fs::path&) {
         fs::rename(entry, entry.parent_path() / "elsewhere");
         fs::create_symlink("elsewhere", entry);
       }},
      {"an entry larger than any the install writes",
       [](const fs::path& entry, const fs::path& record) {
         const std::string text = kInstalled + "\n#" + std::string(100 * 1024, 'x') + "\n";
         write_text(entry, text);
         write_text(record, install_record(text, kInstalledLine));
       }},
      {"a record larger than any the host writes",
       [](const fs::path&, const fs::path& record) {
         std::string text = install_record(kInstalled, kInstalledLine);
         for (int i = 0; text.size() < 100 * 1024; ++i) text += "entry 1 " + std::string(64, 'a') + "\n";
         write_text(record, text);
       }},
      {"a second [Desktop Entry] group",
       [](const fs::path& entry, const fs::path& record) {
         const std::string text = kInstalled + "\n[Desktop Entry]\nName=Other\n";
         write_text(entry, text);
         write_text(record, install_record(text, kInstalledLine));
       }},
      {"an entry the host cannot write", [](const fs::path& entry, const fs::path&) { ::chmod(entry.c_str(), 0444); },
       Who::NotRoot},
      {"another user's entry",
       [](const fs::path& entry, const fs::path&) { ASSERT_EQ(::chown(entry.c_str(), 65534, 65534), 0); }, Who::Root},
  };
  const Who me = ::geteuid() == 0 ? Who::Root : Who::NotRoot;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.who != Who::Anyone && c.who != me) continue;
    std::error_code ignored;
    fs::remove_all(data_home(), ignored);
    install();
    c.make(entry(), record());
    const std::string entry_before = text_of(entry());
    const std::string record_before = text_of(record());
    EXPECT_FALSE(show("moss-frosted"));
    EXPECT_EQ(text_of(entry()), entry_before);
    EXPECT_EQ(text_of(record()), record_before);
    EXPECT_FALSE(fs::exists(icons()));
    EXPECT_FALSE(restore());
    EXPECT_EQ(text_of(entry()), entry_before);
  }
}

TEST_F(ManagedEntry, APersonsEditStopsTheHostAndKeepsTheImageTheEntryNames) {
  ASSERT_TRUE(show("midnight-clear"));
  const std::string edited = text_of(entry()) + "Keywords=mail;\n";
  write_text(entry(), edited);
  EXPECT_FALSE(show("moss-solid"));
  EXPECT_FALSE(restore());
  EXPECT_EQ(text_of(entry()), edited);
  EXPECT_EQ(bytes_of(icon_of(look("midnight-clear"))), look("midnight-clear"));
  EXPECT_FALSE(fs::exists(icon_of(look("moss-solid"))));
}

TEST_F(ManagedEntry, FilesTheHostDidNotMakeAreNeverWrittenOverNorRemoved) {
  // Someone's file at the name the next image would take: the entry keeps its icon.
  write_text(icon_of(look("paper-clear")), "someone's file");
  EXPECT_FALSE(show("paper-clear"));
  EXPECT_EQ(text_of(entry()), kInstalled);
  EXPECT_EQ(text_of(icon_of(look("paper-clear"))), "someone's file");
  fs::remove(icon_of(look("paper-clear")));

  // The host's image replaced by someone's file: it stays when the look moves on.
  ASSERT_TRUE(show("moss-clear"));
  const fs::path moss = icon_of(look("moss-clear"));
  fs::remove(moss);
  write_text(moss, "a person's own image");
  EXPECT_TRUE(show("slate-clear"));
  expect_names("slate-clear");
  EXPECT_EQ(text_of(moss), "a person's own image");

  // A file in the host's folder that its record does not list, even one named as the host names its
  // images: never removed.
  const fs::path copied = icon_of(look("moss-frosted"));
  fs::copy_file(kLooks / "moss-frosted.png", copied);
  write_text(icons() / "notes.txt", "a person's notes");
  EXPECT_TRUE(restore());
  EXPECT_EQ(text_of(entry()), kInstalled);
  EXPECT_EQ(text_of(record()), install_record(kInstalled, kInstalledLine));
  EXPECT_EQ(text_of(moss), "a person's own image");
  EXPECT_EQ(bytes_of(copied), look("moss-frosted"));
  EXPECT_EQ(text_of(icons() / "notes.txt"), "a person's notes");
  EXPECT_FALSE(fs::exists(icon_of(look("slate-clear"))));
  EXPECT_FALSE(fs::exists(images_record()));
}

TEST_F(ManagedEntry, AChangeCutShortIsFinishedByTheNext) {
  // A crash after the image was recorded and written and the entry's record took both the old and
  // the new bytes, before the entry was replaced: the entry is still handed over, and the image left
  // over goes at the next change.
  ASSERT_TRUE(show("moss-clear"));
  const std::string moss_entry = text_of(entry());
  const fs::path leftover = icon_of(look("glintmere-frosted"));
  fs::copy_file(kLooks / "glintmere-frosted.png", leftover);
  write_text(images_record(), text_of(images_record()) + digest_words(text_of(leftover)) + "\n");
  const std::string next = with_icon(escaped(leftover.string()));
  std::string text = text_of(record());
  text.insert(text.find("installed "), "entry " + digest_words(next) + "\n");
  write_text(record(), text);

  EXPECT_TRUE(show("paper-solid"));
  expect_names("paper-solid");
  EXPECT_EQ(files_in(icons()), (std::vector{images_record(), icon_of(look("paper-solid"))}));

  // The same with the entry already replaced: the new bytes are taken as well.
  write_text(entry(), moss_entry);
  text = text_of(record());
  text.insert(text.find("installed "), "entry " + digest_words(moss_entry) + "\n");
  write_text(record(), text);
  EXPECT_TRUE(restore());
  EXPECT_EQ(text_of(entry()), kInstalled);
  EXPECT_EQ(text_of(record()), install_record(kInstalled, kInstalledLine));
}

TEST_F(ManagedEntry, ANewInstallOverAChangedEntryHandsItOverAgain) {
  ASSERT_TRUE(show("slate-frosted"));
  // The install writes its entry and record again; the host's image stays the host's.
  install();
  EXPECT_TRUE(show("slate-frosted"));
  expect_names("slate-frosted");
  EXPECT_TRUE(show("midnight-solid"));
  expect_names("midnight-solid");
  EXPECT_EQ(files_in(icons()), (std::vector{images_record(), icon_of(look("midnight-solid"))}));
  install();
  EXPECT_FALSE(restore());  // the install's bytes already
  EXPECT_EQ(files_in(icons()), std::vector<fs::path>{});
}

TEST_F(ManagedEntry, ImageDataThatCannotBeReadChangesNothing) {
  const std::string broken = "\x89PNG\r\n\x1a\n broken";
  EXPECT_FALSE(show_icon_in_entry(entry(), icons(),
                                  std::span(reinterpret_cast<const std::uint8_t*>(broken.data()), broken.size())));
  EXPECT_EQ(text_of(entry()), kInstalled);
  EXPECT_FALSE(fs::exists(icons()));
}

TEST_F(ManagedEntry, TheSessionsEntryIsTheFirstInTheDataFolders) {
  const fs::path first = folder_.path() / "first";
  const fs::path second = folder_.path() / "second";
  write_text(second / "applications" / "com.glintmere.desktop.desktop", kInstalled);
  EXPECT_EQ(session_desktop_entry(folder_.path() / "none", {first, second}, kIdentifier),
            second / "applications" / "com.glintmere.desktop.desktop");
  write_text(first / "applications" / "com.glintmere.desktop.desktop", kInstalled);
  EXPECT_EQ(session_desktop_entry(folder_.path() / "none", {first, second}, kIdentifier),
            first / "applications" / "com.glintmere.desktop.desktop");
  // The user's own folder comes first, even with an entry the host may not manage.
  EXPECT_EQ(session_desktop_entry(data_home(), {first, second}, kIdentifier), entry());
  EXPECT_EQ(session_desktop_entry(folder_.path() / "none", {}, kIdentifier), std::nullopt);
}

TEST_F(ManagedEntry, TheTileShowsItsLookAndTheRunningApplicationsImageInTheSessionsEntry) {
  // The entry of a system folder searched after the user's: handed over all the same.
  const fs::path home = folder_.path() / "home";
  std::unique_ptr<IconOverrideTile> tile = icon_override_tile(IconPlaces{home, {data_home()}}, kIdentifier, false);
  const fs::path images = entry_icon_folder(home, kIdentifier);
  const auto draw = [&](const char* name) {
    auto image = extension::image_with_contents_of_file(kLooks / (std::string(name) + ".png"));
    ASSERT_TRUE(image.has_value());
    tile->set_content_view(
        ImageView{0, 0, kTileSide, kTileSide, std::move(*image), kImageScaleProportionallyUpOrDown, kImageFrameNone});
    tile->display();
  };
  const auto named = [&](const char* name) {
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, look(name).data(), look(name).size());
    const std::string text = with_icon(escaped((images / (std::string(hex) + ".png")).string()));
    g_free(hex);
    return text;
  };

  draw("moss-clear");
  EXPECT_EQ(text_of(entry()), named("moss-clear"));
  tile->application_launched();
  tile->set_content_view(std::nullopt);
  tile->display();
  tile->set_application_icon_image(look("slate-frosted"));
  EXPECT_EQ(text_of(entry()), named("slate-frosted"));
  tile->set_application_icon_image(std::nullopt);
  EXPECT_EQ(text_of(entry()), kInstalled);
  tile->application_terminated();
  draw("paper-clear");
  EXPECT_EQ(text_of(entry()), named("paper-clear"));
  tile->set_content_view(std::nullopt);
  tile->display();
  EXPECT_EQ(text_of(entry()), kInstalled);
  EXPECT_EQ(files_in(images), std::vector<fs::path>{});
}

}  // namespace
}  // namespace glintmere::platform
