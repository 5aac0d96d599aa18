// URLs parsed per second (items_per_second) over the kinds of URL the program meets: web-app
// pages with queries and fragments, mailto: links, attachment and blob URLs, IDN hosts, IPv4 and
// IPv6 hosts, and relative references resolved against a page's URL.
//
// Each corpus runs twice: through our parser ("url::parse/...") and, as an outside reference on
// the same machine, through GLib's g_uri_parse ("g_uri_parse/..."), which is an RFC 3986 parser
// and not a WHATWG one. GLib runs with G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE, the
// flags closest to what our parser produces: components stay percent-encoded, IDN hosts become
// ASCII and default ports go. For ratios that survive a busy machine, alternate the two in one
// process and compare medians:
//   url_parse_bench --benchmark_repetitions=21 --benchmark_enable_random_interleaving=true
//                   --benchmark_report_aggregates_only=true
//
// `url_parse_bench --print-corpora` prints the corpora and the base as JSON instead, so that
// benchmarks of other parsers run over these very URLs: bench/url_parse_reference/run compares
// ours with the WHATWG URL parser inside Node.js that way.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.hpp"

namespace {

namespace url = glintmere::url;

constexpr std::string_view kBase = "https://mail.example.com/inbox/thread/4412?view=full#latest";

struct Case {
  std::string_view input;
  bool relative;
};

const std::vector<Case> kWebApp = {
    {"https://mail.example.com/inbox?folder=INBOX&page=2#message-4412", false},
    {"https://mail.example.com/compose?to=anna%40example.org&subject=Re%3A%20Lunch%20on%20Friday", false},
    {"https://accounts.example.com/oauth/authorize?client_id=4f1c9&redirect_uri=https%3A%2F%2Fmail.example.com"
     "%2Fcallback&response_type=code&scope=openid%20email%20profile&state=af0ifjsldkj",
     false},
    {"https://mail.example.com/search?q=from:boss%20has:attachment%20newer_than:7d&sort=date#results", false},
    {"https://calendar.example.com/event/2024-11-05T09:30:00Z/edit?tz=Europe/Berlin", false},
    {"https://mail.example.com/settings/filters/", false},
    {"http://localhost:5173/src/main.ts?t=1699999999999", false},
    {"https://www.example.org/newsletter/unsubscribe?u=9f8e7d&list=weekly&utm_source=mail&utm_medium=email", false},
};

const std::vector<Case> kMailto = {
    {"mailto:someone@example.com", false},
    {"mailto:anna@example.org,ben@example.net?cc=carl@example.com&subject=Meeting%20notes&body=Hi%20all%2C%0D%0A",
     false},
    {"MAILTO:John.Doe@Example.COM?subject=Hello", false},
    {"mailto:?to=team@example.com&subject=Weekly%20report", false},
};

const std::vector<Case> kAttachments = {
    {"https://attachments.example.com/v1/download/6f1c2a9e-8d4b-4f7a-9c2d-1b3e5f7a9c0d/Quarterly%20Report%20(Final)"
     ".pdf?disposition=attachment&token=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.c2lnbmF0dXJl",
     false},
    {"blob:https://mail.example.com/0c1c2c3c-4d5e-6f70-8192-a3b4c5d6e7f8", false},
    {"https://attachments.example.com/inline/42/image001.png?w=640&h=480", false},
    {"data:text/plain;charset=utf-8,Hello%2C%20world", false},
};

const std::vector<Case> kIdn = {
    {"https://münchen.example/straße?q=käse", false},
    {"https://例え.テスト/パス?クエリ=値#断片", false},
    {"https://xn--mnchen-3ya.example/", false},
    {"http://пример.испытание/путь", false},
    {"https://bücher.example.com/ästhetik", false},
};

const std::vector<Case> kIpHosts = {
    {"http://192.168.1.1:8080/admin/status", false},
    {"http://127.0.0.1:9222/json/version", false},
    {"http://0x7f.1/", false},
    {"http://[2001:db8::ff00:42:8329]:8443/api/v1/items?id=7", false},
    {"http://[::1]/", false},
    {"http://[::ffff:192.0.2.1]/", false},
};

const std::vector<Case> kRelative = {
    {"../settings", true},
    {"./reply?draft=1", true},
    {"/api/v2/messages?limit=50&cursor=abc123", true},
    {"?page=3", true},
    {"#bottom", true},
    {"//cdn.example.net/assets/app.3f9a1c.js", true},
    {"attachments/7/preview.png", true},
    {"../../labels/Work%20Projects/", true},
};

std::vector<Case> all_cases() {
  std::vector<Case> all;
  for (const auto* group : {&kWebApp, &kMailto, &kAttachments, &kIdn, &kIpHosts, &kRelative})
    all.insert(all.end(), group->begin(), group->end());
  return all;
}

const url::Url& base() {
  static const url::Url parsed = *url::parse(kBase);
  return parsed;
}

constexpr auto kGUriFlags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE);

