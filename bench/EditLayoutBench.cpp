// Laying out one paragraph of 16, 64 and 256 Ki characters in a word-wrapping
// multi-line edit (a licence without line breaks), as after a width change:
// each round changes the edit's width and asks for its line count. The
// reference measures the same text once with GetTextExtentPoint32W through
// the same drawing stand-in, a single pass over every character: a layout in
// linear time keeps the same ratio to it at every size. The time per
// character of each size is printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "bench/RatioReporter.h"
#include "shim/commctrl/StandardControls.h"
#include "shim/gdi/Gdi.h"
#include "shim/user/Harness.h"
#include "testsupport/ScratchDevice.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;

std::u16string paragraph(std::size_t characters) {
  static const std::u16string kWords[] = {u"licence",  u"the", u"software", u"is",
                                          u"provided", u"as",  u"without",  u"warranty",
                                          u"of",       u"any", u"kind"};
  std::u16string text;
  std::mt19937 random(7);
  while (text.size() < characters) {
    text += kWords[random() % std::size(kWords)];
    text += u' ';
  }
  text.resize(characters);
  return text;
}

HWND editWith(const std::u16string& text) {
  static bool ready = [] {
    shim::ui::setScreen(kWidth, kHeight, 96);
    InitCommonControls();
    return true;
  }();
  (void)ready;
  HWND edit = CreateWindowExW(0, WC_EDIT, text.c_str(), WS_POPUP | WS_VISIBLE | ES_MULTILINE, 0, 0,
                              kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
  return edit;
}

std::map<int, double> nanosecondsPerCharacter;

void BM_EditLayout(benchmark::State& state) {
  const auto kiB = static_cast<std::size_t>(state.range(0));
  const std::u16string text = paragraph(kiB * 1024);
  HWND edit = editWith(text);
  int width = kWidth;
  LRESULT lines = 0;
  for (auto _ : state) {
    width = width == kWidth ? kWidth - 40 : kWidth;
    MoveWindow(edit, 0, 0, width, kHeight, FALSE);
    lines = SendMessageW(edit, EM_GETLINECOUNT, 0, 0);
    benchmark::DoNotOptimize(lines);
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  DestroyWindow(edit);
}

void BM_MeasureOnce(benchmark::State& state) {
  const auto kiB = static_cast<std::size_t>(state.range(0));
  const std::u16string text = paragraph(kiB * 1024);
  HWND edit = editWith(u"");
  HDC dc = GetDC(edit);
  SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)));
  SIZE size{};
  for (auto _ : state) {
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    benchmark::DoNotOptimize(size);
  }
  ReleaseDC(edit, dc);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  DestroyWindow(edit);
}

BENCHMARK(BM_EditLayout)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureOnce)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

// Records the layout time per character of each size for the closing lines.
class PerCharacter : public bench::RatioReporter {
 public:
  using RatioReporter::RatioReporter;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      const std::string name = run.benchmark_name();
      if (name.rfind("BM_EditLayout/", 0) != 0) continue;
      const int kiB = std::atoi(name.c_str() + std::string("BM_EditLayout/").size());
      const double seconds = run.GetAdjustedRealTime() / 1e3;  // milliseconds
      nanosecondsPerCharacter[kiB] = seconds * 1e9 / (kiB * 1024.0);
    }
    RatioReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const testsupport::ScratchDevice device;
  benchmark::Initialize(&argc, argv);
  PerCharacter reporter({
      {"Layout of 16 Ki characters", "BM_EditLayout/16", "BM_MeasureOnce/16", "one measuring pass"},
      {"Layout of 64 Ki characters", "BM_EditLayout/64", "BM_MeasureOnce/64", "one measuring pass"},
      {"Layout of 256 Ki characters", "BM_EditLayout/256", "BM_MeasureOnce/256",
       "one measuring pass"},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [kiB, ns] : nanosecondsPerCharacter) {
    std::printf("Layout of %d Ki characters: %.1f ns per character\n", kiB, ns);
  }
  if (nanosecondsPerCharacter.count(16) != 0 && nanosecondsPerCharacter.count(256) != 0) {
    std::printf("Time per character at 256 Ki against 16 Ki: %.2fx (1.00x is linear)\n",
                nanosecondsPerCharacter[256] / nanosecondsPerCharacter[16]);
  }
  benchmark::Shutdown();
  return 0;
}
