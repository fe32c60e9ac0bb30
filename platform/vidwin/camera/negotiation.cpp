/*
 * Picks the format and size vidwin takes from a camera's list, and words the reason. Negotiate
 * turns the usable offers into candidates, narrows a pool of them by rate, colour and coverage,
 * then sorts what is left; the order of these steps is what ranks the rules. Size and interval are
 * settled per candidate beforehand, the part shown only for the winner. The text in `why` is built
 * from the same flags as the choice, so a changed rule needs its wording changed too.
 */
#include "camera/negotiation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace camera {

namespace {

constexpr double kEnoughFps = 15, kWantedFps = 30;
const std::uint32_t kBgr3 = FourCcOf("BGR3");

std::string SizeText(FrameSize s) {
  return std::to_string(s.width) + " x " + std::to_string(s.height);
}

// One step along a range: `want` if on a step, else the next step up
// within `hi`, else the last step.
int FitOne(int want, int lo, int hi, int step) {
  // A step of 0 would divide by zero below; a hi under lo leaves lo as the one size.
  step = std::max(step, 1);
  hi = std::max(lo, hi);
  // The last step may lie below hi: from 160 to 650 by 16 it is 160 + 30 * 16 = 640.
  const int last = lo + (hi - lo) / step * step;
  if (want <= lo) return lo;
  if (want >= last) return last;
  // Adding step - 1 rounds up: from 160 by 16, 401 gives 160 + 16 * 16 = 416, while 400 stays 400.
  return lo + (want - lo + step - 1) / step * step;
}

// The best rate listed for a size: its shortest interval. Unknown when none
// is listed.
std::optional<double> BestFps(const SizeOffer& s) {
  std::optional<double> best;
  for (const Interval& i : s.intervals)
    if (i.numerator && i.denominator) best = std::max(best.value_or(0), i.fps());
  return best;
}

// The listed interval nearest 30 fps; a range is clamped to.
std::optional<Interval> NearestThirty(const SizeOffer& s) {
  if (s.intervalRange && s.intervals.size() >= 2) {
    const Interval lo = s.intervals[0], hi = s.intervals[1];  // shortest and longest
    if (!lo.numerator || !hi.numerator) return std::nullopt;
    // The shortest interval is the fastest rate, so a range wholly below 30 fps gives its fast end
    // and one wholly above it its slow end; 1/60 to 1/5 holds 30 fps and gives 1/30.
    if (lo.fps() <= kWantedFps) return lo;
    if (hi.fps() >= kWantedFps) return hi;
    return Interval{1, std::uint32_t(kWantedFps)};
  }
  // The comparison is strict: of 25 and 35 fps, equally far off, the one listed first stays.
  std::optional<Interval> best;
  for (const Interval& i : s.intervals)
    if (i.numerator && i.denominator &&
        (!best || std::abs(i.fps() - kWantedFps) < std::abs(best->fps() - kWantedFps)))
      best = i;
  return best;
}

struct Candidate {
  const FormatOffer* offer;
  const PixelFormat* format;  // null: a format libv4l2 emulates
  FrameSize size;
  std::optional<double> fps;
  std::optional<Interval> interval;
  int cost;
  // An unknown rate counts as fast; the 0.01 lets in a 15 fps listed as a slightly longer
  // interval.
  bool fast() const { return !fps || *fps >= kEnoughFps - 0.01; }
};

bool Covers(FrameSize s, FrameSize want) {
  return s.width >= want.width && s.height >= want.height;
}
long long Area(FrameSize s) {
  return (long long)s.width * s.height;
}

}  // namespace

Crop CentreCrop(FrameSize size, FrameSize want) {
  if (SameShape(size, want)) return {0, 0, size.width, size.height};
  int w = size.width, h = size.height;
  // Cross products compare the shapes without rounding, and the side that is too long is trimmed:
  // 1280 x 720 for 400 x 300 keeps its height and takes 720 * 400 / 300 = 960 columns, from x =
  // 160 on.
  if ((long long)w * want.height > (long long)h * want.width)
    w = int((long long)h * want.width / want.height);
  else
    h = int((long long)w * want.height / want.width);
  // Clearing the lowest bit makes a side even; a side of 1 would become 0, hence the floor of 1.
  w = std::max(1, w & ~1), h = std::max(1, h & ~1);
  return {(size.width - w) / 2 & ~1, (size.height - h) / 2 & ~1, w, h};
}

