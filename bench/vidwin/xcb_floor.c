/* The cheapest route to vidwin's picture, in plain xcb: the floor under
 * vidwin's whole-process cost. At 15 frames a second it makes a 400 x 300
 * frame of 16 bits (the colour bars, copied in as a driver would, with the
 * frame number in the bottom strip that frame_counter reads), burns a stamp
 * into it (a fixed mask the size of the date text), widens it to 32 bits into
 * a shared-memory pixmap and has the X server stretch it with XRender
 * (nearest filter) over a window (640 x 480 unless told), waiting for the
 * server to have read the pixmap through a later request's reply. No
 * toolkit, no text rendering, no copy of the frame beside the one widening it.
 *
 *   xcb_floor [FRAMES] [LEFT TOP [WIDTH HEIGHT]]   (default 450 frames, 640 x 480 at 0,0; DISPLAY
 * names the server)
 */
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcb_renderutil.h>
#include <xcb/xcbext.h>

enum { kW = 400, kH = 300, kStampW = 220, kStampH = 13 };

static uint16_t frame[kW * kH], bars[kW * kH];

static uint32_t Widen5(uint32_t v) {
  return (v << 3) | (v >> 2);
}

/* The reply to `sequence`, waiting at most two seconds. */
static void* Await(xcb_connection_t* c, unsigned sequence) {
  xcb_flush(c);
  for (int waited = 0; waited < 2000;) {
    xcb_generic_event_t* e;
    while ((e = xcb_poll_for_event(c))) {
      if (e->response_type == 0)
        fprintf(stderr, "xcb_floor: X error %d\n", ((xcb_generic_error_t*)e)->error_code);
      free(e);
    }
    void* reply = NULL;
    xcb_generic_error_t* error = NULL;
    if (xcb_poll_for_reply(c, sequence, &reply, &error)) {
      free(error);
      return reply;
    }
    if (xcb_connection_has_error(c)) break;
    struct pollfd p = {xcb_get_file_descriptor(c), POLLIN, 0};
    poll(&p, 1, 10);
    waited += 10;
  }
  fprintf(stderr, "xcb_floor: the server does not answer\n");
  exit(1);
}

/* The 16.16 scale and offset with which XRender's nearest filter (pixel
 * centres, an exact edge rounded down) picks source pixel u * src / dst for
 * every destination pixel u, as vidwin's stretch does; 0 when none does. */
