#pragma once
// minisign signatures, read and verified with libsodium: the public key the program compiles in and
// the signature an update description carries. Only prehashed signatures ("ED": Ed25519 over the
// BLAKE2b-512 hash of the file) are accepted, so a file of any size is verified from its hash, taken
// while it streams to disk.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <sodium.h>

namespace glintmere::shell::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  std::array<std::uint8_t, 2> algorithm{};  // "ED" (prehashed) or "Ed" (legacy)
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

using FileHash = std::array<std::uint8_t, 64>;

// The key line of a public-key file: base64 of "Ed", the key id and the 32-byte key.
std::expected<MinisignKey, std::string> read_key_line(std::string_view line);

// A public-key file: an "untrusted comment: " line, then the key line.
std::expected<MinisignKey, std::string> read_public_key_file(std::string_view text);

// Base64 of a whole public-key file, as the program's configuration holds it.
std::expected<MinisignKey, std::string> read_public_key_base64(std::string_view base64);

// A signature file: "untrusted comment: ...", the signature line, "trusted comment: ...", the global
// signature line. Lines end in LF or CRLF; a final line break is optional.
std::expected<MinisignSignature, std::string> read_signature_file(std::string_view text);

// Base64 of a whole signature file, as an update description carries it.
std::expected<MinisignSignature, std::string> read_signature_base64(std::string_view base64);

// The key id as minisign prints it: 16 upper-case hex digits of the little-endian number.
std::string key_id_text(const KeyId& id);

// BLAKE2b-512 over a file that arrives in pieces.
class FileHasher {
 public:
  FileHasher();
  void update(std::span<const std::uint8_t> bytes);
  FileHash finish();

 private:
  crypto_generichash_state state_;
};

// Checks `signature` for a file whose hash is `file_hash` against `key`: the algorithm must be "ED",
// the key ids must match, the signature must hold for the hash and the global signature for the
// signature and the trusted comment. An error says which of these failed.
std::expected<void, std::string> verify_prehashed(const MinisignKey& key, const MinisignSignature& signature,
                                                  const FileHash& file_hash);

// The base64 decoder used above (standard alphabet with padding, nothing else allowed).
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace glintmere::shell::updater
