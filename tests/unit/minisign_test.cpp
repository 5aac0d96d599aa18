// minisign signatures as the updater reads and verifies them: a published test vector, every part of
// a signature changed by one bit, and the readers of key and signature files.
#include <gtest/gtest.h>

#include "minisign_signer.hpp"
#include "shell/updater/minisign.hpp"

namespace glintmere::shell::updater {
namespace {

// minisign's published example: the key and the prehashed signature of the four bytes "test".
constexpr char kVectorKey[] =
    "untrusted comment: minisign public key E7620F1842B4E81F\n"
    "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3\n";
constexpr char kVectorSignature[] =
    "untrusted comment: signature from minisign secret key\n"
    "RUQf6LRCGA9i559r3g7V1qNyJDApGip8MfqcadIgT9CuhV3EMhHoN1mGTkUidF/z7SrlQgXdy8ofjb7bNJJylDOocrCo8KLzZwo=\n"
    "trusted comment: timestamp:1633700835\tfile:test\tprehashed\n"
    "wLMDjy9FLAuxZ3q4NlEvkgtyhrr0gtTu6KC4KBJdITbbOeAi1zBIYo0v4iTgt8jJpIidRJnp94ABQkJAgAooBQ==\n";

FileHash hash_of(std::string_view data) {
  FileHasher hasher;
  // In two pieces, as a download arrives.
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  hasher.update(bytes.first(bytes.size() / 2));
  hasher.update(bytes.subspan(bytes.size() / 2));
  return hasher.finish();
}

TEST(Minisign, ThePublishedVectorVerifies) {
  auto key = read_public_key_file(kVectorKey);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key_id_text(key->key_id), "E7620F1842B4E81F");
  auto signature = read_signature_file(kVectorSignature);
  ASSERT_TRUE(signature) << signature.error();
  EXPECT_EQ(signature->trusted_comment, "timestamp:1633700835\tfile:test\tprehashed");
  EXPECT_TRUE(verify_prehashed(*key, *signature, hash_of("test")));
  // The compiled-in form: base64 of the whole key file.
  auto from_config = read_public_key_base64(testing::TestSigner::base64(std::string_view(kVectorKey)));
  ASSERT_TRUE(from_config);
  EXPECT_EQ(from_config->public_key, key->public_key);
}

TEST(Minisign, OneFlippedBitAnywhereIsRefused) {
  const auto key = *read_public_key_file(kVectorKey);
  const auto good = *read_signature_file(kVectorSignature);
  struct Row {
    const char* what;
    std::function<void(MinisignKey&, MinisignSignature&, std::string&)> change;
    const char* error;
  } rows[] = {
      {"file", [](auto&, auto&, std::string& data) { data[2] ^= 0x01; }, "the signature does not match the file"},
      {"file, one byte more", [](auto&, auto&, std::string& data) { data += '\n'; },
       "the signature does not match the file"},
      {"signature", [](auto&, MinisignSignature& s, auto&) { s.signature[17] ^= 0x10; },
       "the signature does not match the file"},
      {"key id of the signature", [](auto&, MinisignSignature& s, auto&) { s.key_id[0] ^= 0x01; },
       "the signature was made with key E7620F1842B4E81E, not with key E7620F1842B4E81F"},
      {"key id of the key", [](MinisignKey& k, auto&, auto&) { k.key_id[7] ^= 0x80; },
       "the signature was made with key E7620F1842B4E81F, not with key 67620F1842B4E81F"},
      {"public key", [](MinisignKey& k, auto&, auto&) { k.public_key[5] ^= 0x04; },
       "the signature does not match the file"},
      {"trusted comment", [](auto&, MinisignSignature& s, auto&) { s.trusted_comment[10] ^= 0x01; },
       "the signature's trusted comment is not signed by the key"},
      {"trusted comment, cut", [](auto&, MinisignSignature& s, auto&) { s.trusted_comment.pop_back(); },
       "the signature's trusted comment is not signed by the key"},
      {"global signature", [](auto&, MinisignSignature& s, auto&) { s.global_signature[63] ^= 0x01; },
       "the signature's trusted comment is not signed by the key"},
      {"legacy algorithm", [](auto&, MinisignSignature& s, auto&) { s.algorithm[1] = 'd'; },
       "the signature is not a prehashed (ED) minisign signature"},
  };
  for (const auto& row : rows) {
    MinisignKey changed_key = key;
    MinisignSignature changed = good;
    std::string data = "test";
    row.change(changed_key, changed, data);
    auto verified = verify_prehashed(changed_key, changed, hash_of(data));
    ASSERT_FALSE(verified) << row.what;
    EXPECT_EQ(verified.error(), row.error) << row.what;
  }
}

TEST(Minisign, AnotherKeyPairsSignatureIsRefusedEvenUnderTheSameKeyId) {
  testing::TestSigner ours, theirs;
  theirs.key_id = ours.key_id;
  const auto key = *read_public_key_file(ours.public_key_file());
  const std::string bundle(100'000, 'b');
  EXPECT_TRUE(verify_prehashed(key, *read_signature_file(ours.sign(bundle)), hash_of(bundle)));
  auto verified = verify_prehashed(key, *read_signature_file(theirs.sign(bundle)), hash_of(bundle));
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error(), "the signature does not match the file");
}

TEST(Minisign, ReadersRefuseWhatIsNotAKeyOrASignatureFile) {
  const std::string key_line = "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3";
  struct KeyRow {
    std::string text;
    const char* error;
  } keys[] = {
      {"untrusted comment: k\r\n" + key_line + "\r\n", nullptr},
      {"untrusted comment: k\n" + key_line, nullptr},
      {key_line + "\n", "the public key file is not a comment line followed by a key line"},
      {"comment: k\n" + key_line + "\n", "the public key file is not a comment line followed by a key line"},
      {"untrusted comment: k\n" + key_line + "\n\n", "the public key file is not a comment line followed by a key line"},
      {"untrusted comment: k\n" + key_line.substr(0, 52) + "\n", "the public key has 39 bytes, not 42"},
      {"untrusted comment: k\nRWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO!\n", "the public key is not base64"},
      {"untrusted comment: k\nRWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GA==\n",
       "the public key has 40 bytes, not 42"},
      {"untrusted comment: k\nRUQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3\n",
       "the public key is not an Ed25519 key"},
  };
  for (const auto& row : keys) {
    auto key = read_public_key_file(row.text);
    if (row.error == nullptr) {
      EXPECT_TRUE(key) << row.text << key.error();
    } else {
      ASSERT_FALSE(key) << row.text;
      EXPECT_EQ(key.error(), row.error) << row.text;
    }
  }
  EXPECT_EQ(read_public_key_base64("not base64!").error(), "the public key file is not base64");

  const std::string good = kVectorSignature;
  const auto line = [&](int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) start = good.find('\n', start) + 1;
    return good.substr(start, good.find('\n', start) - start);
  };
  struct SigRow {
    std::string text;
    const char* error;
  } signatures[] = {
      {line(0) + "\r\n" + line(1) + "\r\n" + line(2) + "\r\n" + line(3), nullptr},
      {line(1) + "\n" + line(2) + "\n" + line(3) + "\n", "the signature is not a minisign signature file"},
      {line(0) + "\n" + line(1) + "\n" + line(3) + "\n" + line(3) + "\n", "the signature is not a minisign signature file"},
      {line(0) + "\n" + line(1) + "\n" + line(2) + "\n" + line(3) + "\nmore\n",
       "the signature is not a minisign signature file"},
      {line(0) + "\n" + line(1).substr(4) + "\n" + line(2) + "\n" + line(3) + "\n", "the signature has 71 bytes, not 74"},
      {line(0) + "\n" + line(1) + "\n" + line(2) + "\n" + line(3).substr(0, 86) + "\n", "the global signature is not base64"},
      {"", "the signature is not a minisign signature file"},
  };
  for (const auto& row : signatures) {
    auto signature = read_signature_file(row.text);
    if (row.error == nullptr) {
      EXPECT_TRUE(signature) << row.text << signature.error();
    } else {
      ASSERT_FALSE(signature) << row.text;
      EXPECT_EQ(signature.error(), row.error) << row.text;
    }
  }
  EXPECT_EQ(read_signature_base64("@@@@").error(), "the signature is not base64");
}

}  // namespace
}  // namespace glintmere::shell::updater
