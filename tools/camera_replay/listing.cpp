/*
 * Turns pasted v4l2-ctl output into Node values and prints a Node back as such output.
 * ReadListing() has Lines() mend the wrapped lines, then feeds them in order to a Reader, a state
 * machine in which a heading picks the block and the lines after it are read by that block's
 * rules. The reader remembers the node, format and size at hand, so a line's meaning depends on
 * those before it. What several commands say of one path gathers in one Node, and Finish() fills
 * the gaps once the whole text is in. WriteListing() keeps to wording that the Reader's patterns
 * match.
 */
#include "listing.h"

#include "camera/formats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <regex>

namespace camera_replay {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool StartsWith(std::string_view s, std::string_view p) {
  // substr() stops at the end of s, so a text shorter than p compares unequal instead of being
  // read past its end.
  return s.substr(0, p.size()) == p;
}

using camera::FourCcOf;

// All four characters, as v4l2-ctl prints them ('Y16 ').
std::string FourCcText(std::uint32_t f) {
  std::string s;
  // The first character sits in the lowest byte, so the shifts run 0, 8, 16, 24. The shift binds
  // tighter than the mask.
  for (int i = 0; i < 4; ++i) s += char(f >> (8 * i) & 0xff);
  return s;
}

Fraction Reduced(std::uint64_t num, std::uint64_t den) {
  std::uint64_t g = std::gcd(num, den);
  // gcd(0, 0) is 0, so this test also keeps the division off zero.
  if (g > 1) num /= g, den /= g;
  return {std::uint32_t(num), std::uint32_t(den)};
}

// v4l2-ctl prints an interval in seconds and frames a second, to three
// places: the frame rate keeps more of it (7.500 fps is 2/15 s exactly).
Fraction FromFps(double fps) {
  // 30.000 fps becomes 1000/30000 and reduces to 1/30, where the printed 0.033 s would give
  // 33/1000.
  return Reduced(1000, std::uint64_t(std::llround(fps * 1000)));
}
Fraction FromSeconds(double s) {
  return Reduced(std::uint64_t(std::llround(s * 1000)), 1000);
}

// A user's paste joined back where mail wrapped it: a line that ends in a
// blank, followed by one at the left margin that starts no section.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  // The equal sign gives the text after the last newline its own pass, even when it is empty; at
  // then becomes size + 1 and the loop ends.
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view t = Trim(line);
    // Both sides must agree: the line before still has its trailing blank, as lines are stored
    // untrimmed, and this one starts at the margin without looking like a prompt, a heading or a
    // section title. "Size: Discrete " followed by "640x480" becomes one line again, while "Driver
    // Info:" stays on its own.
    bool continues = !lines.empty() && !line.empty() && line.front() != ' ' &&
                     line.front() != '\t' && !lines.back().empty() && lines.back().back() == ' ' &&
                     !StartsWith(t, "$") && !StartsWith(t, "#") && !StartsWith(t, "ioctl:") &&
                     !StartsWith(t, "==") &&
                     !(t.back() == ':' && t.front() >= 'A' && t.front() <= 'Z');
    if (continues)
      lines.back() += line;
    else
      lines.emplace_back(line);
    at = end + 1;
  }
  return lines;
}

