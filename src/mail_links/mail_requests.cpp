#include "src/mail_links/mail_requests.hpp"

#include <cstring>
#include <exception>
#include <utility>

#include "shell/files/read_file.hpp"
#include "shell/json/write.hpp"
#include "shell/runtime/spawn_blocking.hpp"
#include "src/mail_links/share_request.hpp"

namespace glintmere {
namespace {

void write_optional_string(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    json::write_string(out, *text);
  } else {
    out += "null";
  }
}

void write_request(std::string& out, const MailRequest& request) {
  out += "{\"link\":";
  write_optional_string(out, request.link);
  out += ",\"subject\":";
  write_optional_string(out, request.subject);
  out += ",\"body\":";
  write_optional_string(out, request.body);
  out += ",\"files\":[";
  for (std::size_t i = 0; i < request.files.size(); ++i) {
    const MailFile& file = request.files[i];
    if (i > 0) out += ',';
    out += "{\"id\":";
    json::write_string(out, file.id);
    out += ",\"name\":";
    json::write_string(out, file.name);
    out += ",\"type\":";
    json::write_string(out, file.type);
    out += ",\"size\":";
    out += std::to_string(file.size);
    out += '}';
  }
  out += "]}";
}

std::string os_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

struct FileRead {
  std::expected<shell::Bytes, std::string> bytes;
};

// On the blocking pool: the read, then the settling of its folder.
FileRead read_and_settle(Waiting* waiting, FileReadTicket ticket) {
  FileRead result{read_waiting_file(ticket.file)};
  end_file_read(*waiting, ticket);
  return result;
}

}  // namespace

std::string take_mail_requests(Waiting& waiting) {
  std::deque<MailRequest> taken;
  {
    std::lock_guard lock(waiting.lock);
    taken.swap(waiting.requests);
  }
  std::string out = "[";
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (i > 0) out += ',';
    write_request(out, taken[i]);
  }
  out += ']';
  return out;
}

std::expected<shell::Bytes, std::string> read_waiting_file(const WaitingFile& file) {
  // The folder is opened anew rather than kept open from the intake: entries of requests the page
  // took and never reads stay for the whole run, and must not hold a descriptor each.
  auto folder = open_share_folder(file.folder);
  if (!folder) return std::unexpected(os_error_text(folder.error()));
  // The file is read as it is found now, under the limit it was accepted by: one that grew past it
  // since is refused as too large, as an unreadable one is.
  auto bytes = files::read_regular_file_at(folder->fd.get(), file.path.filename().native(),
                                           files::FileRules{kMaxShareFileBytes, true});
  if (!bytes) return std::unexpected(os_error_text(bytes.error()));
  return std::move(*bytes);
}

std::optional<FileReadTicket> begin_file_read(Waiting& waiting, const std::string& id) {
  std::lock_guard lock(waiting.lock);
  auto entry = waiting.files.find(id);
  if (entry == waiting.files.end()) return std::nullopt;
  FileReadTicket ticket{std::move(entry->second), true};
  waiting.files.erase(entry);
  for (const auto& [other_id, other] : waiting.files) {
    if (other.folder == ticket.file.folder) {
      ticket.last = false;
      break;
    }
  }
  ++waiting.reading[ticket.file.folder].running;
  return ticket;
}

std::optional<DetachedFolder> finish_file_read(Waiting& waiting, const FileReadTicket& ticket) {
  std::lock_guard lock(waiting.lock);
  auto reads = waiting.reading.find(ticket.file.folder);
  if (reads == waiting.reading.end()) return std::nullopt;
  reads->second.remove_when_done = reads->second.remove_when_done || ticket.last;
  if (--reads->second.running > 0) return std::nullopt;
  const bool remove = reads->second.remove_when_done;
  waiting.reading.erase(reads);
  if (!remove) return std::nullopt;
  // A later intake of the same share link has given the folder new entries: their last read
  // removes it instead.
  for (const auto& [id, entry] : waiting.files) {
    if (entry.folder == ticket.file.folder) return std::nullopt;
  }
  return detach_share_folder(ticket.file.folder);
}

bool end_file_read(Waiting& waiting, const FileReadTicket& ticket) {
  auto detached = finish_file_read(waiting, ticket);
  if (!detached) return false;
  remove_detached_folder(std::move(*detached));
  return true;
}

asio::awaitable<shell::Reply> read_mail_file(shell::AppHandle app, std::string id) {
  Waiting* waiting = app.try_state<Waiting>();
  auto ticket = waiting ? begin_file_read(*waiting, id) : std::nullopt;
  if (!ticket) co_return shell::ErrorReply{"no shared file " + id};
  FileRead read;
  try {
    read = co_await runtime::spawn_blocking(app.runtime(), read_and_settle, waiting, std::move(*ticket));
  } catch (const std::exception& failure) {
    co_return shell::ErrorReply{failure.what()};
  }
  if (!read.bytes) co_return shell::ErrorReply{std::move(read.bytes.error())};
  co_return shell::BytesReply{std::move(*read.bytes)};
}

}  // namespace glintmere
