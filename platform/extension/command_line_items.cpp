#include "platform/extension/command_line_items.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "platform/extension/system_queue.hpp"
#include "platform/extension/uttype.hpp"
#include "platform/unicode.hpp"

namespace glintmere::platform::extension {
namespace {

using Data = std::shared_ptr<const Bytes>;
using DataHandler = std::function<void(const std::expected<Data, Error>&)>;

Error read_error(std::string detail) {
  return Error{"NSItemProviderErrorDomain", -1, "The shared data could not be read: " + std::move(detail)};
}

// The standard input as far as it was read: all of it, or the first kMaxStandardInputBytes + 1
// bytes, which are not the whole.
struct InputRead {
  Bytes bytes;
  bool too_large = false;
};

// Reads to the end, or until the input is known to be over the limit: a stream without end (or one
// far larger than any share can take) is refused before it fills memory.
std::expected<InputRead, int> read_standard_input() {
  InputRead read;
  std::uint8_t chunk[65536];
  for (;;) {
    const std::size_t room = kMaxStandardInputBytes + 1 - read.bytes.size();
    const ssize_t got = ::read(STDIN_FILENO, chunk, std::min(sizeof chunk, room));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (got == 0) return read;
    read.bytes.insert(read.bytes.end(), chunk, chunk + got);
    if (read.bytes.size() > kMaxStandardInputBytes) {
      read.too_large = true;
      return read;
    }
  }
}

// The whole standard input, read once when it is first needed, on the system queue, and handed to
// everyone who asks.
class StandardInput : public std::enable_shared_from_this<StandardInput> {
 public:
  static std::shared_ptr<StandardInput> unread() { return std::make_shared<StandardInput>(); }
  static std::shared_ptr<StandardInput> already_read(InputRead read) {
    auto input = std::make_shared<StandardInput>();
    input->result_ = result_of(std::move(read));
    return input;
  }

  // On the system queue, so only that thread touches the result.
  void when_read(DataHandler handler) {
    dispatch_system([self = shared_from_this(), handler = std::move(handler)] {
      if (!self->result_) self->result_ = read_all();
      handler(*self->result_);
    });
  }

 private:
  static std::expected<Data, Error> read_all();
  static std::expected<Data, Error> result_of(InputRead read);

  std::optional<std::expected<Data, Error>> result_;
};

std::expected<Data, Error> StandardInput::read_all() {
  auto read = read_standard_input();
  if (!read) return std::unexpected(read_error(errno_text(read.error())));
  return result_of(std::move(*read));
}

std::expected<Data, Error> StandardInput::result_of(InputRead read) {
  if (read.too_large) return std::unexpected(data_too_large_error());
  return std::make_shared<const Bytes>(std::move(read.bytes));
}

template <typename Handler, typename... Args>
void answer_later(Handler handler, Args... args) {
  dispatch_system([handler = std::move(handler), ... args = std::move(args)]() mutable { handler(std::move(args)...); });
}

// An attachment that is only a URL: a file's or a web page's.
class UrlProvider final : public ItemProvider {
 public:
  UrlProvider(URL url, UTType type) : url_(std::move(url)), type_(std::move(type)) {}

  std::vector<std::string> registered_type_identifiers() const override { return {type_.identifier}; }
  std::optional<std::string> suggested_name() const override {
    if (!url_.file_path) return std::nullopt;
    return last_path_component(url_);
  }
  bool can_load_string() const override { return false; }
  void load_string(StringHandler handler) override {
    answer_later(std::move(handler), std::optional<std::string>(), std::optional(unavailable_coercion_error("NSString")));
  }
  void load_item(const std::string& type_identifier, ItemHandler handler) override {
    const auto wanted = type_with_identifier(type_identifier);
    if (wanted && conforms_to(type_, *wanted))
      answer_later(std::move(handler), std::optional<Item>(url_), std::optional<Error>());
    else
      answer_later(std::move(handler), std::optional<Item>(), std::optional(unavailable_coercion_error(type_identifier)));
  }
  void load_image(const std::string& type_identifier, ImageHandler handler) override {
    answer_later(std::move(handler), Image(), std::optional(unavailable_coercion_error(type_identifier)));
  }
  void load_file_representation(const std::string& type_identifier, FileHandler handler) override {
    answer_later(std::move(handler), std::optional<std::filesystem::path>(),
                 std::optional(unavailable_coercion_error(type_identifier)));
  }

 private:
  URL url_;
  UTType type_;
};

// Data from the standard input, of one type.
class DataProvider final : public ItemProvider {
 public:
  DataProvider(std::shared_ptr<StandardInput> input, UTType type, std::optional<std::string> name)
      : input_(std::move(input)), type_(std::move(type)), name_(std::move(name)) {}

  std::vector<std::string> registered_type_identifiers() const override { return {type_.identifier}; }
  std::optional<std::string> suggested_name() const override { return name_; }
  bool can_load_string() const override { return conforms_to(type_, kUTTypePlainText); }