// A bare number is a node's number, as v4l2-ctl takes it: "2" gives /dev/video2. A word with a '$'
// is a shell variable left unexpanded and names no node, so callers keep the path they have.
std::optional<std::string> DevicePath(std::string_view word) {
  if (word.empty() || word.find('$') != std::string_view::npos) return std::nullopt;
  if (std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return "/dev/video" + std::string(word);
  if (word.front() == '/') return std::string(word);
  return std::nullopt;
}

// What v4l2-ctl calls its flags, in the parentheses after a fourcc.
void ReadFlags(std::string_view text, Format& f) {
  if (text.find("compressed") != std::string_view::npos) f.compressed = true;
  if (text.find("emulated") != std::string_view::npos) f.emulated = true;
}

// The text inside the outer parentheses that follow `from`, or empty.
std::string_view Parenthesised(std::string_view line, std::size_t from) {
  std::size_t open = line.find('(', from);
  // The last closing parenthesis, so that inner pairs stay in the text: "(Y/CbCr 4:2:0 (N-C))"
  // gives "Y/CbCr 4:2:0 (N-C)".
  std::size_t close = line.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
  return line.substr(open + 1, close - open - 1);
}

// Takes the lines one at a time through Line(), then gives up its nodes through Finish(), which is
// to be called once, at the end, since it moves them out.
class Reader {
 public:
  explicit Reader(std::string name) : name_(std::move(name)) {}

  // The order of the tests matters: commands, notes and headings come first and switch the block,
  // and what none of them takes goes to the block that is open.
  void Line(const std::string& raw) {
    std::string_view t = Trim(raw);
    if (t.empty()) return;
    std::smatch m;
    // The matches in m point into this string, so it needs a name and must outlive their use.
    const std::string line(t);
    // Tested before the '$' below, since a pasted command usually has its prompt in front and
    // would otherwise pass for a note.
    if (line.find("v4l2-ctl") != std::string::npos) {
      // A command: which node the output below is of.
      static const std::regex device(R"((?:^|\s)(?:-d|--device)(?:=|\s*)(\S+))");
      block_ = line.find("--list-devices") != std::string::npos ? kDevices : kNone;
      if (std::regex_search(line, m, device)) {
        if (auto path = DevicePath(m[1].str())) path_ = *path;
      } else {
        path_ = "/dev/video0";  // v4l2-ctl's own default
      }
      return;
    }
    if (t.front() == '$' || t.front() == '#') {
      block_ = kNone;  // another command, or a note
      return;
    }
    // The lazy group leaves a closing "==" out of the path, even with no blank before it.
    if (std::regex_match(line, m, std::regex(R"(==\s*(\S+?)\s*(?:==)?)"))) {
      // A header of a loop's output, or of the camera report.
      if (auto path = DevicePath(m[1].str())) path_ = *path;
      block_ = kNone;
      return;
    }
    if (StartsWith(t, "ioctl: VIDIOC_ENUM_FMT")) {
      block_ = kFormats;
      format_ = nullptr;
      // Makes the node even if no format follows: an empty listing still stands for a device,
      // which Caps() then reports as a metadata node.
      Here();
      return;
    }
    if (StartsWith(t, "Driver Info")) {
      block_ = kInfo;
      Here();
      return;
    }
    // A prefix test, so that "Format Video Capture Multiplanar:" opens the block too.
    if (StartsWith(t, "Format Video Capture")) {
      block_ = kCurrent;
      return;
    }
    if (StartsWith(t, "Streaming Parameters Video Capture")) {
      block_ = kParameters;
      return;
    }
    // --list-devices: "card (bus):" over its nodes, wherever it appears.
    if (t.back() == ':' && t.size() > 3 && t[t.size() - 2] == ')' &&
        t.find(" (") != std::string_view::npos && block_ != kFormats) {
      // The last " (" starts the bus, so a card may have parentheses of its own. In "Cam
      // (usb-1):", 12 characters long, open is 3 and the bus is the 5 characters from 5 on:
      // "usb-1". The 4 taken off are " (" and "):".
      std::size_t open = t.rfind(" (");
      devicesCard_ = std::string(t.substr(0, open));
      devicesBus_ = std::string(t.substr(open + 2, t.size() - open - 4));
      block_ = kDevices;
      return;
    }
    // Paths are only noted here, not made into nodes: a device that appears in --list-devices
    // alone is not in the result.
    if (block_ == kDevices) {
      if (t.front() == '/' && !devicesCard_.empty())
        listedAs_[std::string(t)] = {devicesCard_, devicesBus_};
      return;
    }
    // Closing the block keeps another section's keys out of the node: "Media Driver Info:" has a
    // "Driver name" of its own, which would replace the one from "Driver Info".
    if (t.back() == ':' && t[t.size() - 2] != ' ' && t.find(" : ") == std::string_view::npos &&
        block_ != kFormats) {
      block_ = kNone;  // a section of --all that says nothing of formats (a key without value:
                       // "Serial    :")
      return;
    }
    switch (block_) {
      case kInfo:
        Info(t);
        break;
      case kCurrent:
        Current(t);
        break;
      case kParameters:
        // The rate is turned over into an interval: "30.000 (30/1)" gives 1/30 s. A zero on either
        // side is skipped, as it makes no usable fraction.
        if (std::regex_search(line, m, std::regex(R"(Frames per second\s*:.*\((\d+)/(\d+)\))")) &&
            std::stoul(m[1]) && std::stoul(m[2]))
          Here().currentInterval = Reduced(std::stoul(m[2]), std::stoul(m[1]));
        break;
      case kFormats:
        Formats(line);
        break;
      default:
        break;
    }
  }

  // Done last because --list-devices may come after the node's own output. A card or bus from the
  // node's info block wins over the one listed there, and a made-up one comes last.
  std::vector<Node> Finish() {
    for (Node& n : nodes_) {
      auto listed = listedAs_.find(n.path);
      if (n.card.empty() && listed != listedAs_.end()) n.card = listed->second.first;
      if (n.bus.empty() && listed != listedAs_.end()) n.bus = listed->second.second;
      // The card field holds 31 characters and its end.
      if (n.card.empty()) n.card = name_.substr(0, 31);
      if (n.bus.empty()) n.bus = ("replay:" + n.path).substr(0, 31);
      // Lets the capability bits alone mark a node multi-planar, when no "Type" line did. With
      // both capture bits set, the flag stays as the listing left it.
      if (n.deviceCaps && *n.deviceCaps & V4L2_CAP_VIDEO_CAPTURE_MPLANE &&
          !(*n.deviceCaps & V4L2_CAP_VIDEO_CAPTURE))
        n.multiplanar = true;
    }
    return std::move(nodes_);
  }

 private:
  enum Block { kNone, kInfo, kFormats, kCurrent, kParameters, kDevices };

  // The node of the current path, made on first use, so that blocks from separate commands meet in
  // one Node. The reference holds until the next node is added, which may move them all.
  Node& Here() {
    for (Node& n : nodes_)
      if (n.path == path_) return n;
    nodes_.push_back(Node{.path = path_});
    return nodes_.back();
  }

  static std::optional<std::pair<std::string, std::string>> KeyValue(std::string_view t) {
    // Splits at the first colon, as values hold colons too: "Bus info : usb-0000:00:14.0-1".
    std::size_t colon = t.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return std::pair{std::string(Trim(t.substr(0, colon))), std::string(Trim(t.substr(colon + 1)))};
  }

  void Info(std::string_view t) {
    auto kv = KeyValue(t);
    if (!kv) return;  // a capability's name under its number
    Node& n = Here();
    // Base 16 accepts the 0x in front. The callers check for that prefix first, since stoul()
    // throws on text without digits.
    auto number = [](const std::string& v) { return std::uint32_t(std::stoul(v, nullptr, 16)); };
    if (kv->first == "Driver name")
      n.driver = kv->second;
    else if (kv->first == "Card type")
      n.card = kv->second;
    else if (kv->first == "Bus info")
      n.bus = kv->second;
    else if (kv->first == "Capabilities" && StartsWith(kv->second, "0x"))
      n.capabilities = number(kv->second);
    else if (kv->first == "Device Caps" && StartsWith(kv->second, "0x"))
      n.deviceCaps = number(kv->second);
  }

  void Current(std::string_view t) {
    auto kv = KeyValue(t);
    if (!kv) return;
    Node& n = Here();
    std::smatch m;
    if (kv->first == "Width/Height" &&
        std::regex_match(kv->second, m, std::regex(R"((\d+)/(\d+))")))
      n.currentWidth = std::uint32_t(std::stoul(m[1])),
      n.currentHeight = std::uint32_t(std::stoul(m[2]));
    if (kv->first == "Pixel Format" && std::regex_search(kv->second, m, std::regex("'(.{1,4})'")))
      n.currentFourcc = FourCcOf(m[1].str());
  }

  // Makes the format the current one, to which the size and interval lines that follow belong. The
  // pointer is taken after push_back(), which may move the formats.
  Format& NewFormat(std::uint32_t fourcc) {
    Node& n = Here();
    // The same format listed again adds to the first.
    for (Format& f : n.formats)
      if (f.fourcc == fourcc) return *(format_ = &f);
    n.formats.push_back(Format{.fourcc = fourcc});
    return *(format_ = &n.formats.back());
  }

  void Formats(const std::string& line) {
    static const std::regex entry(R"(^\[\d+\]:\s*'(.{1,4})'\s*(.*)$)");
    static const std::regex oldFourcc(R"(^Pixel Format\s*:\s*'(.{1,4})'\s*(.*)$)");
    static const std::regex discrete(R"(^Size\s*:\s*Discrete\s+(\d+)x(\d+))");
    static const std::regex range(
        R"(^Size\s*:\s*(Stepwise|Continuous)\s+(\d+)x(\d+)\s*-\s*(\d+)x(\d+)(?:\s+with step\s+(\d+)/(\d+))?)");
    static const std::regex intervalDiscrete(
        R"(^Interval\s*:\s*Discrete\s+([0-9.]+)s(?:\s*\(([0-9.]+) fps\))?)");
    static const std::regex intervalRange(
        R"(^Interval\s*:\s*(Stepwise|Continuous)\s+([0-9.]+)s\s*-\s*([0-9.]+)s(?:\s+with step\s+([0-9.]+)s)?)");
    std::smatch m;
    std::string_view t = Trim(line);
    if (StartsWith(t, "Type")) {
      if (t.find("Multiplanar") != std::string_view::npos) Here().multiplanar = true;
      return;
    }
    if (StartsWith(t, "Index")) {
      format_ = nullptr;  // the old layout: the fourcc comes next
      return;
    }
    if (std::regex_match(line, m, entry)) {
      Format& f = NewFormat(FourCcOf(m[1].str()));
      // The search starts behind the fourcc, so a parenthesis within its quotes is not taken for
      // the description's. "[0]: 'MJPG' (Motion-JPEG, compressed)" ends with the description
      // "Motion-JPEG" and compressed set.
      std::string inside(Parenthesised(line, std::size_t(m.position(2))));
      ReadFlags(inside, f);
      // "(Motion-JPEG, compressed)": the flags follow the last comma.
      for (const char* flag : {", compressed", ", emulated"})
        if (auto at = inside.find(flag); at != std::string::npos)
          inside.erase(at, std::string(flag).size());
      if (f.description.empty()) f.description = inside;
      return;
    }
    if (std::regex_match(line, m, oldFourcc)) {
      ReadFlags(m[2].str(), NewFormat(FourCcOf(m[1].str())));
      return;
    }
    if (StartsWith(t, "Name") && format_) {
      if (auto kv = KeyValue(t); kv && format_->description.empty())
        format_->description = kv->second;
      return;
    }
    if (!format_) {
      block_ = kNone;  // not a format's line: the listing has ended
      return;
    }
    std::string s(t);
    if (std::regex_search(s, m, discrete)) {
      FrameSize size{.width = std::uint32_t(std::stoul(m[1])),
                     .height = std::uint32_t(std::stoul(m[2]))};
      for (FrameSize& z : format_->sizes)
        if (z.type == V4L2_FRMSIZE_TYPE_DISCRETE && z.width == size.width &&
            z.height == size.height) {
          size_ = &z;  // listed twice: one size, its intervals merged
          return;
        }
      // Adding may move the sizes, so size_ is set anew right after; the interval lines that
      // follow go to it.
      format_->sizes.push_back(size);
      size_ = &format_->sizes.back();
    } else if (std::regex_search(s, m, range)) {
      FrameSize size{.type = m[1] == "Stepwise" ? std::uint32_t(V4L2_FRMSIZE_TYPE_STEPWISE)
                                                : std::uint32_t(V4L2_FRMSIZE_TYPE_CONTINUOUS),
                     .minWidth = std::uint32_t(std::stoul(m[2])),
                     .maxWidth = std::uint32_t(std::stoul(m[4])),
                     .stepWidth = m[6].matched ? std::uint32_t(std::stoul(m[6])) : 1,
                     .minHeight = std::uint32_t(std::stoul(m[3])),
                     .maxHeight = std::uint32_t(std::stoul(m[5])),
                     .stepHeight = m[7].matched ? std::uint32_t(std::stoul(m[7])) : 1};
      format_->sizes = {size};  // a range is the only answer
      size_ = &format_->sizes.back();
    } else if (size_ && std::regex_search(s, m, intervalDiscrete)) {
      Intervals& i = size_->intervals;
      // A size already given a range of intervals keeps it; a range read later, on the other hand,
      // replaces the discrete ones.
      if (i.type && i.type != V4L2_FRMIVAL_TYPE_DISCRETE) return;
      i.type = V4L2_FRMIVAL_TYPE_DISCRETE;
      Fraction f = m[2].matched ? FromFps(std::stod(m[2])) : FromSeconds(std::stod(m[1]));
      // A rate printed as 0.000 would give a denominator of 0, so it is dropped, as is an interval
      // already there.
      if (f.num && f.den && std::find(i.discrete.begin(), i.discrete.end(), f) == i.discrete.end())
        i.discrete.push_back(f);
    } else if (size_ && std::regex_search(s, m, intervalRange)) {
      Intervals& i = size_->intervals;
      // Assigning the whole struct also empties the discrete list. A missing step becomes 1/1000
      // s, the smallest that three places can show.
      i = {.type = m[1] == "Stepwise" ? std::uint32_t(V4L2_FRMIVAL_TYPE_STEPWISE)
                                      : std::uint32_t(V4L2_FRMIVAL_TYPE_CONTINUOUS),
           .min = FromSeconds(std::stod(m[2])),
           .max = FromSeconds(std::stod(m[3])),
           .step = m[4].matched ? FromSeconds(std::stod(m[4])) : Fraction{1, 1000}};
    } else {
      // An unknown line ends the listing, and what follows is passed over until a heading opens a
      // block again.
      block_ = kNone;
    }
  }

  std::string name_;
  std::vector<Node> nodes_;
  std::string path_ = "/dev/video0";
  Block block_ = kNone;
  // Points into the current node's formats and owns nothing. Null means no format is open, which
  // is how Formats() tells that a size line has nothing to belong to.
  Format* format_ = nullptr;
  FrameSize* size_ = nullptr;
  std::string devicesCard_, devicesBus_;
  std::map<std::string, std::pair<std::string, std::string>> listedAs_;
};

// Rounds to the millisecond, 1/30 to "0.033s", so a discrete interval is written with its rate
// beside it, from which the reader takes the value.
std::string Seconds(Fraction f) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3fs", double(f.num) / f.den);
  return b;
}
std::string Fps(Fraction f) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", double(f.den) / f.num);
  return b;
}
std::string Hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08x", v);
  return b;
}

}  // namespace