static int NearestAxis(int src, int dst, int32_t* scale, int32_t* offset) {
  const int64_t one = 65536, ideal = (int64_t)src * one / dst;
  const int64_t tries[] = {ideal, ideal + 1, ideal - 1, ideal + 2, ideal - 2};
  for (int t = 0; t < 5; ++t) {
    int64_t k = tries[t], lo = INT64_MIN, hi = INT64_MAX;
    if (k <= 0) continue;
    for (int64_t u = 0; u < dst && lo <= hi; ++u) {
      int64_t q = u * src / dst;
      if (q * one - k * u > lo) lo = q * one - k * u;
      if (q * one + one - 1 - k * u < hi) hi = q * one + one - 1 - k * u;
    }
    if (lo > hi) continue;
    *scale = (int32_t)k;
    *offset = (int32_t)(lo + (hi - lo) / 2 + 1 - (k + 1) / 2);
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  long frames = argc > 1 ? atol(argv[1]) : 450;
  int left = argc > 3 ? atoi(argv[2]) : 0, top = argc > 3 ? atoi(argv[3]) : 0;
  int dstW = argc > 5 ? atoi(argv[4]) : 640, dstH = argc > 5 ? atoi(argv[5]) : 480;
  int32_t sx, ox, sy, oy;
  if (dstW <= 0 || dstH <= 0 || dstW > 32767 || dstH > 32767 || !NearestAxis(kW, dstW, &sx, &ox) ||
      !NearestAxis(kH, dstH, &sy, &oy))
    return fprintf(stderr, "xcb_floor: no exact nearest-filter transform for %d x %d\n", dstW,
                   dstH),
           1;
  xcb_connection_t* c = xcb_connect(NULL, NULL);
  if (xcb_connection_has_error(c)) return fprintf(stderr, "xcb_floor: cannot open display\n"), 1;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
  const xcb_query_extension_reply_t* render = xcb_get_extension_data(c, &xcb_render_id);
  if (!shm || !shm->present || !render || !render->present)
    return fprintf(stderr, "xcb_floor: the display lacks MIT-SHM or XRender\n"), 1;
  xcb_shm_query_version_reply_t* sv = Await(c, xcb_shm_query_version(c).sequence);
  if (!sv || !sv->shared_pixmaps) return fprintf(stderr, "xcb_floor: no shared pixmaps\n"), 1;
  free(sv);
  xcb_render_query_pict_formats_reply_t* formats =
      Await(c, xcb_render_query_pict_formats(c).sequence);

  xcb_window_t window = xcb_generate_id(c);
  uint32_t values[] = {screen->black_pixel, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, (int16_t)left, (int16_t)top,
                    (uint16_t)dstW, (uint16_t)dstH, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, window);

  int id = shmget(IPC_PRIVATE, kW * kH * 4, IPC_CREAT | 0600);
  uint32_t* pixels = shmat(id, NULL, 0);
  xcb_shm_seg_t segment = xcb_generate_id(c);
  xcb_shm_attach(c, segment, (uint32_t)id, 0);
  free(Await(c, xcb_get_input_focus(c).sequence));
  shmctl(id, IPC_RMID, NULL);
  xcb_pixmap_t pixmap = xcb_generate_id(c);
  xcb_shm_create_pixmap(c, pixmap, window, kW, kH, 24, segment, 0);

  xcb_render_picture_t source = xcb_generate_id(c), target = xcb_generate_id(c);
  xcb_render_create_picture(
      c, source, pixmap,
      xcb_render_util_find_standard_format(formats, XCB_PICT_STANDARD_RGB_24)->id, 0, NULL);
  xcb_render_create_picture(
      c, target, window, xcb_render_util_find_visual_format(formats, screen->root_visual)->format,
      0, NULL);
  xcb_render_set_picture_filter(c, source, 7, "nearest", 0, NULL);
  xcb_render_transform_t t = {sx, 0, ox, 0, sy, oy, 0, 0, 65536};
  xcb_render_set_picture_transform(c, source, t);

  /* Eight colour bars of 15 bits: white, cyan, magenta, red, green, blue, grey, black. */
  const uint16_t colours[8] = {0x7fff, 0x03ff, 0x7c1f, 0x7c00, 0x03e0, 0x001f, 0x4210, 0x0000};
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) bars[y * kW + x] = colours[x * 8 / kW];

  struct timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  unsigned pending = 0;
  for (long n = 0; n < frames; ++n) {
    next.tv_nsec += 1000000000L / 15;
    if (next.tv_nsec >= 1000000000L) next.tv_nsec -= 1000000000L, ++next.tv_sec;
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);

    /* The driver's frame: the bars, the number in 16 blocks of the bottom strip. */
    memcpy(frame, bars, sizeof frame);
    for (int y = kH - kH / 16; y < kH; ++y)
      for (int x = 0; x < kW; ++x) frame[y * kW + x] = (n >> (15 - x * 16 / kW) & 1) ? 0x03e0 : 0;
    /* The stamp: yellow where a mask the size of the date text says so. */
    for (int y = 0; y < kStampH; ++y)
      for (int x = 0; x < kStampW; ++x)
        if ((x + y) % 3 == 0) frame[y * kW + x] = 0x7fe0;

    if (pending) free(Await(c, pending)); /* the server is done with the pixmap */
    for (int y = 0; y < kH; ++y) {
      const uint16_t* in = frame + y * kW;
      uint32_t* out = pixels + y * kW;
      for (int x = 0; x < kW; ++x) {
        uint32_t v = in[x];
        out[x] =
            0xff000000u | Widen5(v >> 10 & 31) << 16 | Widen5(v >> 5 & 31) << 8 | Widen5(v & 31);
      }
    }
    xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, source, XCB_NONE, target, 0, 0, 0, 0, 0, 0,
                         (uint16_t)dstW, (uint16_t)dstH);
    pending = xcb_get_input_focus(c).sequence;
    xcb_flush(c);
  }
  if (pending) free(Await(c, pending));
  free(formats);
  xcb_disconnect(c);
  shmdt(pixels);
  return 0;
}
