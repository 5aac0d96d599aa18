#include "share/glintmere_share.hpp"

#include <unistd.h>

#include <utility>

#include "platform/extension/image.hpp"
#include "platform/extension/url_item.hpp"
#include "share/file_names.hpp"
#include "share/first_line.hpp"
#include "share/share_error.hpp"
#include "share/write_file.hpp"

namespace glintmere::share {
namespace {

namespace ext = platform::extension;
using platform::Error;
using platform::LogLevel;

std::string types_text(const std::vector<std::string>& identifiers) {
  std::string text = "(";
  for (const std::string& identifier : identifiers) {
    if (text.size() > 1) text += ", ";
    text += identifier;
  }
  return text + ")";
}

// The path with its last `count` components removed.
std::filesystem::path without_last_components(std::filesystem::path path, int count) {
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  for (int i = 0; i < count; ++i) path = path.parent_path();
  return path;
}

std::string without_path_extension(const std::string& name) {
  const std::string_view extension = path_extension(name);
  if (extension.empty() && name.find('.') == std::string::npos) return name;
  return name.substr(0, name.size() - extension.size() - 1);
}

std::optional<Error> error_of(const std::expected<void, Error>& result) {
  if (result) return std::nullopt;
  return result.error();
}

}  // namespace

GlintmereShare::GlintmereShare(std::shared_ptr<ext::ExtensionContext> context, ext::ExtensionSystem system)
    : context_(std::move(context)), system_(std::move(system)) {}

void GlintmereShare::start() {
  auto request = GlintmereShareRequest::requestWithError(system_);
  if (!request) return fail(std::move(request.error()));
  request_ = std::move(*request);
  for (const ext::ExtensionItem& item : context_->input_items()) planItem(item);
  loadProviderAt(0);
}

void GlintmereShare::planItem(const ext::ExtensionItem& item) {
  bool url_or_data = false;
  for (const auto& attachment : item.attachments) {
    providers_.push_back(attachment);
    url_or_data = url_or_data || ext::has_item_conforming_to(*attachment, ext::kUTTypeURL.identifier) ||
                  ext::has_item_conforming_to(*attachment, ext::kUTTypeData.identifier);
  }
  const std::optional<std::string>& title = item.attributed_title;
  const std::optional<std::string>& content = item.attributed_content_text;
  std::optional<std::string> subject = FirstLine(title);
  if (!subject && !url_or_data) subject = FirstLine(content);
  request_->offerSubject(subject);
  if (content != title) request_->addBody(content);
}

void GlintmereShare::loadProviderAt(std::uint64_t index) {
  if (index == providers_.size()) return finish();
  const std::shared_ptr<ext::ItemProvider>& provider = providers_[index];
  loadProvider(provider, [self = shared_from_this(), index, provider](std::optional<Error> error) {
    // Data too large to be read whole is skipped as a file that large is, and the share goes on. It
    // was not read to its end, so its size is not known.
    if (error && ext::is_data_too_large(*error)) {
      const std::optional<std::string> suggested = provider->suggested_name();
      const std::string name = suggested && !suggested->empty() ? *suggested : std::string(kFallbackName);
      error = error_of(self->request_->skipFile(name, std::nullopt));
    }
    if (error) return self->fail(std::move(error));
    self->loadProviderAt(index + 1);
  });
}

void GlintmereShare::loadProvider(const std::shared_ptr<ext::ItemProvider>& provider, Done done) {
  if (ext::has_item_conforming_to(*provider, ext::kUTTypeFileURL.identifier))
    return loadURLOf(provider, ext::kUTTypeFileURL, std::move(done));
  if (ext::has_item_conforming_to(*provider, ext::kUTTypeURL.identifier))
    return loadURLOf(provider, ext::kUTTypeURL, std::move(done));
  // What follows reads from outside the share (the standard input, temporary files) and may log:
  // the copies of the steps before have ended first, as those steps have.
  if (auto copied = request_->finishCopies(); !copied) return done(std::move(copied.error()));
  if (provider->can_load_string()) {
    provider->load_string([self = shared_from_this(), done = std::move(done)](std::optional<std::string> text,
                                                                              std::optional<Error> error) {
      if (text) self->request_->addBody(text);
      done(std::move(error));
    });
    return;
  }
  loadDataOf(provider, std::move(done));
}

void GlintmereShare::loadURLOf(const std::shared_ptr<ext::ItemProvider>& provider, const ext::UTType& type,
                               Done done) {
  provider->load_item(type.identifier, [self = shared_from_this(), done = std::move(done)](
                                           std::optional<ext::Item> item, std::optional<Error> error) {
    if (error) return done(std::move(error));
    std::optional<ext::URL> url;
    if (item) {
      if (const auto* direct = std::get_if<ext::URL>(&*item)) url = *direct;
      if (const auto* data = std::get_if<ext::Bytes>(&*item)) url = ext::url_with_data_representation(*data);
    }
    if (!url) return done(GlintmereShareError(self->system_, kUnreadableLinkText));
    if (url->file_path) {
      // No sandbox here, so there is no security scope to enter around the read.
      return done(error_of(self->request_->addFile(*url->file_path, ext::last_path_component(*url), std::nullopt)));
    }
    self->request_->addBody(url->absolute_string);
    done(std::nullopt);
  });
}

void GlintmereShare::loadDataOf(const std::shared_ptr<ext::ItemProvider>& provider, Done done) {
  const std::vector<std::string> identifiers = provider->registered_type_identifiers();
  std::optional<ext::UTType> chosen;
  std::optional<ext::UTType> data_type;
  for (const std::string& identifier : identifiers) {
    const auto type = ext::type_with_identifier(identifier);
    if (!type || !ext::conforms_to(*type, ext::kUTTypeData)) continue;
    if (!data_type) data_type = type;
    if (!chosen && ext::preferred_filename_extension(*type)) chosen = type;
  }
  if (!chosen && data_type && ext::conforms_to(*data_type, ext::kUTTypeImage))
    return loadImageOf(provider, data_type->identifier, std::move(done));

  const std::optional<ext::UTType> load = chosen ? chosen : data_type;
  if (!load) {
    platform::log_write(GlintmereShareLog(system_), LogLevel::Default,
                        "skipped an attachment of types " + types_text(identifiers));
    return done(std::nullopt);
  }
  provider->load_file_representation(
      load->identifier, [self = shared_from_this(), done = std::move(done), load = *load,
                         suggested = provider->suggested_name()](std::optional<std::filesystem::path> file,
                                                                 std::optional<Error> error) {
        if (!file) return done(error ? std::move(error) : GlintmereShareError(self->system_, kUnreadableItemText));
        std::string name = suggested && !suggested->empty() ? *suggested : file->filename().string();
        if (path_extension(name).empty()) {
          if (auto extension = ext::preferred_filename_extension(load)) name += "." + *extension;
        }
        done(error_of(self->request_->addFileNow(*file, name, load)));
      });
}

void GlintmereShare::loadImageOf(const std::shared_ptr<ext::ItemProvider>& provider,
                                 const std::string& type_identifier, Done done) {
  const std::string stem = without_path_extension(provider->suggested_name().value_or(""));
  provider->load_image(type_identifier, [self = shared_from_this(), done = std::move(done), stem](
                                            ext::Image image, std::optional<Error> error) {
    const auto png = image ? ext::png_representation(image) : std::nullopt;
    if (!png) return done(error ? std::move(error) : GlintmereShareError(self->system_, kUnreadableImageText));
    const std::filesystem::path file = self->system_.temporary_directory() / self->system_.new_uuid();
    const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
    if (auto written = write_file(file, bytes, Existing::Refuse); !written) return done(std::move(written.error()));
    auto added = self->request_->addFileNow(file, (stem.empty() ? std::string("Image") : stem) + ".png", ext::kUTTypePNG);
    unlink(file.c_str());
    done(error_of(added));
  });
}

void GlintmereShare::finish() {
  if (auto written = request_->write(); !written) return fail(std::move(written.error()));
  const auto bundle = system_.own_bundle();
  if (!bundle || !bundle->identifier) return fail(std::nullopt);
  const std::filesystem::path program = without_last_components(bundle->path, 3);
  const std::string link = *bundle->identifier + ":" + request_->identifier();
  system_.open_urls({link}, program, [self = shared_from_this(), program](std::optional<Error> error) {
    if (error) return self->fail(std::move(error));
    platform::log_write(GlintmereShareLog(self->system_), LogLevel::Default,
                        "handed share " + self->request_->identifier() + " (" +
                            std::to_string(self->request_->fileCount()) + " files) to " + program.string());
    self->system_.run_on_main_queue([context = self->context_] { context->complete_request(); });
  });
}

void GlintmereShare::fail(std::optional<Error> error) {
  // A copy still under way was started by a step before this one, so its failure came first.
  if (request_) {
    if (auto copied = request_->finishCopies(); !copied) error = std::move(copied.error());
  }
  platform::log_write(GlintmereShareLog(system_), LogLevel::Error,
                      "share " + (request_ ? request_->identifier() : std::string(kNullText)) +
                          " failed: " + (error ? platform::log_text(*error) : std::string(kNullText)));
  if (request_) request_->discard();
  Error cancel = error ? std::move(*error) : GlintmereShareError(system_, kNotHandedText);
  system_.run_on_main_queue([context = context_, cancel = std::move(cancel)] { context->cancel_request(cancel); });
}

}  // namespace glintmere::share
