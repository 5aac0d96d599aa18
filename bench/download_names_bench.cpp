// The cost of naming one download: sanitize_file_name on names a mail service sends (and on long
// hostile ones, at growing lengths, to show the time grows linearly), and unique_destination when the
// plain name and all 999 numbered names are taken, on disk or by downloads under way (among up to
// 100,000 downloads under way), and the name the wall clock gives is tried.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/downloads/safe_file_name.hpp"
#include "src/downloads/unique_destination.hpp"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kNames = {
    "Quarterly Report (Final).pdf",
    "IMG_20240105_093012.jpg",
    "../../etc/passwd",
    "con.txt",
    "  \"Budget: 2025?\" .xlsx ",
    "Überweisung März 2024 – Kopie.pdf",
    "archive.tar.gz",
};

void BM_SanitizeMailNames(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& name : kNames) benchmark::DoNotOptimize(glintmere::sanitize_file_name(name));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kNames.size()));
}
BENCHMARK(BM_SanitizeMailNames);

// A long name of every class of character the function treats: kept, dropped, replaced, white space.
void BM_SanitizeLongName(benchmark::State& state) {
  const std::string unit = "a\"b:c\td\u00e9 e\u3000.";
  std::string name;
  while (name.size() < static_cast<std::size_t>(state.range(0))) name += unit;
  name += "x.pdf";
  for (auto _ : state) benchmark::DoNotOptimize(glintmere::sanitize_file_name(name));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(name.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SanitizeLongName)->RangeMultiplier(4)->Range(256, 1 << 20)->Complexity(benchmark::oN);

struct TakenFolder {
  fs::path folder;
  TakenFolder() {
    std::string pattern = (fs::temp_directory_path() / "download-names-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    std::ofstream(folder / "scan.pdf");
    for (int n = 1; n <= 999; ++n) std::ofstream(folder / ("scan (" + std::to_string(n) + ").pdf"));
  }
  ~TakenFolder() { fs::remove_all(folder); }
};

// The name the clock gives is created for the download; it goes again, untimed, so that every round
// finds the same folder.
void BM_UniqueDestination999OnDisk(benchmark::State& state) {
  TakenFolder taken;
  for (auto _ : state) {
    const auto made = glintmere::unique_destination(taken.folder, "scan.pdf", {});
    benchmark::DoNotOptimize(made);
    state.PauseTiming();
    if (made) fs::remove(*made);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_UniqueDestination999OnDisk);

// The plain name and its 999 numbered names held by downloads under way, beside range(0) downloads
// under way elsewhere: the look-up must not grow with the number of downloads. The folder does not
// exist, so the name the clock gives is looked at but never made.
void BM_UniqueDestination999InFlight(benchmark::State& state) {
  const fs::path folder = "/nonexistent-download-folder";
  glintmere::ReservedPaths reserved;
  for (std::int64_t n = 0; n < state.range(0); ++n)
    reserved.insert(folder / ("attachment " + std::to_string(n) + ".bin"));
  reserved.insert(folder / "scan.pdf");
  for (int n = 1; n <= 999; ++n) reserved.insert(folder / ("scan (" + std::to_string(n) + ").pdf"));
  for (auto _ : state) benchmark::DoNotOptimize(glintmere::unique_destination(folder, "scan.pdf", reserved));
  state.counters["in_flight"] = static_cast<double>(reserved.size());
}
BENCHMARK(BM_UniqueDestination999InFlight)->Arg(0)->Arg(9000)->Arg(99000);

}  // namespace

BENCHMARK_MAIN();