  void load_string(StringHandler handler) override {
    if (!can_load_string()) {
      answer_later(std::move(handler), std::optional<std::string>(), std::optional(unavailable_coercion_error("NSString")));
      return;
    }
    input_->when_read([handler = std::move(handler)](const std::expected<Data, Error>& data) {
      if (!data) return handler(std::nullopt, data.error());
      handler(valid_utf8(std::string_view(reinterpret_cast<const char*>((*data)->data()), (*data)->size())),
              std::nullopt);
    });
  }

  void load_item(const std::string& type_identifier, ItemHandler handler) override {
    if (!offers(type_identifier)) {
      answer_later(std::move(handler), std::optional<Item>(), std::optional(unavailable_coercion_error(type_identifier)));
      return;
    }
    input_->when_read([handler = std::move(handler)](const std::expected<Data, Error>& data) {
      if (!data) return handler(std::nullopt, data.error());
      handler(Item(**data), std::nullopt);
    });
  }

  void load_image(const std::string& type_identifier, ImageHandler handler) override {
    if (!offers(type_identifier)) {
      answer_later(std::move(handler), Image(), std::optional(unavailable_coercion_error(type_identifier)));
      return;
    }
    input_->when_read([handler = std::move(handler)](const std::expected<Data, Error>& data) {
      if (!data) return handler(nullptr, data.error());
      auto image = image_with_data(**data);
      if (!image) return handler(nullptr, image.error());
      handler(*image, std::nullopt);
    });
  }

  void load_file_representation(const std::string& type_identifier, FileHandler handler) override {
    if (!offers(type_identifier)) {
      answer_later(std::move(handler), std::optional<std::filesystem::path>(),
                   std::optional(unavailable_coercion_error(type_identifier)));
      return;
    }
    input_->when_read([handler = std::move(handler)](const std::expected<Data, Error>& data) {
      if (!data) return handler(std::nullopt, data.error());
      write_and_hand(**data, handler);
    });
  }

 private:
  bool offers(const std::string& type_identifier) const {
    const auto wanted = type_with_identifier(type_identifier);
    return wanted && conforms_to(type_, *wanted);
  }

  // The data in a file of its own in a new private folder, both removed once the handler is done.
  static void write_and_hand(const Bytes& data, const FileHandler& handler) {
    std::string folder = (std::filesystem::path(g_get_tmp_dir()) / "glintmere-share-XXXXXX").string();
    if (g_mkdtemp_full(folder.data(), 0700) == nullptr) {
      const int error = errno;
      return handler(std::nullopt, posix_error(error, "The shared data could not be stored: " + errno_text(error) + "."));
    }
    // A file with no suggested name of its own is an attachment; the caller adds the type's extension.
    const std::filesystem::path file = std::filesystem::path(folder) / "Attachment";
    GError* error = nullptr;
    if (!g_file_set_contents_full(file.c_str(), reinterpret_cast<const char*>(data.data()),
                                  static_cast<gssize>(data.size()), G_FILE_SET_CONTENTS_NONE, 0600, &error)) {
      Error failure{g_quark_to_string(error->domain), error->code, std::string(error->message)};
      g_error_free(error);
      rmdir(folder.c_str());
      return handler(std::nullopt, failure);
    }
    handler(file, std::nullopt);
    unlink(file.c_str());
    rmdir(folder.c_str());
  }

  std::shared_ptr<StandardInput> input_;
  UTType type_;
  std::optional<std::string> name_;
};

}  // namespace

std::expected<std::vector<ExtensionItem>, std::string> command_line_items(const Invocation& invocation) {
  ExtensionItem item{invocation.title, invocation.text, {}};
  for (const AttachmentArgument& argument : invocation.attachments) {
    switch (argument.kind) {
      case AttachmentArgument::Kind::File:
        item.attachments.push_back(std::make_shared<UrlProvider>(file_url_with_path(argument.file), kUTTypeFileURL));
        break;
      case AttachmentArgument::Kind::Link:
        item.attachments.push_back(std::make_shared<UrlProvider>(argument.link, kUTTypeURL));
        break;
      case AttachmentArgument::Kind::StandardInput:
        if (invocation.type) {
          item.attachments.push_back(std::make_shared<DataProvider>(StandardInput::unread(), *invocation.type,
                                                                    invocation.name));
        } else {
          auto read = read_standard_input();
          if (!read) return std::unexpected("the standard input could not be read: " + errno_text(read.error()));
          // Data over the limit still gets the type its first bytes show; loading it answers that it
          // is too large.
          UTType type = type_of_data(read->bytes, invocation.name);
          item.attachments.push_back(std::make_shared<DataProvider>(StandardInput::already_read(std::move(*read)),
                                                                    std::move(type), invocation.name));
        }
        break;
    }
  }
  return std::vector<ExtensionItem>{std::move(item)};
}

UTType type_of_data(std::span<const std::uint8_t> data, const std::optional<std::string>& name) {
  gboolean uncertain = FALSE;
  gchar* guessed = g_content_type_guess(name ? name->c_str() : nullptr, data.data(), data.size(), &uncertain);
  std::optional<UTType> type = guessed != nullptr ? type_with_identifier(guessed) : std::nullopt;
  g_free(guessed);
  // A name ending in "/" reads as a folder's; data is never one.
  if (!type || !conforms_to(*type, kUTTypeData)) return kUTTypeData;
  return *type;
}

}  // namespace glintmere::platform::extension
