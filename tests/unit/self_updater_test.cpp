// The self-updater's requests over real HTTP (a loopback server of the test's own): what a check
// makes of each answer, its time-out, redirects, and a download that installs or is refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "bundle_archive_builder.hpp"
#include "http_test_server.hpp"
#include "minisign_signer.hpp"
#include "shell/updater/bundle_archive.hpp"
#include "shell/updater/self_updater.hpp"
#include "shell/updater/update_endpoint.hpp"
#include "temp_folder.hpp"

namespace glintmere::shell::updater {
namespace {

using namespace glintmere::testing;
using namespace std::chrono_literals;

// The path the loopback server should see once the plan fills the template in Site with linux,
// this machine's arch and 0.8.0; the first test compares every requested path to it, so the two
// must stay in step.
const std::string kEndpointPath = "/api/desktop/update/linux/" + machine_arch() + "/0.8.0";

// Each test builds its own Site: a loopback server, a signer whose public key the plan trusts, and
// a plan whose endpoint points at that server, so no test shares a server or a key with another.
struct Site {
  HttpTestServer server;
  TestSigner signer;
  UpdatePlan plan;

  // The 30 s default is far beyond any answer here; only the time-out test passes 2s, so that a
  // 5000 ms delay overruns it.
  explicit Site(std::chrono::seconds timeout = 30s) {
    UpdaterConfig config;
    config.endpoints = {server.url("/api/desktop/update/{{target}}/{{arch}}/{{current_version}}")};
    config.pubkey = TestSigner::base64(signer.public_key_file());
    config.current_version = "0.8.0";
    config.timeout = timeout;
    auto made = make_update_plan(config);
    EXPECT_TRUE(made) << made.error();
    plan = std::move(*made);
    // Set on the plan after make_update_plan returns, so every test sees these two values.
    plan.identifier = "com.glintmere.desktop";
    plan.executable = "glintmere-desktop";
  }

  // The JSON body an endpoint returns for an update; notes and pub_date are fixed, and the first
  // test checks them field for field. The three arguments are pasted in unescaped, so callers pass
  // strings with no quotes or backslashes.
  std::string description(const std::string& version, const std::string& url, const std::string& signature) const {
    return R"({"version":")" + version + R"(","url":")" + url + R"(","signature":")" + signature +
           R"(","notes":"Faster start.","pub_date":"2025-05-01T12:00:00Z"})";
  }
  // Sets the answer for the endpoint path; the table tests call this once per row on one Site, so
  // each row sets its own answer before its check.
  void offer(HttpAnswer answer) { server.answer(kEndpointPath, std::move(answer)); }
};

// A 200 answer with a JSON content type around the given body.
HttpAnswer json(std::string body) { return {200, "OK", {{"Content-Type", "application/json"}}, std::move(body)}; }

