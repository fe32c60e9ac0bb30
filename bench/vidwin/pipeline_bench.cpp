// One frame of 400 x 300 x 16 bits through the control, step by step, each
// beside a memcpy of the bytes that step must read and write.
#include <benchmark/benchmark.h>

#include <QBackingStore>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "camera/synthetic.h"
#include "mainform.h"
#include "vcl/qt_widgets.h"

namespace {

constexpr int kW = 400, kH = 300;
constexpr std::size_t kFrameBytes = kW * 2 * kH;     // the 16-bit frame
constexpr std::size_t kBitmapBytes = kW * 4 * kH;    // the display bitmap
constexpr std::size_t kScreenBytes = 640 * 4 * 480;  // the stretched window

// A connected control and a grabbed frame to send through it again and again.
struct Rig {
  explicit Rig(TVideo* video) : v(video) {
    v->SetWidth(kW);
    v->SetHeight(kH);
    v->SetFps(1001);  // connected, but the timer never ticks under the benchmark
    v->Connect(1, 0);
    header.lpData = nullptr;
    frame.resize(kFrameBytes);
    auto keep = v->OnVideoFrame;
    v->OnVideoFrame = [this](TDateTime, PBitmapInfoHeader, int, char* bits, int size) {
      std::memcpy(frame.data(), bits, std::size_t(size));
    };
    capGrabFrame(v->CaptureWindow());
    v->OnVideoFrame = keep;
    header.lpData = frame.data();
    header.dwBufferLength = header.dwBytesUsed = DWORD(frame.size());
  }
  void Frame() { FrameCallback(v->CaptureWindow(), &header); }
  TVideo* v;
  std::vector<BYTE> frame;
  VIDEOHDR header{};
};

void Memcpy(benchmark::State& state, std::size_t bytes) {
  std::vector<BYTE> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
}

void BM_PipelineNoHandler(benchmark::State& state) {
  TVideo video(nullptr);
  Rig rig(&video);
  for (auto _ : state) rig.Frame();
}
// Only the 40-byte format is read and written.
void BM_PipelineNoHandler_Memcpy(benchmark::State& state) {
  Memcpy(state, 40);
}

void BM_PipelineBitmapEvent(benchmark::State& state) {
  TVideo video(nullptr);
  Rig rig(&video);
  video.OnVideoFrameBmp = [](TDateTime, TBitmap* b) { benchmark::DoNotOptimize(b); };
  for (auto _ : state) rig.Frame();
}
// The frame is read once and the bitmap written once.
void BM_PipelineBitmapEvent_Memcpy(benchmark::State& state) {
  Memcpy(state, kBitmapBytes);
}

// As vidwin runs it: the form with "/s 0 0 640 480 15", stamp, the copy
// into Image1 and DrawFrame over the 640 x 480 client area.
void BM_PipelineVidwin(benchmark::State& state) {
  SetCommandLine({"vidwin", "/s", "0", "0", "640", "480", "15"});
  TForm1 form(nullptr);
  Application->ActiveForm = nullptr;
  form.Activated();
  if (!form.Video1->Connected()) return state.SkipWithError("not connected");
  form.Video1->SetFps(1001);
  // Frames go to the form's window itself, so it is shown and exposed first:
  // a hidden window would take no frame and the figure would leave out the draw.
  form.Show();
  QWidget* window = form.Widget();
  QElapsedTimer shown;
  shown.start();
  while (!(window->windowHandle() && window->windowHandle()->isExposed() &&
           window->backingStore() && window->backingStore()->size() == QSize(640, 480))) {
    if (shown.elapsed() > 5000) return state.SkipWithError("the form's window was not exposed");
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  Rig rig(form.Video1);
  for (auto _ : state) rig.Frame();
}
// Frame into the bitmap, bitmap back into the frame, the bitmap's copy into
// Image1, and the stretched window.
void BM_PipelineVidwin_Memcpy(benchmark::State& state) {
  Memcpy(state, kBitmapBytes + kFrameBytes + kBitmapBytes + kScreenBytes);
}

void BM_DrawFrame(benchmark::State& state) {
  TVideo video(nullptr);
  Rig rig(&video);
  rig.Frame();
  TBitmap target;
  target.SetWidth(640);
  target.SetHeight(480);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        video.DrawFrame(target.Canvas()->Handle(), 0, 0, 640, 480, 0, 0, kW, kH));
}
void BM_DrawFrame_Memcpy(benchmark::State& state) {
  Memcpy(state, kScreenBytes);
}

// The synthetic driver's grab of a 400 x 300 x 16 frame, beside a memcpy of
// the frame's bytes (the copy a grab cannot avoid).
void BM_SyntheticGrab(benchmark::State& state) {
  auto driver = camera::OpenSynthetic({});
  BITMAPINFOHEADER want{40, kW, kH, 1, 16, BI_RGB, 0, 0, 0, 0, 0};
  if (!driver.ok() || !driver.value()->SetFormat(want).ok()) {
    state.SkipWithError("no synthetic driver");
    return;
  }
  std::vector<BYTE> frame(kFrameBytes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(driver.value()->Grab(frame));
    benchmark::ClobberMemory();
  }
}
void BM_SyntheticGrab_Memcpy(benchmark::State& state) {
  Memcpy(state, kFrameBytes);
}

BENCHMARK(BM_SyntheticGrab);
BENCHMARK(BM_SyntheticGrab_Memcpy);
BENCHMARK(BM_PipelineNoHandler);
BENCHMARK(BM_PipelineNoHandler_Memcpy);
BENCHMARK(BM_PipelineBitmapEvent);
BENCHMARK(BM_PipelineBitmapEvent_Memcpy);
BENCHMARK(BM_PipelineVidwin);
BENCHMARK(BM_PipelineVidwin_Memcpy);
BENCHMARK(BM_DrawFrame);
BENCHMARK(BM_DrawFrame_Memcpy);

}  // namespace

int main(int argc, char** argv) {
  setenv("CAPTURE_DRIVERS", "synthetic", 1);
  TApplication application;
  char* qtArgv[] = {argv[0], nullptr};
  Application->InitializeOffscreen(1, qtArgv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
