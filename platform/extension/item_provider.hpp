#pragma once
// What a share hands the tool: input items, each with a title, a content text and attachments, and
// each attachment an item provider that offers its data in one or more types and loads it on demand.
//
// Every load answers through its handler exactly once, later (never inside the call that asked), on
// the system queue (system_queue.hpp).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error.hpp"
#include "platform/extension/image.hpp"
#include "platform/extension/url_item.hpp"

namespace glintmere::platform::extension {

using Bytes = std::vector<std::uint8_t>;

// What loading an item for a type gives: a URL, data, or something else (no use to the caller).
struct OtherItem {
  bool operator==(const OtherItem&) const = default;
};
using Item = std::variant<URL, Bytes, OtherItem>;

using ItemHandler = std::function<void(std::optional<Item> item, std::optional<Error> error)>;
using StringHandler = std::function<void(std::optional<std::string> text, std::optional<Error> error)>;
using ImageHandler = std::function<void(Image image, std::optional<Error> error)>;
// The file exists only while the handler runs.
using FileHandler = std::function<void(std::optional<std::filesystem::path> file, std::optional<Error> error)>;

class ItemProvider {
 public:
  virtual ~ItemProvider() = default;

  // The type identifiers the provider offers its data in, most faithful first.
  virtual std::vector<std::string> registered_type_identifiers() const = 0;
  // A file name the sharing program suggests for the data, if any.
  virtual std::optional<std::string> suggested_name() const = 0;
  // Whether the data can be loaded as text.
  virtual bool can_load_string() const = 0;

  virtual void load_string(StringHandler handler) = 0;
  // The item for a type: a URL for the URL types, data for data types.
  virtual void load_item(const std::string& type_identifier, ItemHandler handler) = 0;
  // The item for a type, asked for as an image.
  virtual void load_image(const std::string& type_identifier, ImageHandler handler) = 0;
  // The data of a type written to a temporary file.
  virtual void load_file_representation(const std::string& type_identifier, FileHandler handler) = 0;
};

// Whether any registered type of the provider conforms to `type_identifier`.
bool has_item_conforming_to(const ItemProvider& provider, std::string_view type_identifier);

// The error of a load that asks for a type the provider can not give.
Error unavailable_coercion_error(std::string_view type_identifier);

// The error of a load whose data is larger than a share takes of one file (kMaxShareFileBytes), so
// that it was not read whole: "The shared data could not be read: it is larger than 52428800 bytes,
// the most a share takes of one file." A share skips such data as it skips a file that large.
Error data_too_large_error();
bool is_data_too_large(const Error& error);

struct ExtensionItem {
  std::optional<std::string> attributed_title;
  std::optional<std::string> attributed_content_text;
  std::vector<std::shared_ptr<ItemProvider>> attachments;
};

// The share request the tool works on. Completing and cancelling are for the main thread.
class ExtensionContext {
 public:
  virtual ~ExtensionContext() = default;
  virtual const std::vector<ExtensionItem>& input_items() const = 0;
  // The share is done: the tool's window closes.
  virtual void complete_request() = 0;
  // The share failed: the person is shown the error's text.
  virtual void cancel_request(const Error& error) = 0;
};

}  // namespace glintmere::platform::extension