// One Site serves every row. An empty error with no offered version means the check succeeds and
// finds nothing. That covers 204, the same version, an older one, and 0.8.0-rc.1, which ranks
// below the running 0.8.0. v1.0.0-beta.1 is offered despite its leading v and pre-release part,
// because it ranks above 0.8.0.
TEST(SelfUpdater, WhatACheckMakesOfEachAnswer) {
  Site site;
  const std::string signature = TestSigner::base64(site.signer.sign("bundle"));
  const std::string bundle_url = site.server.url("/b.tar.gz");
  struct Row {
    const char* what;
    HttpAnswer answer;
    std::optional<std::string> offered;  // the version offered, if any
    std::string error;                   // or the error
  } rows[] = {
      {"no update", {204, "No Content", {}, ""}, std::nullopt, ""},
      {"newer", json(site.description("0.9.0", bundle_url, signature)), "0.9.0", ""},
      {"newer, with v", json(site.description("v1.0.0-beta.1", bundle_url, signature)), "v1.0.0-beta.1", ""},
      {"the same", json(site.description("0.8.0", bundle_url, signature)), std::nullopt, ""},
      {"older", json(site.description("0.7.9", bundle_url, signature)), std::nullopt, ""},
      {"a pre-release of the running version", json(site.description("0.8.0-rc.1", bundle_url, signature)),
       std::nullopt, ""},
      {"server error", {500, "Internal Server Error", {}, "oops"}, std::nullopt,
       "The update server answered 500 Internal Server Error."},
      {"not found", {404, "Not Found", {}, ""}, std::nullopt, "The update server answered 404 Not Found."},
      {"not JSON", json("<html>"), std::nullopt,
       "The update server's answer is not usable: syntax error while parsing value - invalid literal at line 1 column 1."},
      {"a version longer than any real one",
       json(site.description("1.0.0-" + std::string(32'000, 'a'), bundle_url, signature)), std::nullopt,
       "The update server's answer is not usable: the version is longer than 256 bytes."},
      {"no url", json(R"({"version":"0.9.0","signature":"x"})"), std::nullopt,
       "The update server's answer is not usable: missing field `url`."},
      {"a bundle elsewhere", json(site.description("0.9.0", "http://example.com/b.tar.gz", signature)), std::nullopt,
       "The update's download address is refused: http://example.com/b.tar.gz leaves the loopback test origin."},
      {"a bundle over another scheme", json(site.description("0.9.0", "file:///tmp/b.tar.gz", signature)),
       std::nullopt, "The update's download address is refused: file:///tmp/b.tar.gz leaves the update origin's scheme (http)."},
      {"a signature that is no signature", json(site.description("0.9.0", bundle_url, "c2ln")), std::nullopt,
       "The update's signature is not usable: the signature is not a minisign signature file."},
      {"too large", json(std::string(70 * 1024, ' ') + site.description("0.9.0", bundle_url, signature)), std::nullopt,
       "Couldn’t reach the update server: the answer is larger than 64 KiB."},
  };
  // Errors are matched by prefix, because the text after the fixed part can vary.
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    site.offer(row.answer);
    auto result = check_for_update(site.plan);
    if (!row.error.empty()) {
      ASSERT_FALSE(result);
      EXPECT_TRUE(result.error().starts_with(row.error)) << result.error();
      continue;
    }
    ASSERT_TRUE(result) << result.error();
    // The result is an expected around an optional: success with no value means no update, so the
    // presence of a value must match whether the row offers a version.
    ASSERT_EQ(result->has_value(), row.offered.has_value());
    if (!row.offered) continue;
    const Update& update = **result;
    EXPECT_EQ(update.version, *row.offered);
    EXPECT_EQ(update.current_version, "0.8.0");
    EXPECT_EQ(update.download_url, bundle_url);
    EXPECT_EQ(update.signature, signature);
    EXPECT_EQ(update.notes, "Faster start.");
    EXPECT_EQ(update.pub_date, "2025-05-01T12:00:00Z");
  }
  // The endpoint was asked with its three variables filled in, and nothing else.
  for (const auto& path : site.server.requested()) EXPECT_EQ(path, kEndpointPath);
}

// The plan's time-out is 2 s. The first row waits 5000 ms before answering at all. The second
// starts at once but sends its body a piece every 100 ms, so no single wait reaches 2 s while the
// whole answer takes far longer. Both must fail within 2 to 4 s, which shows the limit bounds the
// whole check, not each read.
TEST(SelfUpdater, ACheckEndsWithinItsTimeOut) {
  Site site(2s);
  const std::string signature = TestSigner::base64(site.signer.sign("bundle"));
  const std::string body = site.description("0.9.0", site.server.url("/b.tar.gz"), signature);
  struct Row {
    const char* what;
    HttpAnswer answer;
  } rows[] = {
      {"no answer at all", {200, "OK", {}, body, 5000ms}},
      {"an answer that drips", {200, "OK", {}, body, 0ms, 100ms}},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    site.offer(row.answer);
    const auto started = std::chrono::steady_clock::now();
    auto result = check_for_update(site.plan);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Couldn’t reach the update server: no answer within 2 seconds.");
    EXPECT_GE(took, 2s);
    EXPECT_LT(took, 4s);
  }
}

// Three answers in turn on one Site. A relative Location on the same origin is followed to /moved.
// An absolute one to another host is refused. A 307 pointing back at the endpoint itself repeats
// until the count passes 5.
TEST(SelfUpdater, RedirectsAreFollowedOnlyWhereTheRuleAllows) {
  Site site;
  const std::string signature = TestSigner::base64(site.signer.sign("bundle"));
  site.offer({302, "Found", {{"Location", "/moved"}}, ""});
  site.server.answer("/moved", json(site.description("0.9.0", site.server.url("/b.tar.gz"), signature)));
  auto moved = check_for_update(site.plan);
  ASSERT_TRUE(moved) << moved.error();
  ASSERT_TRUE(moved->has_value());
  EXPECT_EQ((*moved)->version, "0.9.0");

  site.offer({301, "Moved Permanently", {{"Location", "http://example.com/elsewhere"}}, ""});
  auto away = check_for_update(site.plan);
  ASSERT_FALSE(away);
  EXPECT_EQ(away.error(), "Couldn’t reach the update server: http://example.com/elsewhere leaves the loopback test origin.");

  site.offer({307, "Temporary Redirect", {{"Location", kEndpointPath}}, ""});
  auto loop = check_for_update(site.plan);
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error(), "Couldn’t reach the update server: more than 5 redirects.");
}

// The address is zero-initialised, so sin_port is 0 and bind takes a free port chosen by the
// system. getsockname reads that port back, and closing the socket leaves nothing listening there,
// so the check's connection fails.
TEST(SelfUpdater, ACheckOfAServerThatIsNotThereSaysSo) {
  Site site;
  // A port that was free a moment ago and has nobody listening now.
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  UpdaterConfig config;
  // Only {{current_version}} appears in this template, and no time-out is set, so the refused
  // connection alone ends the check.
  config.endpoints = {"http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/api/{{current_version}}"};
  config.pubkey = TestSigner::base64(site.signer.public_key_file());
  config.current_version = "0.8.0";
  auto result = check_for_update(*make_update_plan(config));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Couldn’t reach the update server: ")) << result.error();
}

// The error quotes the endpoint with its template already filled in, so the variables are expanded
// before the scheme is checked.
TEST(SelfUpdater, BuildingRefusesAPlainHttpEndpointAndABadKey) {
  UpdaterConfig config;
  config.endpoints = {"http://mail.glintmere.com/api/desktop/update/{{target}}/{{arch}}/{{current_version}}"};
  config.pubkey = TestSigner::base64(TestSigner().public_key_file());
  config.current_version = "0.8.0";
  EXPECT_EQ(make_update_plan(config).error(),
            "the update endpoint http://mail.glintmere.com/api/desktop/update/linux/" + machine_arch() +
                "/0.8.0 is not https");
  config.endpoints = {"https://mail.glintmere.com/api/desktop/update/{{target}}/{{arch}}/{{current_version}}"};
  auto plan = make_update_plan(config);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(std::string(plan->endpoints.at(0).href()),
            "https://mail.glintmere.com/api/desktop/update/linux/" + machine_arch() + "/0.8.0");
  // A base64 string that is not a key file; the https endpoint is kept here, so the error comes
  // from the key alone.
  config.pubkey = "bm90IGEga2V5";
  EXPECT_EQ(make_update_plan(config).error(),
            "the update public key is not usable: the public key file is not a comment line followed by a key line");
  // The key is still the bad one, yet the error is about the endpoint, so an empty endpoint list
  // is reported before the key is looked at.
  config.endpoints = {};
  EXPECT_EQ(make_update_plan(config).error(), "the updater has no endpoint");
}

// A site whose installed bundle is 0.8.0 in a folder of its own.
struct InstallSite : Site {
  // Each InstallSite gets a fresh folder; beside() lists it, so any file an install leaves behind
  // shows up.
  TempFolder folder;
  InstallSite() {
    const int parent = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string archive = tar_gz(bundle_entries("0.8.0"));
    // The archive goes through an anonymous memory file, because unpack_bundle_archive reads from
    // a descriptor.
    const int fd = ::memfd_create("installed", MFD_CLOEXEC);
    EXPECT_EQ(::write(fd, archive.data(), archive.size()), static_cast<ssize_t>(archive.size()));
    ::lseek(fd, 0, SEEK_SET);
    EXPECT_TRUE(unpack_bundle_archive(fd, parent, "Glintmere.app"));
    ::close(fd);
    ::close(parent);
    // Points the plan at the unpacked 0.8.0 bundle, which downloads replace.
    plan.bundle = folder.path() / "Glintmere.app";
  }
  // The bundle's program is a shell script that echoes its version, so its text tells which bundle
  // is in place.
  std::string program() const {
    std::ifstream in(folder.path() / "Glintmere.app/Contents/MacOS/glintmere-desktop");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::set<std::string> beside() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) names.insert(entry.path().filename());
    return names;
  }
  // signed_bytes may differ from what the server serves; signing archive + "x" gives a signature
  // that cannot match the download. The two nullopt fields are left empty.
  Update update_for(const std::string& path, const std::string& signed_bytes) const {
    return {"0.9.0", "0.8.0", std::nullopt, std::nullopt, server.url(path),
            TestSigner::base64(signer.sign(signed_bytes))};
  }
};