namespace {

// The first few fourccs of a group of the table, and how many more.
std::string Some(bool (*in)(const PixelFormat&)) {
  std::string text;
  int n = 0;
  // n counts every match but only the first three are named, so five matches end in "and 2 more".
  for (const PixelFormat& f : PixelFormats())
    if (in(f) && n++ < 3) text += (text.empty() ? "" : ", ") + FourCcText(f.fourcc);
  return n > 3 ? text + " and " + std::to_string(n - 3) + " more" : text;
}

// What vidwin and libv4l2 convert, for a camera that offers neither.
std::string Converted() {
  using enum Family;
  return "vidwin converts YUV (" + Some([](const PixelFormat& f) {
           return f.family == kPacked422 || f.family == kSemiPlanar || f.family == kPlanar;
         }) +
         "), grey (" + Some([](const PixelFormat& f) { return f.family == kGrey; }) + "), RGB (" +
         Some([](const PixelFormat& f) { return f.family == kPackedRgb; }) + ") and JPEG (" +
         Some([](const PixelFormat& f) { return f.family == kJpeg; }) + "), libv4l2 " +
         Some([](const PixelFormat& f) { return f.family == kLibv4l2; });
}

std::string Offered(std::span<const FormatOffer> offers) {
  std::string text;
  for (const FormatOffer& o : offers) {
    if (o.emulated) continue;
    const PixelFormat* f = FindPixelFormat(o.fourcc);
    text += (text.empty() ? "" : ", ") + FourCcText(o.fourcc);
    if (f) text += " (" + std::string(f->name) + ")";
  }
  return text.empty() ? "no formats" : text;
}

}  // namespace

bool SameShape(FrameSize a, FrameSize b) {
  if (a.width < 1 || a.height < 1 || b.width < 1 || b.height < 1) return false;
  // The 2 % is taken of b's ratio: 1366 x 768 (1.779) matches 1280 x 720 (1.778), but 352 x 288
  // (1.222) does not match 640 x 480 (1.333).
  const double ra = double(a.width) / a.height, rb = double(b.width) / b.height;
  return std::abs(ra - rb) <= 0.02 * rb;
}

FrameSize Fit(const SizeOffer& s, FrameSize want) {
  if (!s.stepwise()) return s.min;
  // Each side is stepped on its own, so the size may come out in another shape than `want`; the
  // crop makes up for that.
  return {FitOne(want.width, s.min.width, s.max.width, s.step.width),
          FitOne(want.height, s.min.height, s.max.height, s.step.height)};
}

