#include "shell/updater/minisign.hpp"

#include <cstdio>
#include <cstring>
#include <vector>

namespace glintmere::shell::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

void ensure_sodium() {
  // Idempotent and thread-safe; it fails only when the system has no randomness source, which
  // verification does not need.
  static const int ready = sodium_init();
  (void)ready;
}

// Splits a file into lines on LF, dropping one CR before each LF; a final LF ends the last line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

template <std::size_t N>
std::expected<std::array<std::uint8_t, N>, std::string> decode_exact(std::string_view base64, const char* what) {
  auto bytes = decode_base64(base64);
  if (!bytes) return std::unexpected(std::string(what) + " is not base64");
  if (bytes->size() != N)
    return std::unexpected(std::string(what) + " has " + std::to_string(bytes->size()) + " bytes, not " +
                           std::to_string(N));
  std::array<std::uint8_t, N> out{};
  std::memcpy(out.data(), bytes->data(), N);
  return out;
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  ensure_sodium();
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::unexpected("not base64");
  out.resize(length);
  return out;
}

std::expected<MinisignKey, std::string> read_key_line(std::string_view line) {
  auto bytes = decode_exact<42>(line, "the public key");
  if (!bytes) return std::unexpected(bytes.error());
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::unexpected("the public key is not an Ed25519 key");
  MinisignKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.public_key.data(), bytes->data() + 10, 32);
  return key;
}

std::expected<MinisignKey, std::string> read_public_key_file(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return std::unexpected("the public key file is not a comment line followed by a key line");
  return read_key_line(lines[1]);
}

std::expected<MinisignKey, std::string> read_public_key_base64(std::string_view base64) {
  auto text = decode_base64(base64);
  if (!text) return std::unexpected("the public key file is not base64");
  return read_public_key_file(*text);
}

std::expected<MinisignSignature, std::string> read_signature_file(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::unexpected("the signature is not a minisign signature file");
  auto packed = decode_exact<74>(lines[1], "the signature");
  if (!packed) return std::unexpected(packed.error());
  auto global = decode_exact<64>(lines[3], "the global signature");
  if (!global) return std::unexpected(global.error());
  MinisignSignature signature;
  std::memcpy(signature.algorithm.data(), packed->data(), 2);
  std::memcpy(signature.key_id.data(), packed->data() + 2, 8);
  std::memcpy(signature.signature.data(), packed->data() + 10, 64);
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  signature.global_signature = *global;
  return signature;
}

std::expected<MinisignSignature, std::string> read_signature_base64(std::string_view base64) {
  auto text = decode_base64(base64);
  if (!text) return std::unexpected("the signature is not base64");
  return read_signature_file(*text);
}

std::string key_id_text(const KeyId& id) {
  std::string out;
  char digits[3];
  for (std::size_t i = id.size(); i-- > 0;) {
    std::snprintf(digits, sizeof digits, "%02X", id[i]);
    out += digits;
  }
  return out;
}

FileHasher::FileHasher() {
  ensure_sodium();
  crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void FileHasher::update(std::span<const std::uint8_t> bytes) {
  crypto_generichash_update(&state_, bytes.data(), bytes.size());
}

FileHash FileHasher::finish() {
  FileHash hash{};
  crypto_generichash_final(&state_, hash.data(), hash.size());
  return hash;
}

std::expected<void, std::string> verify_prehashed(const MinisignKey& key, const MinisignSignature& signature,
                                                  const FileHash& file_hash) {
  ensure_sodium();
  if (signature.algorithm[0] != 'E' || signature.algorithm[1] != 'D')
    return std::unexpected("the signature is not a prehashed (ED) minisign signature");
  if (signature.key_id != key.key_id)
    return std::unexpected("the signature was made with key " + key_id_text(signature.key_id) + ", not with key " +
                           key_id_text(key.key_id));
  if (crypto_sign_verify_detached(signature.signature.data(), file_hash.data(), file_hash.size(),
                                  key.public_key.data()) != 0)
    return std::unexpected("the signature does not match the file");
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.public_key.data()) != 0)
    return std::unexpected("the signature's trusted comment is not signed by the key");
  return {};
}

}  // namespace glintmere::shell::updater
