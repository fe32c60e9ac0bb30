// The capture control against a driver whose every answer is fuzz input: the
// format it reports (any size, any header fields, a colour table or none), whether it
// takes a requested format, the format changing between frames, and the
// bytes each grab delivers. The control connects (or refuses with
// EVideoError) and grabs a few frames through the whole pipeline with stamp,
// bitmap and frame events and DrawFrame, as vidwin does; whatever the driver
// says, nothing reads or writes past what it delivered.
#include <QCoreApplication>
#include <cstdlib>
#include <cstring>

#include "camera/driver.h"
#include "fuzz_input.h"
#include "vcl/forms.h"
#include "video32.h"

using namespace vcl;

namespace {

fuzz::Input* input = nullptr;  // the input of the run in progress

// A format block as a driver might report it: mostly a plausible header with
// fields from the input, sometimes bytes of any length.
std::vector<BYTE> ReadFormat(fuzz::Input& in) {
  BYTE kind = in.Byte();
  if (kind % 8 == 0) {  // raw bytes, often shorter than a header
    std::vector<BYTE> block = in.Take(in.Byte() % 64);
    return block;
  }
  BITMAPINFOHEADER h{};
  h.biSize = kind % 8 == 1 ? in.U32() : 40;
  // Small sides most of the time, any 32-bit value sometimes.
  auto side = [&] { return kind & 0x80 ? LONG(in.U32()) : LONG(std::int16_t(in.U16()) % 512); };
  h.biWidth = side();
  h.biHeight = side();
  h.biPlanes = in.Bool() ? in.U16() : 1;
  static constexpr WORD kDepths[] = {1, 4, 8, 16, 24, 32, 0, 15};
  BYTE depth = in.Byte();
  h.biBitCount = depth < 0xF8 ? kDepths[depth % 6] : kDepths[depth % 8];
  h.biCompression = in.Byte() % 4 == 3 ? in.U32() : BI_RGB;
  // Wrapping, as a careless driver would compute it.
  h.biSizeImage = in.Bool() ? in.U32()
                            : DWORD(std::uint64_t(DibRowBytes(h.biWidth, h.biBitCount)) *
                                    std::uint64_t(std::int64_t(h.biHeight)));
  h.biClrUsed = in.Bool() ? in.U32() : in.Byte();
  std::size_t table = in.U16() % 1100;
  std::vector<BYTE> block(sizeof h + table);
  std::memcpy(block.data(), &h, sizeof h);
  std::vector<BYTE> colours = in.Take(table);
  if (!colours.empty()) std::memcpy(block.data() + sizeof h, colours.data(), colours.size());
  return block;
}

class FuzzDriver final : public camera::Driver {
 public:
  FuzzDriver() : format_(ReadFormat(*input)) {}

  std::span<const BYTE> Format() const override { return format_; }

  camera::Result<> SetFormat(const BITMAPINFOHEADER& requested) override {
    BYTE answer = input->Byte();
    if (answer % 4 == 0) return camera::Failure{"fuzz driver: format refused"};
    if (answer % 4 == 1) {  // takes it, as a real driver would
      format_.assign(sizeof requested, 0);
      std::memcpy(format_.data(), &requested, sizeof requested);
    } else if (answer % 4 == 2) {  // says yes and keeps a format of its own
      format_ = ReadFormat(*input);
    }
    return {};
  }

  camera::Result<std::size_t> Grab(std::span<BYTE> frame) override {
    BYTE what = input->Byte();
    if (what % 8 == 0) return camera::Failure{"fuzz driver: grab failed"};
    std::size_t delivered = frame.size();
    switch (what % 8) {
      case 1:
        delivered = frame.size() / 2;
        break;
      case 2:
        delivered = frame.empty() ? 0 : input->U32() % frame.size();
        break;
      case 3:
        delivered = input->U32();
        break;  // more than the buffer: the window must cut it
      default:
        break;
    }
    BYTE fill = input->Byte();
    if (!frame.empty()) std::memset(frame.data(), fill, std::min(delivered, frame.size()));
    // The format changes after this frame, before the control reads it.
    if (what & 0x80) format_ = ReadFormat(*input);
    return delivered;
  }

 private:
  std::vector<BYTE> format_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("CAPTURE_DRIVERS", "fuzz", 1);
  new TApplication;  // kept to the end: Qt must not be torn down by exit handlers
  static char name[] = "capture_fuzz";
  static char* argv[] = {name, nullptr};
  Application->InitializeOffscreen(1, argv);
  camera::RegisterDriverEntry("fuzz", []() -> camera::Result<std::unique_ptr<camera::Driver>> {
    if (input->Byte() % 16 == 0) return camera::Failure{"fuzz driver: no device"};
    return std::unique_ptr<camera::Driver>(std::make_unique<FuzzDriver>());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  input = &in;
  TBitmap target;  // the form's client area
  target.SetWidth(64);
  target.SetHeight(48);
  {
    TVideo video(nullptr);
    video.SetWidth(1 + in.U16() % 640);
    video.SetHeight(1 + in.U16() % 480);
    BYTE events = in.Byte();
    if (events & 1)
      video.OnVideoStamp = [](std::string& text) { text = "20-December-2026  06:45"; };
    if (events & 2)
      video.OnVideoFrameBmp = [](TDateTime, TBitmap* bitmap) { (void)bitmap->Pixel(0, 0); };
    if (events & 4)
      video.OnVideoFrame = [&](TDateTime, PBitmapInfoHeader h, int, char*, int) {
        video.DrawFrame(target.Canvas()->Handle(), 0, 0, 64, 48, 0, 0, h->biWidth, h->biHeight);
      };
    try {
      video.Connect(in.Byte(), 0);
    } catch (const EVideoError&) {
    }
    // The grab ticks: an error inside a frame goes to the error box, and the
    // next tick comes.
    int frames = 1 + in.Byte() % 6;
    for (int i = 0; i < frames && (i == 0 || !in.Empty()); ++i) {
      try {
        capGrabFrame(video.CaptureWindow());
      } catch (const Exception&) {
      }
    }
  }
  input = nullptr;
  // Whatever the control left to the event loop (deferred deletions) goes now.
  QCoreApplication::processEvents();
  return 0;
}