GUri* g_base() {
  static GUri* const parsed = g_uri_parse(kBase.data(), kGUriFlags, nullptr);
  return parsed;
}

// GLib wants NUL-terminated text; the corpora are string literals, so their data() is.
GUri* g_parse(const Case& c) {
  return c.relative ? g_uri_parse_relative(g_base(), c.input.data(), kGUriFlags, nullptr)
                    : g_uri_parse(c.input.data(), kGUriFlags, nullptr);
}

void parse_ours(benchmark::State& state, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    if (!url::parse(c.input, c.relative ? &base() : nullptr)) {
      state.SkipWithError("a benchmark URL does not parse");
      return;
    }
  }
  for (auto _ : state) {
    for (const Case& c : cases) {
      auto parsed = url::parse(c.input, c.relative ? &base() : nullptr);
      benchmark::DoNotOptimize(parsed);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cases.size()));
}

void parse_glib(benchmark::State& state, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    GUri* parsed = g_parse(c);
    if (!parsed) {
      state.SkipWithError("g_uri_parse refuses a benchmark URL");
      return;
    }
    g_uri_unref(parsed);
  }
  for (auto _ : state) {
    for (const Case& c : cases) {
      GUri* parsed = g_parse(c);
      benchmark::DoNotOptimize(parsed);
      g_uri_unref(parsed);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cases.size()));
}

struct Corpus {
  const char* name;
  std::vector<Case> cases;
};

const std::vector<Corpus>& corpora() {
  static const std::vector<Corpus> all = {
      {"mixed", all_cases()},         {"web_app_pages", kWebApp}, {"mailto", kMailto},
      {"attachments", kAttachments},  {"idn_hosts", kIdn},        {"ip_hosts", kIpHosts},
      {"relative", kRelative},
  };
  return all;
}

[[maybe_unused]] const bool kRegistered = [] {
  for (const Corpus& corpus : corpora()) {
    benchmark::RegisterBenchmark((std::string("url::parse/") + corpus.name).c_str(), parse_ours, corpus.cases);
    benchmark::RegisterBenchmark((std::string("g_uri_parse/") + corpus.name).c_str(), parse_glib, corpus.cases);
  }
  return true;
}();

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20) {
      out += "\\u00";
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    } else {
      out.push_back(c);  // UTF-8 passes through as it is
    }
  }
  out.push_back('"');
}

std::string corpora_json() {
  std::string out = "{\"base\": ";
  append_json_string(out, kBase);
  out += ", \"corpora\": [";
  for (const Corpus& corpus : corpora()) {
    if (&corpus != &corpora().front()) out += ", ";
    out += "\n  {\"name\": ";
    append_json_string(out, corpus.name);
    out += ", \"cases\": [";
    for (const Case& c : corpus.cases) {
      if (&c != &corpus.cases.front()) out += ", ";
      out += "{\"input\": ";
      append_json_string(out, c.input);
      out += c.relative ? ", \"relative\": true}" : ", \"relative\": false}";
    }
    out += "]}";
  }
  out += "\n]}\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--print-corpora") == 0) {
    std::cout << corpora_json();
    return std::cout ? EXIT_SUCCESS : EXIT_FAILURE;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return EXIT_SUCCESS;
}