TEST(SelfUpdater, DownloadAndInstallPutsTheSignedBundleInPlace) {
  InstallSite site;
  // Large enough to arrive in many pieces.
  auto entries = bundle_entries("0.9.0");
  // 3 << 20 is 3,145,728 bytes of varying values, added as one more file so the archive is large.
  std::string noise(3 << 20, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  entries.push_back(file("Glintmere.app/Contents/Resources/data.bin", noise));
  const std::string archive = tar_gz(entries);
  site.server.answer("/next.tar.gz", {200, "OK", {}, archive});
  site.server.answer("/moved.tar.gz", {302, "Found", {{"Location", "/next.tar.gz"}}, ""});
  // The bundle is reached through a 302 from /moved.tar.gz, so the download follows a redirect.
  // The signature covers the archive bytes themselves.
  auto installed = download_and_install(site.plan, site.update_for("/moved.tar.gz", archive));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(site.program(), "#!/bin/sh\necho 0.9.0\n");
  EXPECT_EQ(site.beside(), std::set<std::string>{"Glintmere.app"});
}

// Every row fails in a different way, and after each the 0.8.0 program must still be in place,
// with nothing but Glintmere.app beside it.
TEST(SelfUpdater, AFailedDownloadLeavesTheBundleAsItWas) {
  InstallSite site;
  const std::string archive = tar_gz(bundle_entries("0.9.0"));
  site.server.answer("/next.tar.gz", {200, "OK", {}, archive});
  // The last field cuts the connection after half the archive, so the error reports half of the
  // full size, both as byte counts.
  site.server.answer("/cut.tar.gz", {200, "OK", {}, archive, 0ms, 0ms, archive.size() / 2});
  site.server.answer("/away.tar.gz", {302, "Found", {{"Location", "http://example.com/next.tar.gz"}}, ""});
  struct Row {
    const char* what;
    Update update;
    std::string error;
  } rows[] = {
      {"missing", site.update_for("/missing.tar.gz", archive),
       "The update could not be downloaded: the server answered 404 Not Found."},
      {"cut short", site.update_for("/cut.tar.gz", archive),
       "The update could not be downloaded: the connection closed after " + std::to_string(archive.size() / 2) + " of " +
           std::to_string(archive.size()) + " bytes."},
      {"redirected away", site.update_for("/away.tar.gz", archive),
       "The update could not be downloaded: http://example.com/next.tar.gz leaves the loopback test origin."},
      {"signed for other bytes", site.update_for("/next.tar.gz", archive + "x"),
       "The update's signature is not valid: the signature does not match the file."},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto installed = download_and_install(site.plan, row.update);
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with(row.error)) << installed.error();
    EXPECT_EQ(site.program(), "#!/bin/sh\necho 0.8.0\n");
    EXPECT_EQ(site.beside(), std::set<std::string>{"Glintmere.app"});
  }
  // A program that runs from no bundle cannot replace itself.
  site.plan.bundle.reset();
  // With plan.bundle reset, the install is refused before anything is asked of the server.
  EXPECT_EQ(download_and_install(site.plan, site.update_for("/next.tar.gz", archive)).error(),
            "Glintmere is not running from an application bundle, so it cannot replace itself.");
}

