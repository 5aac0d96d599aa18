// URLs parsed per second (items_per_second) over the kinds of URL the program meets: web-app
// pages with queries and fragments, mailto: links, attachment and blob URLs, IDN hosts, IPv4 and
// IPv6 hosts, and relative references resolved against a page's URL.
#include <benchmark/benchmark.h>

#include <cstdlib>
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

void parse_all(benchmark::State& state, const std::vector<Case>& cases) {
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

void BM_ParseMixed(benchmark::State& state) { parse_all(state, all_cases()); }
void BM_ParseWebAppPages(benchmark::State& state) { parse_all(state, kWebApp); }
void BM_ParseMailto(benchmark::State& state) { parse_all(state, kMailto); }
void BM_ParseAttachments(benchmark::State& state) { parse_all(state, kAttachments); }
void BM_ParseIdnHosts(benchmark::State& state) { parse_all(state, kIdn); }
void BM_ParseIpHosts(benchmark::State& state) { parse_all(state, kIpHosts); }
void BM_ParseRelative(benchmark::State& state) { parse_all(state, kRelative); }

BENCHMARK(BM_ParseMixed);
BENCHMARK(BM_ParseWebAppPages);
BENCHMARK(BM_ParseMailto);
BENCHMARK(BM_ParseAttachments);
BENCHMARK(BM_ParseIdnHosts);
BENCHMARK(BM_ParseIpHosts);
BENCHMARK(BM_ParseRelative);

}  // namespace

BENCHMARK_MAIN();