std::uint32_t Node::Caps() const {
  // The listed bits stay except for video capture, which gives way to metadata: 0x04200001 becomes
  // 0x04a00000.
  if (formats.empty()) {
    std::uint32_t caps = deviceCaps.value_or(V4L2_CAP_STREAMING);
    return (caps & ~(V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) |
           V4L2_CAP_META_CAPTURE;
  }
  if (deviceCaps) return *deviceCaps;
  return (multiplanar ? V4L2_CAP_VIDEO_CAPTURE_MPLANE : V4L2_CAP_VIDEO_CAPTURE) |
         V4L2_CAP_STREAMING;
}

std::vector<Node> ReadListing(std::string_view text, const std::string& name) {
  Reader reader(name);
  for (const std::string& line : Lines(text)) reader.Line(line);
  return reader.Finish();
}

std::string WriteListing(const Node& node) {
  // The reader takes the node's path from the -d in this line, so it has to come before the
  // blocks.
  std::string out =
      "$ v4l2-ctl -d " + node.path + " --info --get-fmt-video --get-parm --list-formats-ext\n";
  out += "Driver Info:\n";
  out += "\tDriver name      : " + node.driver + "\n";
  out += "\tCard type        : " + node.card + "\n";
  out += "\tBus info         : " + node.bus + "\n";
  // Written only when known, so that reading the text back leaves an unlisted value unset and does
  // not turn it into 0.
  if (node.capabilities) out += "\tCapabilities     : " + Hex(*node.capabilities) + "\n";
  if (node.deviceCaps) out += "\tDevice Caps      : " + Hex(*node.deviceCaps) + "\n";
  const std::string type = node.multiplanar ? "Video Capture Multiplanar" : "Video Capture";
  if (node.currentFourcc) {
    out += "Format " + type + ":\n";
    out += "\tWidth/Height      : " + std::to_string(node.currentWidth) + "/" +
           std::to_string(node.currentHeight) + "\n";
    out += "\tPixel Format      : '" + FourCcText(node.currentFourcc) + "'\n";
  }
  if (node.currentInterval) {
    out += "Streaming Parameters " + type + ":\n";
    out += "\tCapabilities     : timeperframe\n";
    // Denominator over numerator, as this line gives frames a second: 1/30 s is written "30.000
    // (30/1)", and the reader turns it back exactly.
    out += "\tFrames per second: " + Fps(*node.currentInterval) + " (" +
           std::to_string(node.currentInterval->den) + "/" +
           std::to_string(node.currentInterval->num) + ")\n";
  }
  out += "ioctl: VIDIOC_ENUM_FMT\n";
  out += "\tType: " + type + "\n";
  for (std::size_t k = 0; k < node.formats.size(); ++k) {
    const Format& f = node.formats[k];
    std::string flags =
        std::string(f.compressed ? ", compressed" : "") + (f.emulated ? ", emulated" : "");
    // The blank line in front is for the eye; the reader skips it. The flags stand inside the
    // parentheses behind the description, where Formats() looks for them and cuts them off.
    out += "\n\t[" + std::to_string(k) + "]: '" + FourCcText(f.fourcc) + "' (" + f.description +
           flags + ")\n";
    for (const FrameSize& s : f.sizes) {
      if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        out +=
            "\t\tSize: Discrete " + std::to_string(s.width) + "x" + std::to_string(s.height) + "\n";
      } else {
        out += std::string("\t\tSize: ") +
               (s.type == V4L2_FRMSIZE_TYPE_STEPWISE ? "Stepwise " : "Continuous ") +
               std::to_string(s.minWidth) + "x" + std::to_string(s.minHeight) + " - " +
               std::to_string(s.maxWidth) + "x" + std::to_string(s.maxHeight);
        if (s.type == V4L2_FRMSIZE_TYPE_STEPWISE)
          out += " with step " + std::to_string(s.stepWidth) + "/" + std::to_string(s.stepHeight);
        out += "\n";
      }
      const Intervals& i = s.intervals;
      if (i.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
        for (Fraction d : i.discrete)
          out += "\t\t\tInterval: Discrete " + Seconds(d) + " (" + Fps(d) + " fps)\n";
      } else if (i.type == V4L2_FRMIVAL_TYPE_STEPWISE || i.type == V4L2_FRMIVAL_TYPE_CONTINUOUS) {
        out += std::string("\t\t\tInterval: ") +
               (i.type == V4L2_FRMIVAL_TYPE_STEPWISE ? "Stepwise " : "Continuous ") +
               Seconds(i.min) + " - " + Seconds(i.max);
        if (i.type == V4L2_FRMIVAL_TYPE_STEPWISE) out += " with step " + Seconds(i.step);
        // The longest interval is the slowest rate, so max comes first here: 1/30 s to 1/5 s ends
        // in "(5.000-30.000 fps)".
        out += " (" + Fps(i.max) + "-" + Fps(i.min) + " fps)\n";
      }
    }
  }
  return out;
}

}  // namespace camera_replay