// No single wait on the network is long here, so only the pace can end these downloads. The figures
// are the product's scaled down, with wide room between the server's pace and the one asked for; the
// last row shows that the pace is asked of every window, not once.
TEST(SelfUpdater, ADownloadEndsAsAFailedOneWhenItFallsBehindItsPace) {
  const std::string archive = tar_gz(bundle_entries("0.9.0"));
  // At 5 ms a byte, 400 bytes take 2 s, so a larger archive spans more than two 1-second windows.
  ASSERT_GT(archive.size(), 400u) << "at a byte every 5 ms the download must outlast two windows of a second";
  const std::string stalled =
      "The update could not be downloaded: the download stalled: less than 4 KiB arrived within 1 second.";
  // The first two rows arrive at about 200 bytes a second, under the 4096 asked per window. The
  // third sends nothing for 60 s. The last asks only 16 bytes a second, which 200 meets in every
  // window.
  struct Row {
    const char* what;
    MinimumPace pace;
    HttpAnswer answer;
    const char* path;  // asked for, "/b.tar.gz" or a redirect to it
    std::string error;  // empty: installed
  } rows[] = {
      {"a trickle", {1s, 4096}, {200, "OK", {}, archive, 0ms, 5ms}, "/b.tar.gz", stalled},
      {"a trickle behind a redirect", {1s, 4096}, {200, "OK", {}, archive, 0ms, 5ms}, "/moved.tar.gz", stalled},
      {"an answer that does not begin", {1s, 4096}, {200, "OK", {}, archive, 60'000ms}, "/b.tar.gz", stalled},
      {"slow, but at the pace asked for", {1s, 16}, {200, "OK", {}, archive, 0ms, 5ms}, "/b.tar.gz", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh InstallSite per row, since a successful row replaces the bundle.
    InstallSite site;
    site.plan.download_pace = row.pace;
    site.server.answer("/b.tar.gz", row.answer);
    site.server.answer("/moved.tar.gz", {302, "Found", {{"Location", "/b.tar.gz"}}, ""});
    const auto started = std::chrono::steady_clock::now();
    auto installed = download_and_install(site.plan, site.update_for(row.path, archive));
    // Checked for both outcomes: neither a refused nor an installed download may leave files
    // beside the bundle.
    EXPECT_EQ(site.beside(), std::set<std::string>{"Glintmere.app"});
    if (row.error.empty()) {
      ASSERT_TRUE(installed) << installed.error();
      // More than 2 s shows the slow download ran through several windows and passed each one.
      EXPECT_GT(std::chrono::steady_clock::now() - started, 2s) << "the download must have lasted several windows";
      EXPECT_EQ(site.program(), "#!/bin/sh\necho 0.9.0\n");
    } else {
      ASSERT_FALSE(installed);
      EXPECT_EQ(installed.error(), row.error);
      EXPECT_EQ(site.program(), "#!/bin/sh\necho 0.8.0\n");
    }
  }
}

}  // namespace
}  // namespace glintmere::shell::updater
