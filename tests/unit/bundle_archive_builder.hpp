#pragma once
// Update bundles for tests: a .tar.gz written with libarchive from a list of entries, including the
// entries a careful unpacker must refuse, which no ordinary tool would write.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <memory>
#include <string>
#include <vector>

namespace glintmere::testing {

struct ArchiveEntry {
  enum class Kind { File, Folder, Link, HardLink, CharDevice, BlockDevice, Fifo };
  std::string path;
  Kind kind = Kind::File;
  std::string content;  // a file's bytes, or a link's target
  unsigned mode = 0644;
};

inline ArchiveEntry file(std::string path, std::string content, unsigned mode = 0644) {
  return {std::move(path), ArchiveEntry::Kind::File, std::move(content), mode};
}
inline ArchiveEntry folder(std::string path) { return {std::move(path), ArchiveEntry::Kind::Folder, {}, 0755}; }
inline ArchiveEntry link(std::string path, std::string target) {
  return {std::move(path), ArchiveEntry::Kind::Link, std::move(target), 0777};
}
inline ArchiveEntry hard_link(std::string path, std::string target) {
  return {std::move(path), ArchiveEntry::Kind::HardLink, std::move(target), 0644};
}

// The entries of a minimal valid bundle of `version` ("Glintmere.app/…").
inline std::vector<ArchiveEntry> bundle_entries(const std::string& version, const std::string& identifier = "com.glintmere.desktop") {
  const std::string plist =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
      "  <key>CFBundleIdentifier</key>\n  <string>" + identifier + "</string>\n"
      "  <key>CFBundleExecutable</key>\n  <string>glintmere-desktop</string>\n"
      "  <key>CFBundleShortVersionString</key>\n  <string>" + version + "</string>\n</dict>\n</plist>\n";
  return {folder("Glintmere.app/"), folder("Glintmere.app/Contents/"), file("Glintmere.app/Contents/Info.plist", plist),
          folder("Glintmere.app/Contents/MacOS/"),
          file("Glintmere.app/Contents/MacOS/glintmere-desktop", "#!/bin/sh\necho " + version + "\n", 0755),
          folder("Glintmere.app/Contents/Resources/"),
          file("Glintmere.app/Contents/Resources/icon.icns", std::string(5000, 'i'))};
}

inline std::string tar_gz(const std::vector<ArchiveEntry>& entries) {
  std::string out;
  struct Writer {
    void operator()(archive* a) const { archive_write_free(a); }
  };
  std::unique_ptr<archive, Writer> writer(archive_write_new());
  archive_write_add_filter_gzip(writer.get());
  archive_write_set_format_pax_restricted(writer.get());
  archive_write_set_bytes_in_last_block(writer.get(), 1);  // no padding after the gzip stream
  archive_write_open(
      writer.get(), &out, nullptr,
      [](archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
        static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
      },
      nullptr);
  for (const auto& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.path.c_str());
    archive_entry_set_perm(entry, item.mode);
    switch (item.kind) {
      case ArchiveEntry::Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        break;
      case ArchiveEntry::Kind::Folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case ArchiveEntry::Kind::Link:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, item.content.c_str());
        break;
      case ArchiveEntry::Kind::HardLink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, item.content.c_str());
        break;
      case ArchiveEntry::Kind::CharDevice:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
      case ArchiveEntry::Kind::BlockDevice:
        archive_entry_set_filetype(entry, AE_IFBLK);
        archive_entry_set_rdev(entry, makedev(8, 0));
        break;
      case ArchiveEntry::Kind::Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
    }
    archive_write_header(writer.get(), entry);
    if (item.kind == ArchiveEntry::Kind::File && !item.content.empty())
      archive_write_data(writer.get(), item.content.data(), item.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer.get());
  return out;
}

}  // namespace glintmere::testing
