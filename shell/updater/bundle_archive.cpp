#include "shell/updater/bundle_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

#include "shell/single_instance/errno_text.hpp"
#include "shell/single_instance/unique_fd.hpp"

namespace glintmere::shell::updater {
namespace {

using single_instance::errno_text;
using single_instance::UniqueFd;

constexpr std::size_t kReadBlock = 256 * 1024;

std::vector<std::string_view> split_names(std::string_view path) {
  std::vector<std::string_view> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    names.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

std::string joined(const EntryPath& path) {
  std::string out = path.top;
  for (const auto& name : path.names) out += "/" + name;
  return out;
}

// libarchive's text for its last error; it has none for some failures of a damaged stream.
std::string error_of(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "the archive is damaged";
}

struct ArchiveReader {
  void operator()(archive* a) const { archive_read_free(a); }
};

class Unpacker {
 public:
  Unpacker(int root_fd) : root_fd_(root_fd) {}

  std::expected<void, std::string> entry(archive* a, archive_entry* entry) {
    const char* raw = archive_entry_pathname(entry);
    if (raw == nullptr) return std::unexpected("an entry's path cannot be read");
    auto path = read_entry_path(raw);
    if (!path) return std::unexpected(path.error());
    if (top_.empty()) {
      top_ = path->top;
    } else if (path->top != top_) {
      return std::unexpected("the bundle holds a second top folder: " + std::string(raw));
    }
    const char* hardlink = archive_entry_hardlink(entry);
    const mode_t type = archive_entry_filetype(entry);
    if (path->names.empty()) {
      // The top folder itself: it is the folder made for the bundle, and a hard link there has no
      // place of its own to be made in.
      if (hardlink != nullptr || type != AE_IFDIR)
        return std::unexpected("the bundle's top entry is not a folder: " + std::string(raw));
      return {};
    }
    if (hardlink != nullptr) return hard_link(*path, hardlink);
    switch (type) {
      case AE_IFDIR: return directory(*path);
      case AE_IFREG: return regular_file(a, entry, *path);
      case AE_IFLNK: return symbolic_link(*path, archive_entry_symlink(entry));
      case AE_IFCHR:
      case AE_IFBLK: return std::unexpected("the bundle holds a device node: " + joined(*path));
      default: return std::unexpected("the bundle holds a special file: " + joined(*path));
    }
  }

  // Every link's target, followed by the kernel, must stay beneath the folder: this also catches a
  // link that climbs through another link, which no look at one link's text alone can see.
  std::expected<void, std::string> check_links() const {
    for (const auto& link : links_) {
      open_how how{};
      how.flags = O_PATH | O_CLOEXEC;
      how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
      std::string relative;
      for (const auto& name : link.names) relative += (relative.empty() ? "" : "/") + name;
      const long fd = syscall(SYS_openat2, root_fd_, relative.c_str(), &how, sizeof how);
      if (fd >= 0) {
        ::close(static_cast<int>(fd));
        continue;
      }
      // A link to nothing inside is harmless; escaping, looping or a kernel that cannot tell is not.
      if (errno == ENOENT) continue;
      if (errno == EXDEV) return std::unexpected("the bundle holds a link pointing outside it: " + joined(link));
      return std::unexpected("the link " + joined(link) + " cannot be checked: " + errno_text(errno));
    }
    return {};
  }

 private:
  // The folder that holds `path`'s last name, made as needed, opened without following any link.
  std::expected<UniqueFd, std::string> parent_of(const EntryPath& path, bool create) const {
    UniqueFd current(::fcntl(root_fd_, F_DUPFD_CLOEXEC, 0));
    if (!current) return std::unexpected("cannot open the new bundle folder: " + errno_text(errno));
    for (std::size_t i = 0; i + 1 < path.names.size(); ++i) {
      const char* name = path.names[i].c_str();
      UniqueFd next(::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next && errno == ENOENT && create) {
        if (::mkdirat(current.get(), name, 0755) != 0 && errno != EEXIST)
          return std::unexpected("cannot make a folder for " + joined(path) + ": " + errno_text(errno));
        next.reset(::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      }
      if (!next) {
        if (errno == ELOOP || errno == ENOTDIR)
          return std::unexpected("the bundle holds a path that passes through a link or a file: " + joined(path));
        return std::unexpected("cannot open the folder of " + joined(path) + ": " + errno_text(errno));
      }
      current = std::move(next);
    }
    return current;
  }

  std::expected<void, std::string> directory(const EntryPath& path) {
    auto parent = parent_of(path, true);
    if (!parent) return std::unexpected(parent.error());
    if (::mkdirat(parent->get(), path.names.back().c_str(), 0755) == 0) return {};
    struct stat existing {};
    // A folder may come after entries inside it made it already; anything else in its place may not.
    if (errno == EEXIST && ::fstatat(parent->get(), path.names.back().c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(existing.st_mode))
      return {};
    if (errno == EEXIST) return std::unexpected("the bundle holds the same path twice: " + joined(path));
    return std::unexpected("cannot make the folder " + joined(path) + ": " + errno_text(errno));
  }

  std::expected<void, std::string> regular_file(archive* a, archive_entry* entry, const EntryPath& path) {
    auto parent = parent_of(path, true);
    if (!parent) return std::unexpected(parent.error());
    const mode_t mode = (archive_entry_perm(entry) & 0111) != 0 ? 0755 : 0644;
    UniqueFd file(::openat(parent->get(), path.names.back().c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file) {
      if (errno == EEXIST) return std::unexpected("the bundle holds the same path twice: " + joined(path));
      return std::unexpected("cannot write " + joined(path) + ": " + errno_text(errno));
    }
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      const int status = archive_read_data_block(a, &block, &size, &offset);
      if (status == ARCHIVE_EOF) break;
      if (status < ARCHIVE_WARN)
        return std::unexpected("the bundle cannot be read at " + joined(path) + ": " + error_of(a));
      const auto* bytes = static_cast<const char*>(block);
      while (size > 0) {
        const ssize_t written = ::pwrite(file.get(), bytes, size, offset);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return std::unexpected("cannot write " + joined(path) + ": " + errno_text(errno));
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
      }
    }
    // A sparse file may end in a hole that no block covers.
    if (archive_entry_size_is_set(entry) && ::ftruncate(file.get(), archive_entry_size(entry)) != 0)
      return std::unexpected("cannot write " + joined(path) + ": " + errno_text(errno));
    (void)::fchmod(file.get(), mode);  // the umask may have taken bits away
    // Starts writing it out now, while the rest unpacks, so the sync before the swap finds little to do.
    (void)::sync_file_range(file.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    return {};
  }

  // A link is judged by its text from the folder where it lies, whichever entry put it there.
  static std::expected<void, std::string> refuse_link_out(const EntryPath& path, std::string_view target) {
    if (link_stays_inside(path.names, target)) return {};
    return std::unexpected("the bundle holds a link pointing outside it: " + joined(path) + " -> " +
                           std::string(target));
  }

  std::expected<void, std::string> symbolic_link(const EntryPath& path, const char* target) {
    if (target == nullptr || *target == '\0')
      return std::unexpected("the bundle holds a link to nothing: " + joined(path));
    if (auto inside = refuse_link_out(path, target); !inside) return inside;
    auto parent = parent_of(path, true);
    if (!parent) return std::unexpected(parent.error());
    if (::symlinkat(target, parent->get(), path.names.back().c_str()) != 0) {
      if (errno == EEXIST) return std::unexpected("the bundle holds the same path twice: " + joined(path));
      return std::unexpected("cannot make the link " + joined(path) + ": " + errno_text(errno));
    }
    links_.push_back(path);
    return {};
  }

  std::expected<void, std::string> hard_link(const EntryPath& path, const char* raw_target) {
    auto target = read_entry_path(raw_target);
    if (!target || target->top != top_ || target->names.empty())
      return std::unexpected("the bundle holds a hard link pointing outside it: " + joined(path) + " -> " + raw_target);
    auto target_parent = parent_of(*target, false);
    if (!target_parent) return std::unexpected(target_parent.error());
    auto parent = parent_of(path, true);
    if (!parent) return std::unexpected(parent.error());
    // Without AT_SYMLINK_FOLLOW a hard link to a link makes another link with the same text, which
    // may climb out from its new place although it stayed inside from the old one.
    const char* from = target->names.back().c_str();
    const char* name = path.names.back().c_str();
    if (::linkat(target_parent->get(), from, parent->get(), name, 0) != 0) {
      if (errno == EEXIST) return std::unexpected("the bundle holds the same path twice: " + joined(path));
      if (errno == ENOENT)
        return std::unexpected("the bundle holds a hard link to a file it does not hold first: " + joined(path));
      return std::unexpected("cannot make the hard link " + joined(path) + ": " + errno_text(errno));
    }
    struct stat made {};
    if (::fstatat(parent->get(), name, &made, AT_SYMLINK_NOFOLLOW) != 0)
      return std::unexpected("cannot look at the hard link " + joined(path) + ": " + errno_text(errno));
    if (!S_ISLNK(made.st_mode)) return {};
    // A link's text is always shorter than PATH_MAX; one that fills the buffer was cut short.
    std::string text(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(parent->get(), name, text.data(), text.size());
    if (length < 0 || static_cast<std::size_t>(length) >= text.size())
      return std::unexpected("cannot read the link " + joined(path) + ": " +
                             errno_text(length < 0 ? errno : ENAMETOOLONG));
    text.resize(static_cast<std::size_t>(length));
    if (auto inside = refuse_link_out(path, text); !inside) return inside;
    links_.push_back(path);
    return {};
  }

  int root_fd_;
  std::string top_;
  std::vector<EntryPath> links_;
};

}  // namespace

std::expected<EntryPath, std::string> read_entry_path(std::string_view path) {
  if (path.empty()) return std::unexpected("the bundle holds an entry without a path");
  if (path.front() == '/') return std::unexpected("the bundle holds an absolute path: " + std::string(path));
  EntryPath out;
  for (std::string_view name : split_names(path)) {
    if (name.empty() || name == ".") continue;
    if (name == "..") return std::unexpected("the bundle holds a path that climbs with \"..\": " + std::string(path));
    if (out.top.empty()) {
      out.top = std::string(name);
    } else {
      out.names.emplace_back(name);
    }
  }
  if (out.top.size() <= 4 || !out.top.ends_with(".app"))
    return std::unexpected("the bundle holds a path outside an application folder: " + std::string(path));
  return out;
}

bool link_stays_inside(const std::vector<std::string>& link, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  // Followed from the folder that holds the link.
  std::size_t depth = link.empty() ? 0 : link.size() - 1;
  for (std::string_view name : split_names(target)) {
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (depth == 0) return false;
      --depth;
    } else {
      ++depth;
    }
  }
  return true;
}

std::expected<void, std::string> unpack_bundle_archive(int archive_fd, int parent_fd, const std::string& folder_name) {
  if (::mkdirat(parent_fd, folder_name.c_str(), 0700) != 0)
    return std::unexpected("cannot make the folder " + folder_name + ": " + errno_text(errno));
  UniqueFd root(::openat(parent_fd, folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) return std::unexpected("cannot open the folder " + folder_name + ": " + errno_text(errno));

  std::unique_ptr<archive, ArchiveReader> reader(archive_read_new());
  if (!reader) return std::unexpected("cannot read archives: out of memory");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_fd(reader.get(), archive_fd, kReadBlock) != ARCHIVE_OK)
    return std::unexpected("the bundle is not a .tar.gz: " + error_of(reader.get()));

  Unpacker unpacker(root.get());
  bool any = false;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN)
      return std::unexpected("the bundle is not a readable .tar.gz: " + error_of(reader.get()));
    if (auto done = unpacker.entry(reader.get(), entry); !done) return done;
    any = true;
  }
  if (!any) return std::unexpected("the bundle is empty");
  if (auto links = unpacker.check_links(); !links) return links;
  if (::fchmod(root.get(), 0755) != 0)
    return std::unexpected("cannot open up the folder " + folder_name + ": " + errno_text(errno));
  return {};
}

}  // namespace glintmere::shell::updater