platform::Result<Choice> Negotiate(std::span<const FormatOffer> offers, FrameSize want) {
  std::vector<Candidate> all;
  auto add = [&](const FormatOffer& o, const PixelFormat* f, int cost) {
    if (o.sizes.empty()) {
      all.push_back({&o, f, want, std::nullopt, std::nullopt, cost});
      return;
    }
    for (const SizeOffer& s : o.sizes) {
      FrameSize size = Fit(s, want);
      if (size.width < 1 || size.height < 1) continue;
      all.push_back({&o, f, size, BestFps(s), NearestThirty(s), cost});
    }
  };
  for (const FormatOffer& o : offers) {
    const PixelFormat* f = FindPixelFormat(o.fourcc);
    if (!o.emulated && f && f->family != Family::kUnusable) add(o, f, f->cost);
  }
  // A camera format the table does not know may still be libv4l2's to
  // convert: then it lists its conversions, and one of them is taken.
  if (all.empty())
    for (const FormatOffer& o : offers)
      if (o.emulated && o.fourcc == kBgr3) add(o, nullptr, FindPixelFormat(o.fourcc)->cost + 1000);
  if (all.empty()) return platform::Failure{"it offers " + Offered(offers) + "; " + Converted()};

  const bool anyFast =
      std::any_of(all.begin(), all.end(), [](const Candidate& c) { return c.fast(); });
  // These point into `all`, which must not grow from here on.
  std::vector<const Candidate*> pool;
  for (const Candidate& c : all)
    if (c.fast() || !anyFast) pool.push_back(&c);
  // A grey picture where the camera has colour would lose it, however
  // cheap: grey only when nothing else is offered.
  auto grey = [](const Candidate* c) { return c->format && c->format->family == Family::kGrey; };
  const bool greyOnly = std::all_of(pool.begin(), pool.end(), grey);
  if (!greyOnly) std::erase_if(pool, grey);
  // Asked once grey is gone, so a large grey size does not count as covering while a smaller
  // colour one is left.
  const bool anyCovers = std::any_of(pool.begin(), pool.end(),
                                     [&](const Candidate* c) { return Covers(c->size, want); });
  if (anyCovers) std::erase_if(pool, [&](const Candidate* c) { return !Covers(c->size, want); });
  // Stable: at equal merit the camera's order holds.
  std::stable_sort(pool.begin(), pool.end(), [&](const Candidate* a, const Candidate* b) {
    // Shape goes before area: for 400 x 300, 640 x 480 beats the smaller 640 x 360. Without a
    // covering size shape plays no part.
    if (anyCovers) {
      const bool sa = SameShape(a->size, want), sb = SameShape(b->size, want);
      if (sa != sb) return sa;
      if (Area(a->size) != Area(b->size)) return Area(a->size) < Area(b->size);
    } else if (Area(a->size) != Area(b->size)) {
      return Area(a->size) > Area(b->size);
    }
    return a->cost < b->cost;
  });
  // The pool is not empty: each filter above removes candidates only when others are known to
  // remain.
  const Candidate& best = *pool.front();

  Choice choice;
  choice.fourcc = best.offer->fourcc;
  choice.request =
      best.format && best.format->family == Family::kLibv4l2 ? kBgr3 : best.offer->fourcc;
  choice.size = best.size;
  choice.crop = CentreCrop(best.size, want);
  choice.interval = best.interval;

  // Said only where the camera says its rates.
  const std::string pace = anyFast && best.fps ? " at 15 fps or more" : "";
  if (!anyCovers)
    choice.why = "the largest size it offers" + pace + " (none covers " + SizeText(want) + ")";
  else if (SameShape(best.size, want))
    choice.why = "the smallest size of the picture's shape that covers " + SizeText(want) + pace;
  else
    choice.why =
        "the smallest size that covers " + SizeText(want) + pace + ", none in the picture's shape";
  if (!anyFast) choice.why += "; no size reaches 15 fps";
  int atThatSize = 0;
  // Counts rivals of other formats still in the pool, so cost is given as a reason only where it
  // had a choice to make.
  for (const Candidate* c : pool) atThatSize += c->size == best.size && c->offer != best.offer;
  if (atThatSize) choice.why += "; of the formats there the cheapest to convert";
  if (!(choice.crop == Crop{0, 0, best.size.width, best.size.height}))
    choice.why += "; its centre " + SizeText({choice.crop.width, choice.crop.height}) +
                  " shown, so faces keep their shape";
  if (!best.format)
    choice.why += "; vidwin converts none of its own formats, libv4l2 converts one of them to BGR3";
  else if (choice.request != choice.fourcc)
    choice.why +=
        "; libv4l2 converts " + FourCcText(choice.fourcc) + " to " + FourCcText(choice.request);
  return choice;
}

std::string DescribeChoice(const Choice& c, FrameSize want) {
  std::string rate;
  if (c.interval) {
    char text[32];
    // Rounded to thousandths, so 30000/1001 reads 29.97.
    std::snprintf(text, sizeof text, " at %g fps", std::round(c.interval->fps() * 1000) / 1000);
    rate = text;
  }
  return "takes " + FourCcText(c.fourcc) + " " + SizeText(c.size) + rate + " for frames of " +
         SizeText(want) + ": " + c.why;
}

}  // namespace camera
