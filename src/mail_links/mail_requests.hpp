#pragma once
// What the page collects of the waiting mail requests: the requests as JSON, and each shared file's
// bytes once.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "shell/app.hpp"
#include "shell/ipc.hpp"
#include "src/mail_links/share_folders.hpp"
#include "src/mail_links/waiting.hpp"

namespace glintmere {

// Empties the queue into one JSON array, oldest first. File ids stay readable.
std::string take_mail_requests(Waiting& waiting);

// The waiting file's bytes, reached in its share folder without following a link at Shares, the folder
// or the file, and refused when the file has another hard link or is now larger than
// kMaxShareFileBytes; or the error text of a failed read: "<description> (os error <n>)".
std::expected<shell::Bytes, std::string> read_waiting_file(const WaitingFile& file);

// One read of a waiting file, from taking its entry to settling its folder.
struct FileReadTicket {
  WaitingFile file;
  bool last = false;  // no entry of its folder was left waiting when the read began
};

// Takes `id`'s entry out of the waiting files and counts the read as running in its folder; none for
// an id that is not waiting.
std::optional<FileReadTicket> begin_file_read(Waiting& waiting, const std::string& id);

// Counts the read as ended. When the folder's last entry has been read and this was the last read of
// its files still running, detaches the folder under the lock, so that the same share link taken again
// before the removal finds no folder rather than one whose files then go; the caller removes it.
std::optional<DetachedFolder> finish_file_read(Waiting& waiting, const FileReadTicket& ticket);

// finish_file_read, then the removal. Whether the folder was removed.
bool end_file_read(Waiting& waiting, const FileReadTicket& ticket);

// The bytes of waiting file `id`, read on the blocking pool, once: the entry goes at the start of the
// read whatever its outcome. The read of a folder's last entry removes the folder once no read of its
// files is running. "no shared file <id>" for an id that is not waiting.
asio::awaitable<shell::Reply> read_mail_file(shell::AppHandle app, std::string id);

}  // namespace glintmere
