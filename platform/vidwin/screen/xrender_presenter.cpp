#include "screen/xrender_presenter.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcb_renderutil.h>
#include <xcb/xcbext.h>  // xcb_poll_for_reply: a reply without blocking

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace screen {

using gdi::DecodeRow;
using gdi::DibLayout;
using gdi::kDisplayFormat;
using gdi::StretchDibToImage;

namespace {
constexpr std::int64_t kOne = 65536;  // 1.0 in 16.16
// How long a reply may take before the server counts as not answering.
constexpr std::chrono::milliseconds kReplyWait{2000};

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

struct Free {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Free>;

bool FitsInt16(std::int64_t v) {
  return v >= INT16_MIN && v <= INT16_MAX;
}
}  // namespace

std::int64_t NearestSample(const NearestAxis& axis, std::int64_t u) {
  // The pixel centre u + 1/2 through the transform, its half rounded as
  // pixman rounds it, less one 1/65536 so that an exact edge goes down.
  std::int64_t point = axis.scale * u + axis.offset + (std::int64_t(axis.scale) + 1) / 2 - 1;
  return FloorDiv(point, kOne);
}

std::optional<NearestAxis> NearestAxisFor(int srcLen, int dstLen, int first) {
  if (srcLen <= 0 || dstLen <= 0) return {};
  // Sample(u) = floor((scale * u + b) / 65536) must be first + u * srcLen / dstLen
  // for every u: each u bounds b from both sides; a scale near the exact
  // ratio works when the bounds leave room.
  const std::int64_t ideal = std::int64_t(srcLen) * kOne / dstLen;
  for (std::int64_t scale : {ideal, ideal + 1, ideal - 1, ideal + 2, ideal - 2}) {
    if (scale <= 0 || scale > std::numeric_limits<std::int32_t>::max()) continue;
    std::int64_t lo = std::numeric_limits<std::int64_t>::min(),
                 hi = std::numeric_limits<std::int64_t>::max();
    for (std::int64_t u = 0; u < dstLen && lo <= hi; ++u) {
      std::int64_t q = first + u * srcLen / dstLen;
      lo = std::max(lo, q * kOne - scale * u);
      hi = std::min(hi, q * kOne + (kOne - 1) - scale * u);
    }
    if (lo > hi) continue;
    std::int64_t b = lo + (hi - lo) / 2;
    std::int64_t offset = b + 1 - (scale + 1) / 2;
    if (offset < std::numeric_limits<std::int32_t>::min() ||
        offset > std::numeric_limits<std::int32_t>::max())
      continue;
    return NearestAxis{std::int32_t(scale), std::int32_t(offset)};
  }
  return {};
}

struct XRenderPresenter::State {
  xcb_connection_t* c = nullptr;
  xcb_window_t window = 0;
  xcb_render_pictformat_t sourceFormat = 0;
  xcb_render_picture_t windowPicture = 0;
  xcb_gcontext_t windowGc = 0;      // for the window's own pixels, put unscaled
  std::vector<std::uint32_t> rows;  // their rows, packed for a request
  bool sharedPixmaps = false;
  bool ok = true;                   // no error from the server so far
  std::optional<unsigned> pending;  // the reply that says the last frame has been read

  // The pixmap, 32 bits a pixel, top row first: the whole DIB when the
  // server scales, else the stretched picture's part of the window.
  int width = 0, height = 0;
  void* memory = nullptr;
  xcb_shm_seg_t segment = 0;
  xcb_pixmap_t pixmap = 0;
  xcb_gcontext_t gc = 0;
  xcb_render_picture_t picture = 0;

  // The stretch last asked for, and what it needs.
  QRect dst, src;
  int dibWidth = 0, dibHeight = 0;
  bool scaled = false;  // the server scales (both sides exact); else we stretch, it copies
  bool fits = false;    // the coordinates fit the requests
  NearestAxis x, y;
  int u0 = 0, u1 = 0, v0 = 0, v1 = 0;  // destination offsets whose source lies in the DIB
  bool transformSet = false;
  QRegion clip;
  bool clipSet = false;

  // Errors of requests without replies arrive as events; false once one did.
  // `queued`: only what has been read already, without asking the socket.
  bool Drain(bool queued = false) {
    while (xcb_generic_event_t* e = queued ? xcb_poll_for_queued_event(c) : xcb_poll_for_event(c)) {
      if (e->response_type == 0) ok = false;
      std::free(e);
    }
    if (xcb_connection_has_error(c)) ok = false;
    return ok;
  }

  // The reply to request `sequence`, waiting for it at most kReplyWait;
  // nothing (and `ok` false) when the server fails it or does not answer.
  void* Await(unsigned sequence) {
    xcb_flush(c);
    const auto deadline = std::chrono::steady_clock::now() + kReplyWait;
    for (;;) {
      Drain();  // reads what the server has sent
      void* reply = nullptr;
      xcb_generic_error_t* error = nullptr;
      if (xcb_poll_for_reply(c, sequence, &reply, &error)) {
        if (error) ok = false;
        std::free(error);
        Drain(true);  // an error read along with the reply
        return reply;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (xcb_connection_has_error(c) || left.count() <= 0) {
        ok = false;
        return nullptr;
      }
      pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
      poll(&p, 1, int(left.count()) + 1);
    }
  }
  bool Sync() {
    std::free(Await(xcb_get_input_focus(c).sequence));
    return ok;
  }

  void ReleaseBuffer() {
    if (picture) xcb_render_free_picture(c, picture);
    if (gc) xcb_free_gc(c, gc);
    if (pixmap) xcb_free_pixmap(c, pixmap);
    if (segment) xcb_shm_detach(c, segment);
    if (memory) shmdt(memory);
    picture = 0, gc = 0, pixmap = 0, segment = 0, memory = nullptr, width = 0, height = 0;
  }

  bool MakeBuffer(int w, int h) {
    ReleaseBuffer();
    std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* at = shmat(id, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return false;
    }
    memory = at;
    segment = xcb_generate_id(c);
    xcb_shm_attach(c, segment, std::uint32_t(id), 0);
    // Once the server has attached it, the segment goes when both detach.
    bool attached = Sync();
    shmctl(id, IPC_RMID, nullptr);
    if (!attached) return false;
    pixmap = xcb_generate_id(c);
    if (sharedPixmaps) {
      xcb_shm_create_pixmap(c, pixmap, window, std::uint16_t(w), std::uint16_t(h), 24, segment, 0);
    } else {
      xcb_create_pixmap(c, 24, pixmap, window, std::uint16_t(w), std::uint16_t(h));
      gc = xcb_generate_id(c);
      xcb_create_gc(c, gc, pixmap, 0, nullptr);
    }
    picture = xcb_generate_id(c);
    xcb_render_create_picture(c, picture, pixmap, sourceFormat, 0, nullptr);
    static const char kNearest[] = "nearest";
    xcb_render_set_picture_filter(c, picture, sizeof kNearest - 1, kNearest, 0, nullptr);
    width = w, height = h;
    transformSet = false;
    return Drain();
  }

  // `own`'s pixels into the window as they are, in requests no longer than
  // the server takes; sent with the next flush.
  void PutOwn(const OwnPixels& own) {
    if (!own.picture || own.region.isEmpty()) return;
    const QImage& picture = *own.picture;
    // In 4-byte units; a put's header is 24 bytes.
    const std::size_t longest = std::size_t(xcb_get_maximum_request_length(c)) * 4 - 24;
    for (const QRect& r : own.region.intersected(QRect(own.at, picture.size()))) {
      if (!FitsInt16(r.x()) || !FitsInt16(r.y()) || !FitsInt16(r.right()) || !FitsInt16(r.bottom()))
        continue;
      const std::size_t rowBytes = std::size_t(r.width()) * 4;
      const int band = int(std::max<std::size_t>(1, longest / rowBytes));
      for (int top = r.top(); top <= r.bottom(); top += band) {
        const int n = std::min(band, r.bottom() + 1 - top);
        rows.resize(std::size_t(r.width()) * std::size_t(n));
        for (int y = 0; y < n; ++y)
          std::memcpy(
              rows.data() + std::size_t(y) * std::size_t(r.width()),
              picture.constScanLine(top + y - own.at.y()) + std::size_t(r.x() - own.at.x()) * 4,
              rowBytes);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, windowGc, std::uint16_t(r.width()),
                      std::uint16_t(n), std::int16_t(r.x()), std::int16_t(top), 0, 24,
                      std::uint32_t(rows.size() * 4),
                      reinterpret_cast<const std::uint8_t*>(rows.data()));
      }
    }
  }

  // Destination offsets [from, to) along one side whose source lies in 0 .. limit - 1.
  static void InRange(int srcLen, int dstLen, int first, int limit, int& from, int& to) {
    from = dstLen, to = 0;
    for (int u = 0; u < dstLen; ++u) {
      std::int64_t s = first + std::int64_t(u) * srcLen / dstLen;
      if (s >= 0 && s < limit) from = std::min(from, u), to = u + 1;
    }
    if (from >= to) from = to = 0;
  }

  void Plan(const QRect& d, const QRect& s, const DibLayout& dib) {
    if (d == dst && s == src && dib.width == dibWidth && dib.height == dibHeight) return;
    dst = d, src = s, dibWidth = dib.width, dibHeight = dib.height;
    transformSet = false;
    auto ax = NearestAxisFor(s.width(), d.width(), s.x());
    auto ay = NearestAxisFor(s.height(), d.height(), s.y());
    scaled = ax && ay;
    if (scaled) x = *ax, y = *ay;
    InRange(s.width(), d.width(), s.x(), dib.width, u0, u1);
    InRange(s.height(), d.height(), s.y(), dib.height, v0, v1);
    // Composite coordinates are 16 bits wide.
    fits = FitsInt16(d.x() + std::int64_t(u0)) && FitsInt16(d.y() + std::int64_t(v0)) &&
           FitsInt16(d.right()) && FitsInt16(d.bottom()) && dib.width <= INT16_MAX &&
           dib.height <= INT16_MAX;
  }
};

XRenderPresenter::XRenderPresenter(std::unique_ptr<State> state) : s_(std::move(state)) {}

XRenderPresenter::~XRenderPresenter() {
  if (!s_ || !s_->c) return;
  if (!xcb_connection_has_error(s_->c)) {
    s_->ReleaseBuffer();
    if (s_->windowPicture) xcb_render_free_picture(s_->c, s_->windowPicture);
    if (s_->windowGc) xcb_free_gc(s_->c, s_->windowGc);
    xcb_flush(s_->c);
  } else if (s_->memory) {
    shmdt(s_->memory);
  }
  xcb_disconnect(s_->c);
}

bool XRenderPresenter::SharedPixmap() const {
  return s_->sharedPixmaps;
}

Result<std::unique_ptr<XRenderPresenter>> XRenderPresenter::Open(const std::string& display,
                                                                 std::uint32_t window) {
  auto say = [](const char* text) { return Failure{text}; };
  auto s = std::make_unique<State>();
  s->c = xcb_connect(display.c_str(), nullptr);
  XRenderPresenter owner(std::move(s));  // disconnects on every way out below
  State& st = *owner.s_;
  xcb_connection_t* c = st.c;
  if (xcb_connection_has_error(c)) return say("cannot connect to the display");
  st.window = window;

  // Both extensions' opcodes are fetched while the bounded wait below runs,
  // so that asking for them later does not block.
  xcb_prefetch_extension_data(c, &xcb_shm_id);
  xcb_prefetch_extension_data(c, &xcb_render_id);
  xcb_prefetch_maximum_request_length(c);
  if (!st.Sync()) return say("the display does not answer");
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
  const xcb_query_extension_reply_t* render = xcb_get_extension_data(c, &xcb_render_id);
  if (!shm || !shm->present) return say("the display has no MIT-SHM");
  if (!render || !render->present) return say("the display has no XRender");

  const xcb_setup_t* setup = xcb_get_setup(c);
  // The pixels go as this machine's 32-bit words, so the display must read
  // them in this machine's byte order.
  constexpr bool kLittle = std::endian::native == std::endian::little;
  if (setup->image_byte_order != (kLittle ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST))
    return say(kLittle ? "the display wants pixels most significant byte first"
                       : "the display wants pixels least significant byte first");
  bool format24 = false;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
    if (it.data->depth == 24)
      format24 = it.data->bits_per_pixel == 32 && it.data->scanline_pad == 32;
  if (!format24) return say("the display has no 24-bit pixmaps of 32 bits a pixel");

  auto shmVersion = xcb_shm_query_version(c);
  auto renderVersion = xcb_render_query_version(c, 0, 11);
  auto formats = xcb_render_query_pict_formats(c);
  auto attributes = xcb_get_window_attributes(c, window);
  Reply<xcb_shm_query_version_reply_t> sv(
      static_cast<xcb_shm_query_version_reply_t*>(st.Await(shmVersion.sequence)));
  Reply<xcb_render_query_version_reply_t> rv(
      static_cast<xcb_render_query_version_reply_t*>(st.Await(renderVersion.sequence)));
  Reply<xcb_render_query_pict_formats_reply_t> pf(
      static_cast<xcb_render_query_pict_formats_reply_t*>(st.Await(formats.sequence)));
  Reply<xcb_get_window_attributes_reply_t> wa(
      static_cast<xcb_get_window_attributes_reply_t*>(st.Await(attributes.sequence)));
  if (!sv || !rv || !pf || !wa) return say("the display does not answer its queries");
  if (rv->major_version == 0 && rv->minor_version < 6)
    return say("the display's XRender is older than 0.6");
  st.sharedPixmaps = sv->shared_pixmaps && sv->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP;
  const xcb_render_pictforminfo_t* source =
      xcb_render_util_find_standard_format(pf.get(), XCB_PICT_STANDARD_RGB_24);
  const xcb_render_pictvisual_t* target = xcb_render_util_find_visual_format(pf.get(), wa->visual);
  if (!source || !target) return say("XRender has no picture format for the window");
  st.sourceFormat = source->id;
  st.windowPicture = xcb_generate_id(c);
  xcb_render_create_picture(c, st.windowPicture, window, target->format, 0, nullptr);
  // Clipped by the window's children, as the composite is.
  st.windowGc = xcb_generate_id(c);
  xcb_create_gc(c, st.windowGc, window, 0, nullptr);
  // A first small buffer proves that the server can attach our shared memory.
  if (!st.MakeBuffer(1, 1) || !st.Sync())
    return say("the display cannot attach this process's shared memory");
  return std::unique_ptr<XRenderPresenter>(new XRenderPresenter(std::move(owner.s_)));
}

Result<Shown> XRenderPresenter::Show(const QRect& dst, const DibLayout& dib, const BYTE* bits,
                                     const QRect& src, const QRegion& clip, const OwnPixels& own) {
  static const Failure kFailed{"the X server failed the video's stretch"};
  State& s = *s_;
  if (!s.ok) return kFailed;
  // Composite coordinates are 16 bits wide; so is any X window. Said before
  // planning, which walks every destination pixel of a side.
  if (dst.width() > INT16_MAX || dst.height() > INT16_MAX) return Shown::kElsewhere;
  s.Plan(dst, src, dib);
  if (!s.fits) return Shown::kElsewhere;
  // The server has read the pixmap for the last frame once it answers a
  // request sent after it; by now that answer is usually there.
  if (s.pending) {
    std::free(s.Await(*s.pending));
    s.pending.reset();
    if (!s.ok) return kFailed;
  }
  s.PutOwn(own);
  QRegion area = clip & QRect(dst.x() + s.u0, dst.y() + s.v0, s.u1 - s.u0, s.v1 - s.v0);
  if (area.isEmpty()) {
    xcb_flush(s.c);
    return Shown::kShown;
  }
  const QRect box = area.boundingRect();
  const QSize size = s.scaled ? QSize(dib.width, dib.height) : box.size();
  if ((s.width != size.width() || s.height != size.height()) &&
      !s.MakeBuffer(size.width(), size.height())) {
    s.ok = false;
    return kFailed;
  }
  auto* pixels = static_cast<std::uint32_t*>(s.memory);
  int lowest = 0, highest = s.height - 1;
  if (s.scaled) {
    // Only the source rows some destination row of the area shows.
    lowest = s.height, highest = -1;
    int decoded = -1;
    for (int v = box.top() - dst.y(); v <= box.bottom() - dst.y(); ++v) {
      int row = int(NearestSample(s.y, v));
      if (row == decoded) continue;
      DecodeRow(dib, bits, row, pixels + std::size_t(row) * std::size_t(s.width));
      decoded = row, lowest = std::min(lowest, row), highest = std::max(highest, row);
    }
  } else {
    // No 16.16 scale gives our rule on this size: the stretch is ours, into
    // the box, and the server copies it.
    QImage view(reinterpret_cast<uchar*>(pixels), s.width, s.height, s.width * 4, kDisplayFormat);
    const QPoint origin = box.topLeft();
    for (const QRect& r : area)
      StretchDibToImage(view, dst.translated(-origin), dib, bits, src, r.translated(-origin));
  }
  xcb_connection_t* c = s.c;
  if (!s.sharedPixmaps)
    xcb_shm_put_image(c, s.pixmap, s.gc, std::uint16_t(s.width), std::uint16_t(s.height), 0,
                      std::uint16_t(lowest), std::uint16_t(s.width),
                      std::uint16_t(highest - lowest + 1), 0, std::int16_t(lowest), 24,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, s.segment, 0);
  if (!s.clipSet || area != s.clip) {
    std::vector<xcb_rectangle_t> rects;
    for (const QRect& r : area)
      rects.push_back({std::int16_t(r.x()), std::int16_t(r.y()), std::uint16_t(r.width()),
                       std::uint16_t(r.height())});
    xcb_render_set_picture_clip_rectangles(c, s.windowPicture, 0, 0, std::uint32_t(rects.size()),
                                           rects.data());
    s.clip = area, s.clipSet = true;
  }
  if (!s.transformSet) {
    xcb_render_transform_t t{std::int32_t(kOne), 0, 0, 0, std::int32_t(kOne), 0, 0, 0,
                             std::int32_t(kOne)};
    if (s.scaled)
      t = {s.x.scale, 0, s.x.offset, 0, s.y.scale, s.y.offset, 0, 0, std::int32_t(kOne)};
    xcb_render_set_picture_transform(c, s.picture, t);
    s.transformSet = true;
  }
  if (s.scaled) {
    // Source coordinates before the transform are destination offsets in dst.
    xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, s.picture, XCB_NONE, s.windowPicture,
                         std::int16_t(s.u0), std::int16_t(s.v0), 0, 0, std::int16_t(dst.x() + s.u0),
                         std::int16_t(dst.y() + s.v0), std::uint16_t(s.u1 - s.u0),
                         std::uint16_t(s.v1 - s.v0));
  } else {
    xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, s.picture, XCB_NONE, s.windowPicture, 0, 0, 0,
                         0, std::int16_t(box.x()), std::int16_t(box.y()),
                         std::uint16_t(box.width()), std::uint16_t(box.height()));
  }
  s.pending = xcb_get_input_focus(c).sequence;
  // An error of these requests is read with the reply, before the next frame.
  xcb_flush(c);
  if (xcb_connection_has_error(c)) return kFailed;
  return Shown::kShown;
}

}  // namespace screen
