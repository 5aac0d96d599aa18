#include "src/mail_links/receive_mail_links.hpp"

#include "shell/runtime/failure_line.hpp"
#include "src/mail_links/mail_link.hpp"
#include "src/mail_links/share_folders.hpp"
#include "src/mail_links/share_request.hpp"
#include "src/main/origin.hpp"
#include "src/main/show_app.hpp"
#include "src/quit/advance_quit.hpp"
#include "url/url.hpp"

namespace glintmere {
namespace {

constexpr std::string_view kMailRequestEvent = "window.dispatchEvent(new CustomEvent('glintmere:mail-request'));";

// Called with the lock held.
void queue_request(Waiting& waiting, MailRequest request) {
  if (waiting.requests.size() >= kMaxWaitingRequests) {
    // The oldest request goes with its file ids; its folder stays for the start-up sweep.
    for (const MailFile& file : waiting.requests.front().files) waiting.files.erase(file.id);
    waiting.requests.pop_front();
  }
  waiting.requests.push_back(std::move(request));
}

// Called with the lock held. The share's request, its files given ids; none when its request.json
// cannot be read.
std::optional<MailRequest> take_share(Waiting& waiting, const std::filesystem::path& container,
                                      const std::string& share_id) {
  const std::filesystem::path folder = container / share_id;
  auto share = read_share_request(folder);
  if (!share) return std::nullopt;
  for (AcceptedFile& file : share->files) {
    std::string id = "file-" + std::to_string(++waiting.next_file);
    waiting.files.insert_or_assign(id, WaitingFile{std::move(file.path), folder});
    share->request.files.push_back(MailFile{std::move(id), std::move(file.name), std::move(file.type), file.size});
  }
  if (share->files.empty()) remove_share_folder(folder);
  return std::move(share->request);
}

}  // namespace

std::size_t queue_mail_links(Waiting& waiting, const std::optional<std::filesystem::path>& container,
                             const std::vector<std::string>& texts) {
  std::size_t queued = 0;
  std::lock_guard lock(waiting.lock);
  for (const std::string& text : texts) {
    if (auto link = parse_mailto_link(text)) {
      queue_request(waiting, MailRequest{std::move(*link), std::nullopt, std::nullopt, {}});
      ++queued;
    } else if (container) {
      auto share_id = parse_share_link(text);
      if (!share_id) continue;
      if (auto request = take_share(waiting, *container, *share_id)) {
        queue_request(waiting, std::move(*request));
        ++queued;
      }
    }
  }
  return queued;
}

void receive_mail_links(const shell::AppHandle& app, const std::vector<std::string>& texts) {
  const auto container = group_container();
  Waiting* waiting = app.try_state<Waiting>();
  if (waiting == nullptr) return;
  if (queue_mail_links(*waiting, container, texts) == 0) return;
  auto handed = app.run_on_main_thread([app] { announce_mail_request(app); });
  if (!handed) runtime::write_line_to_stderr("[glintmere] receive mail request: " + handed.error());
}

void announce_mail_request(const shell::AppHandle& app) {
  if (!not_quitting(app.state())) return;
  show_app(app);
  auto window = app.get_window("main");
  if (!window) return;
  auto current = window->url();
  if (!current) {
    runtime::write_line_to_stderr("[glintmere] mail request window URL: " + current.error());
    return;
  }
  const Origin* origin = app.try_state<Origin>();
  auto page = url::parse(*current);
  if (origin == nullptr || !page || !(page->origin() == origin->url.origin())) return;
  if (auto evaluated = window->eval(std::string(kMailRequestEvent)); !evaluated)
    runtime::write_line_to_stderr("[glintmere] announce mail request: " + evaluated.error());
}

void handle_second_launch(const shell::AppHandle& app, std::vector<std::string> args, std::string) {
  show_app(app);
  receive_mail_links(app, args);
}

}  // namespace glintmere
