// huekeep when its files, its clipboard and its display misbehave, run as a
// user runs it: a read-only or full file system, a file-size limit, an output
// name that is a directory or in no directory, a bitmap name that is no
// regular file, a folder where another user swaps names for links, clipboard
// owners that go away in mid-transfer, answer once or send without end, a
// display that never answers or goes away. Each gives its message and status,
// leaves no half-written file and keeps an existing palette file as it was.
//
// Read-only and full file systems are real: a tmpfs mounted in a mount
// namespace of this test's own (root can write to any directory whose mode
// says otherwise, but not to a read-only mount). Where mounting is not
// allowed, a directory without write permission stands in for the read-only
// one when the test does not run as root, and a file-size limit (RLIMIT_FSIZE,
// which the program inherits) for the full disk.
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "bmp_fixture.h"
#include "cut_client.h"
#include "display_proxy.h"
#include "harness.h"
#include "x_selection.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

const std::string kHuekeep = HUEKEEP_PATH;
const std::string kOwner = VANISHING_OWNER_PATH;
const std::string kOldPalette = "an existing palette file";

bool canMount = false;  // set in main: a private mount namespace was made

std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// A small tmpfs over a folder of its own; unmounted again at the end.
class Tmpfs {
 public:
  explicit Tmpfs(const std::string& path, const std::string& size = "64k") : path_(path) {
    fs::create_directory(path);
    mounted_ = canMount && mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                                 ("size=" + size).c_str()) == 0;
    EXPECT_EQ(mounted_, canMount) << "a private mount namespace, yet no tmpfs";
  }
  ~Tmpfs() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool MakeReadOnly() {
    return mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                 nullptr) == 0;
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

// Runs what follows with files limited to `bytes` (RLIMIT_FSIZE): writes
// past it fail, as on a full disk, or end the process with SIGXFSZ unless it
// ignores that.
std::vector<std::string> FileSizeLimit(rlim_t bytes) {
  return {"/usr/bin/prlimit", "--fsize=" + std::to_string(bytes)};
}

// Fills the file system of `dir` until not one more byte fits.
void FillUp(const std::string& dir) {
  FILE* f = std::fopen((dir + "/filler").c_str(), "wb");
  ASSERT_TRUE(f);
  std::setvbuf(f, nullptr, _IONBF, 0);
  const std::string block(512, 'x');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
  }
  while (std::fputc('x', f) != EOF) {
  }
  std::fclose(f);
}

struct Outcome {
  std::string out;
  int status;
};

// Runs `huekeep 0 <dir>/PIC.BMP` headless (through `wrapper`, if any) and
// checks what every failure must keep: the message and status, the old
// palette file as it was, and no file added (no temporary left behind).
void ExpectRefused(const std::string& dir, const std::string& bitmap, const Outcome& expected,
                   const std::string& palette, std::vector<std::string> wrapper = {}) {
  const std::set<std::string> before = Listing(dir);
  const bool hadPalette = fs::is_regular_file(palette);
  wrapper.insert(wrapper.end(), {kHuekeep, "0", bitmap});
  RunResult r = RunProgram(Launch{wrapper}, 20s);
  ASSERT_FALSE(r.timed_out) << "huekeep hangs";
  EXPECT_EQ(r.out, expected.out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, expected.status);
  EXPECT_EQ(Listing(dir), before) << "a file was added or removed";
  if (hadPalette) {
    EXPECT_EQ(ReadFile(palette), kOldPalette);
  }
}

TEST(HuekeepFaults, AReadOnlyFolderKeepsItsPaletteFile) {
  TempDir top;
  const std::string dir = top / "ro";
  Tmpfs tmpfs(dir);
  if (!tmpfs.mounted()) {
    fs::create_directory(dir);
    if (geteuid() == 0) GTEST_SKIP() << "root without mounting: no folder is read-only to root";
  }
  WriteFile(dir + "/PIC.BMP", fixture::Bmp{}.Bytes());
  WriteFile(dir + "/PIC.PAL", kOldPalette);
  if (tmpfs.mounted()) {
    ASSERT_TRUE(tmpfs.MakeReadOnly());
  } else {
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  }
  ExpectRefused(dir, dir + "/PIC.BMP", {"cannot open\n", 3}, dir + "/PIC.PAL");
  if (!tmpfs.mounted()) fs::permissions(dir, fs::perms::owner_all);
}

TEST(HuekeepFaults, AFullDiskKeepsThePaletteFileAndLeavesNoPart) {
  TempDir top;
  const std::string dir = top / "full";
  Tmpfs tmpfs(dir, "32k");
  if (!tmpfs.mounted()) fs::create_directory(dir);
  WriteFile(dir + "/PIC.BMP", fixture::Bmp{}.Bytes());
  WriteFile(dir + "/PIC.PAL", kOldPalette);
  if (tmpfs.mounted()) {
    FillUp(dir);
    ExpectRefused(dir, dir + "/PIC.BMP", {"cannot write\n", 3}, dir + "/PIC.PAL");
  } else {
    ExpectRefused(dir, dir + "/PIC.BMP", {"cannot write\n", 3}, dir + "/PIC.PAL",
                  FileSizeLimit(1000));
  }
}

// A file-size limit (`ulimit -f`) below the palette file's 1048 bytes is a
// write that fails, not the end of the run.
TEST(HuekeepFaults, AFileSizeLimitIsAWriteThatFails) {
  TempDir dir;
  WriteFile(dir / "PIC.BMP", fixture::Bmp{}.Bytes());
  WriteFile(dir / "PIC.PAL", kOldPalette);
  for (rlim_t limit : {100, 1000}) {
    SCOPED_TRACE(limit);
    ExpectRefused(dir.path(), dir / "PIC.BMP", {"cannot write\n", 3}, dir / "PIC.PAL",
                  FileSizeLimit(limit));
  }
}

TEST(HuekeepFaults, AnOutputNameThatIsAFolderStaysAFolder) {
  TempDir dir;
  WriteFile(dir / "PIC.BMP", fixture::Bmp{}.Bytes());
  fs::create_directory(dir / "PIC.PAL");
  WriteFile(dir / "PIC.PAL/inside", "kept");
  ExpectRefused(dir.path(), dir / "PIC.BMP", {"cannot write\n", 3}, dir / "PIC.PAL");
  EXPECT_TRUE(fs::is_directory(dir / "PIC.PAL"));
  EXPECT_EQ(ReadFile(dir / "PIC.PAL/inside"), "kept");
}

TEST(HuekeepFaults, ABitmapNameThatIsNoRegularFileIsRefusedAtOnce) {
  TempDir dir;
  fs::create_directory(dir / "FOLDER.BMP");
  ASSERT_EQ(mkfifo((dir / "FIFO.BMP").c_str(), 0600),
            0);  // no writer: reading it would wait forever
  WriteFile(dir / "FIFO.PAL", kOldPalette);
  WriteFile(dir / "FOLDER.PAL", kOldPalette);
  for (const std::string& name : {dir / "FOLDER.BMP", dir / "FIFO.BMP"}) {
    SCOPED_TRACE(name);
    ExpectRefused(dir.path(), name, {"Cannot load bitmap from file\n", 3},
                  fs::path(name).replace_extension(".PAL"));
  }
  // A device that never ends; its palette file would be /dev/zero.PAL.
  RunResult r = RunProgram(Launch{{kHuekeep, "0", "/dev/zero"}}, 20s);
  ASSERT_FALSE(r.timed_out) << "huekeep reads /dev/zero";
  EXPECT_EQ(r.out, "Cannot load bitmap from file\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_FALSE(fs::exists("/dev/zero.PAL"));
}

// Another user who may write the palette file's folder (mode 0777, no sticky
// bit) swaps every new name in it for a symlink to a file outside, as fast as
// inotify tells of it, while huekeep runs again and again. Whatever the
// swapper wins, no file outside the folder may change.
class Swapper {
 public:
  Swapper(const std::string& dir, const std::string& victim, const std::set<std::string>& keep) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // Someone else: as root, the user nobody.
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
      int watch = inotify_init1(IN_CLOEXEC);
      if (watch < 0 || inotify_add_watch(watch, dir.c_str(), IN_CREATE) < 0) _exit(3);
      if (write(ready[1], "r", 1) != 1) _exit(4);
      alignas(inotify_event) char events[4096];
      for (int idle = 0; idle < 600;) {  // ends by itself after a minute without news
        pollfd p{watch, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
          ++idle;
          continue;
        }
        idle = 0;
        ssize_t n = read(watch, events, sizeof events);
        for (char* at = events; n > 0 && at < events + n;) {
          auto* e = reinterpret_cast<inotify_event*>(at);
          at += sizeof(inotify_event) + e->len;
          if (e->len == 0 || keep.count(e->name)) continue;
          const std::string name = dir + "/" + e->name;
          // A swap that fails only loses this round of the race.
          if (unlink(name.c_str()) == 0 && symlink(victim.c_str(), name.c_str()) != 0) continue;
        }
      }
      _exit(0);
    }
    close(ready[1]);
    char c = 0;
    started_ = pid_ > 0 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
  }
  ~Swapper() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return started_; }

 private:
  pid_t pid_ = -1;
  bool started_ = false;
};

TEST(HuekeepFaults, ASwappedLinkInAWritableFolderWritesNothingOutsideIt) {
  TempDir top;
  fs::permissions(top.path(), fs::perms::others_exec | fs::perms::group_exec,
                  fs::perm_options::add);
  const std::string dir = top / "shared";
  fs::create_directory(dir);
  fs::permissions(dir, fs::perms::all);  // 0777, no sticky bit
  const std::string victim = top / "precious";
  const std::string precious = "not a palette, and not to be one";
  WriteFile(victim, precious);
  WriteFile(dir + "/PIC.BMP", fixture::Bmp{}.Bytes());
  const std::set<std::string> outside = Listing(top.path());
  const fs::perms victimPerms = fs::status(victim).permissions();

  Swapper swapper(dir, victim, {"PIC.BMP", "PIC.PAL"});
  ASSERT_TRUE(swapper.started());
  const int kRuns = 300;
  int written = 0, refused = 0;
  for (int run = 0; run < kRuns && ReadFile(victim) == precious; ++run) {
    RunResult r = RunProgram(Launch{{kHuekeep, "0", dir + "/PIC.BMP"}}, 20s);
    ASSERT_FALSE(r.timed_out);
    if (r.status == 0) {
      ++written;
    } else {
      EXPECT_EQ(r.out, "cannot write\n") << "run " << run;
      EXPECT_EQ(r.status, 3) << "run " << run;
      ++refused;
    }
  }
  EXPECT_TRUE(ReadFile(victim) == precious)
      << "written through a swapped link after " << written + refused << " runs";
  EXPECT_EQ(Listing(top.path()), outside);
  EXPECT_EQ(fs::status(victim).permissions(), victimPerms) << "its permissions changed";
  std::printf("link swap: %d runs, %d written, %d refused as raced\n", written + refused, written,
              refused);
}

// On a private X server: the clipboard cases. With a display the message
// goes to the text window; its text is read back by selecting and copying
// it, as a user would.
class HuekeepClipboardFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new XServer(800, 600); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  const XServer& server() { return *server_; }

  void Tool(const std::vector<std::string>& argv) {
    RunResult r = RunProgram(Launch{argv, server_}, 10s);
    EXPECT_EQ(r.status, 0) << argv[0] << ": " << r.err;
  }

  // Runs huekeep 1 <name>, reads its message line from the text window,
  // closes the window and returns the line and the exit status. `whileUp`
  // is called with the process id while the window is up.
  Outcome RunWithMessage(const std::string& name, const std::function<void(pid_t)>& whileUp = {},
                         Millis bound = 30s) {
    Process p(Launch{{kHuekeep, "1", name}, server_});
    const std::string title = "(Inactive " + fs::canonical(kHuekeep).string().substr(0, 79) + ")";
    std::optional<Window> window;
    EXPECT_TRUE(WaitUntil(
        [&] {
          window = FindWindow(server(), title, p.pid(), 100ms);
          return window.has_value() || !p.running();
        },
        bound))
        << "no text window; stdout: " << p.out() << " stderr: " << p.err();
    if (!window) return {"", p.wait(1s).value_or(-1)};
    if (whileUp) whileUp(p.pid());
    Tool({"/usr/bin/xdotool", "windowfocus", "--sync", std::to_string(*window)});
    Tool({"/usr/bin/xdotool", "key", "ctrl+a", "ctrl+c"});
    std::string text;
    WaitUntil(
        [&] {
          text =
              RunProgram(Launch{{"/usr/bin/xclip", "-o", "-selection", "clipboard"}, server_}, 5s)
                  .out;
          return !text.empty();
        },
        5s);
    CloseWindow(server(), *window);
    std::optional<int> status = p.wait(10s);
    EXPECT_TRUE(status) << "did not end when its window was closed";
    if (!text.empty() && text.back() != '\n') text += '\n';
    return {text, status.value_or(-1)};
  }

  // Waits until `owner` has taken the clipboard.
  void AwaitOwner(Process& owner) {
    ASSERT_TRUE(WaitUntil([&] { return owner.out() == "owned\n" || !owner.running(); }, 10s));
    ASSERT_EQ(owner.out(), "owned\n") << owner.err();
  }

  static XServer* server_;
};
XServer* HuekeepClipboardFaults::server_ = nullptr;

// A display that takes the connection and never answers (a stopped server)
// is no display: the line goes to standard output and the run ends, after a
// bounded wait for the answer.
TEST(HuekeepDisplayFaults, ADisplayThatNeverAnswersIsNoDisplay) {
  XServer server(320, 240);
  TempDir dir;
  FrozenServer frozen(server);
  struct Case {
    std::vector<std::string> argv;
    std::string line;
  } cases[] = {
      {{kHuekeep, "0", dir / "NONE.BMP"}, "Cannot load bitmap from file\n"},
      {{kHuekeep, "1", dir / "CLIP"}, "No bitmap image on clipboard\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv[1]);
    RunResult r = RunProgram(Launch{c.argv, &server}, 60s);
    ASSERT_FALSE(r.timed_out) << "huekeep waits for the display for ever";
    EXPECT_EQ(r.out, c.line);
    EXPECT_EQ(r.err, "no display to use (X display \"" + server.display() +
                         "\" does not answer); continuing without one\n");
    EXPECT_EQ(r.status, 3);
  }
  EXPECT_EQ(Listing(dir.path()), std::set<std::string>{});
}

// The display goes away while the text window shows a failure: the failure
// was reported, so the status is still that of a failure (3), not that of a
// failure nobody handled (1).
TEST(HuekeepDisplayFaults, ALostDisplayWhileTheWindowIsUpKeepsTheStatus) {
  auto server = std::make_unique<XServer>(320, 240);
  TempDir dir;
  Process p(Launch{{kHuekeep, "0", dir / "NONE.BMP"}, server.get()});
  const std::string title = "(Inactive " + fs::canonical(kHuekeep).string().substr(0, 79) + ")";
  ASSERT_TRUE(FindWindow(*server, title, p.pid(), 30s)) << p.err();
  server.reset();
  std::optional<int> status = p.wait(30s);
  ASSERT_TRUE(status) << "huekeep outlives its display";
  EXPECT_EQ(*status, 3) << p.err();
}

// The connection is cut as soon as huekeep shows its text window, before
// the run has ended: its lines were being written, so the status is still
// the run's own (3 for a failure, 2 for the usage text), not 1.
TEST(HuekeepDisplayFaults, AConnectionCutWhileTheLinesAreWrittenKeepsTheStatus) {
  TempDir dir;
  struct Case {
    std::vector<std::string> argv;
    int status;
  } cases[] = {
      {{kHuekeep, "0", dir / "NONE.BMP"}, 3},
      {{kHuekeep}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.size());
    XServer server(320, 240);
    WatchShownWindows(server.x());
    Process p(Launch{c.argv, &server});
    ASSERT_TRUE(CutClientOfNextShownWindow(server.x(), 30000))
        << "no window; " << p.out() << p.err();
    std::optional<int> status = p.wait(30s);
    ASSERT_TRUE(status) << "huekeep outlives its connection";
    EXPECT_EQ(*status, c.status) << p.out() << p.err();
  }
}

// Another client grabs the server as huekeep's text window or failure box
// is shown, before it is on the screen, and holds the grab (up to 50 s):
// huekeep ends without waiting for it, the line on standard output or the
// failure report on standard error, with the run's status.
TEST(HuekeepDisplayFaults, AGrabWhileTheWindowIsPutUpHoldsTheRunNoLonger) {
  TempDir dir;
  WriteFile(dir / "BAD.BMP", "BMno bitmap at all");
  const struct {
    std::string name, out, report;
    int status;
  } cases[] = {
      {dir / "NONE.BMP", "Cannot load bitmap from file\n", "", 3},
      {dir / "BAD.BMP", "", "Application Error: EInvalidGraphic: Not a valid bitmap: ", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XServer server(320, 240);
    WatchShownWindows(server.x());
    Process p(Launch{{kHuekeep, "0", c.name}, &server});
    ASSERT_TRUE(GrabServerAtNextShownWindow(server.x(), 30000))
        << "no window; " << p.out() << p.err();
    std::optional<int> status = p.wait(50s);
    UngrabServer(server.x());
    ASSERT_TRUE(status) << "huekeep waits as long as the grab";
    EXPECT_EQ(*status, c.status);
    EXPECT_EQ(p.out(), c.out);
    const std::string note = "no display to use (display " + server.display() +
                             " does not answer); continuing without one\n";
    EXPECT_EQ(p.err().substr(0, note.size() + c.report.size()), note + c.report);
  }
}

// The probe found the display answering, and then, as Qt connects for the
// text window, the server stops or Qt's connection is cut at points of its
// start: the lines go to standard output with the run's status, after a note
// that says why, never a hang or a death by a signal.
TEST(HuekeepDisplayFaults, AServerThatStopsOrIsCutWhileQtStartsKeepsTheLines) {
  TempDir dir;
  const std::string kUsage =
      "Huekeep <0,1> <FileName>\n         0 = Save palette from file\n         1 = Save palette "
      "from clipboard\n";
  const struct {
    const char* name;
    DisplayProxy::Plan plan;
    std::vector<std::string> args;
    std::string why, out;
    int status;
  } cases[] = {
      {"stopped",
       {1, DisplayProxy::Fault::kStop, 0},
       {"0", dir / "NONE.BMP"},
       "does not answer",
       "Cannot load bitmap from file\n",
       3},
      {"cut at once",
       {1, DisplayProxy::Fault::kCut, 0},
       {"0", dir / "NONE.BMP"},
       "was lost",
       "Cannot load bitmap from file\n",
       3},
      {"cut in the setup", {1, DisplayProxy::Fault::kCut, 200}, {}, "was lost", kUsage, 2},
      {"cut after the setup",
       {1, DisplayProxy::Fault::kCut, 12000},
       {"0", dir / "NONE.BMP"},
       "was lost",
       "Cannot load bitmap from file\n",
       3},
      {"cut in the start's requests",
       {1, DisplayProxy::Fault::kCut, 20000},
       {"0", dir / "NONE.BMP"},
       "was lost",
       "Cannot load bitmap from file\n",
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XServer server(320, 240);
    DisplayProxy proxy(server, c.plan);
    Launch launch{{kHuekeep}, &server};
    launch.argv.insert(launch.argv.end(), c.args.begin(), c.args.end());
    launch.env = {{"DISPLAY", proxy.display()}};
    RunResult r = RunProgram(launch, 60s);
    ASSERT_FALSE(r.timed_out) << "huekeep hangs";
    EXPECT_TRUE(proxy.faulted()) << "the fault never came: " << proxy.connections()
                                 << " connections";
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err,
              "no display to use (" +
                  std::string(c.why == "was lost" ? "the connection to display " : "display ") +
                  proxy.display() + " " + c.why + "); continuing without one\n");
    EXPECT_EQ(r.status, c.status);
  }
}

// Every Qt platform but X (one that would run without a window anyone can
// close, take the console or serve the window on the network, and a list
// that falls back to one): no display, decided before Qt starts. The line
// and the failure report go where they go without a display, after a note
// that names the setting; never a run that waits for ever, never Qt's abort.
TEST(HuekeepDisplayFaults, EveryQtPlatformButXIsNoDisplay) {
  XServer server(320, 240);
  TempDir dir;
  WriteFile(dir / "BAD.BMP", "BMno bitmap at all");
  for (const char* platform : {"wayland", "offscreen", "minimal", "vnc", "linuxfb", "eglfs",
                               "vkkhrdisplay", "xcb;offscreen", "nosuchplatform"}) {
    const std::string note =
        "no display to use (the Qt platform QT_QPA_PLATFORM=" + std::string(platform) +
        " is not X; huekeep needs X (XWayland on a Wayland desktop)); continuing without one\n";
    const struct {
      std::vector<std::string> args;
      std::string out, err;
      int status;
    } cases[] = {
        {{"0", dir / "NONE.BMP"}, "Cannot load bitmap from file\n", note, 3},
        {{"0", dir / "BAD.BMP"},
         "",
         note + "Application Error: EInvalidGraphic: Not a valid bitmap: ",
         1},
        {{"1", dir / "CLIP"}, "No bitmap image on clipboard\n", note, 3},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(platform) + " " + c.args[1]);
      Launch launch{{kHuekeep}, &server};
      launch.argv.insert(launch.argv.end(), c.args.begin(), c.args.end());
      launch.env = {{"QT_QPA_PLATFORM", platform}};
      RunResult r = RunProgram(launch, 30s);
      ASSERT_FALSE(r.timed_out) << "huekeep runs on";
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(TopLevelWindows(server).size(), 0u);
    }
  }
  EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"BAD.BMP"}));
}

// The X server dies while huekeep reads the clipboard: there was no bitmap
// to take, and with the display gone the line goes to standard output.
TEST(HuekeepDisplayFaults, AServerThatDiesInMidTransferLeavesNoBitmap) {
  XServer server(320, 240);
  TempDir dir;
  WriteFile(dir / "CLIP.PAL", kOldPalette);
  Process owner(Launch{{kOwner, "takedown", std::to_string(server.pid())}, &server});
  ASSERT_TRUE(WaitUntil([&] { return owner.out() == "owned\n" || !owner.running(); }, 10s));
  ASSERT_EQ(owner.out(), "owned\n") << owner.err();
  RunResult r = RunProgram(Launch{{kHuekeep, "1", dir / "CLIP"}, &server}, 60s);
  ASSERT_FALSE(r.timed_out) << "huekeep hangs";
  EXPECT_EQ(r.out, "No bitmap image on clipboard\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(owner.wait(10s), std::optional<int>(0)) << "the owner was never asked for the bitmap";
  EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"CLIP.PAL"});
  EXPECT_EQ(ReadFile(dir / "CLIP.PAL"), kOldPalette);
}

TEST_F(HuekeepClipboardFaults, AnOutputFolderThatDoesNotExistGivesTheOpensMessage) {
  TempDir dir;
  WriteFile(dir / "pic.bmp", fixture::Bmp{}.Bytes());
  Process xclip(Launch{{"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", "image/bmp",
                        "-i", dir / "pic.bmp"},
                       server_});
  ASSERT_TRUE(WaitUntil([&] { return ClipboardOwned(server().x()); }, 10s));
  Outcome o = RunWithMessage(dir / "missing/CLIP");
  EXPECT_EQ(o.out, "cannot open\n");
  EXPECT_EQ(o.status, 3);
  EXPECT_FALSE(fs::exists(dir / "missing"));
  xclip.kill();
  xclip.wait(10s);
}

TEST_F(HuekeepClipboardFaults, AnOwnerThatGoesAwayInMidTransferGivesNoBitmap) {
  for (const char* how : {"die", "incr"}) {
    SCOPED_TRACE(how);
    TempDir dir;
    WriteFile(dir / "CLIP.PAL", kOldPalette);
    Process owner(Launch{{kOwner, how}, server_});
    ASSERT_NO_FATAL_FAILURE(AwaitOwner(owner));
    Outcome o = RunWithMessage(dir / "CLIP");
    EXPECT_EQ(o.out, "No bitmap image on clipboard\n");
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(owner.wait(10s), std::optional<int>(0)) << "the owner was never asked for the bitmap";
    EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"CLIP.PAL"});
    EXPECT_EQ(ReadFile(dir / "CLIP.PAL"), kOldPalette);
  }
}

// The most memory a process has held, from /proc (kB).
long PeakKilobytes(pid_t pid) {
  std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  std::size_t at = status.find("VmHWM:");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// Runs `run` with the sanitizer build's quarantine of freed memory (256 MB by
// default) made small, as it would count as held; other builds ignore it.
void WithSmallQuarantine(const std::function<void()>& run) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string saved = asan ? asan : "";
  setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "quarantine_size_mb=16").c_str(), 1);
  run();
  if (asan) {
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
}

// Hostile owners: one that sends far more than any bitmap (600 MiB,
// incrementally), one that sends it in 32-bit items (which Xlib stores as
// longs, twice their size on the wire), one that sends events to the
// reading window without end instead of an answer, one that offers five
// types and drips a byte of each every 4.5 s, one that sends a PNG of 255
// MiB that is none. huekeep stops at its limit (257 MiB of what it stores),
// holds what it took once, holds no queue of events, gives the whole read
// 30 s, and finds no bitmap.
TEST_F(HuekeepClipboardFaults, HostileOwnersSendNoBitmapAndHoldLittle) {
  // What the bytes may take: the limit held once, not twice, with room for
  // the rest (a window alone takes some 30 MiB, more in the sanitizer build).
  const long kLimitHeld = 257 * 1024 * 3 / 2, kNothingHeld = 150 * 1024;
  const struct {
    const char* mode;
    std::string said;  // the owner's report after "owned"
    long maxKb;
  } cases[] = {
      {"flood", "stopped after 257 MiB\n", kLimitHeld},
      {"wide", "stopped after 257 MiB\n", kLimitHeld},
      {"events", "sent ", kNothingHeld},
      {"drip", "", kNothingHeld},
      // Taken whole, 267 MB, and checked where it lies: no second copy.
      {"bigpng", "sent 255 MiB\n", kLimitHeld},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TempDir dir;
    Process owner(Launch{{kOwner, c.mode}, server_});
    ASSERT_NO_FATAL_FAILURE(AwaitOwner(owner));
    long peak = -1;
    const auto start = std::chrono::steady_clock::now();
    double seconds = 0;
    Outcome o;
    WithSmallQuarantine([&] {
      o = RunWithMessage(
          dir / "CLIP",
          [&](pid_t pid) {
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            peak = PeakKilobytes(pid);
          },
          100s);
    });
    EXPECT_EQ(o.out, "No bitmap image on clipboard\n");
    EXPECT_EQ(o.status, 3);
    EXPECT_GT(peak, 0);
    std::printf("%s: huekeep held at most %ld kB, its window came after %.1f s\n", c.mode, peak,
                seconds);
    EXPECT_LT(peak, c.maxKb) << "kB held: more than the limit allows";
    owner.wait(20s);
    owner.kill();
    EXPECT_EQ(owner.out().substr(0, 6 + c.said.size()), "owned\n" + c.said)
        << "the owner was not stopped at the limit";
    EXPECT_EQ(Listing(dir.path()), std::set<std::string>{});
  }
}

// An owner that grabs the server when asked for the bitmap holds every
// other client's requests: huekeep's read ends at its bound, and Qt cannot
// start either, so the line goes to standard output.
TEST_F(HuekeepClipboardFaults, AnOwnerThatGrabsTheServerHoldsTheRunNoLonger) {
  TempDir dir;
  Process owner(Launch{{kOwner, "grab"}, server_});
  ASSERT_NO_FATAL_FAILURE(AwaitOwner(owner));
  const auto start = std::chrono::steady_clock::now();
  RunResult r = RunProgram(Launch{{kHuekeep, "1", dir / "CLIP"}, server_}, 100s);
  std::printf("grab: huekeep ended after %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  owner.kill();
  owner.wait(10s);
  ASSERT_FALSE(r.timed_out) << "huekeep waits as long as the grab";
  EXPECT_EQ(r.out, "No bitmap image on clipboard\n");
  EXPECT_EQ(r.err, "no display to use (display " + server().display() +
                       " does not answer); continuing without one\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(Listing(dir.path()), std::set<std::string>{});
}

// A valid bitmap of 250 MiB of pixels, next to a PNG: huekeep takes the
// bitmap, never asks for the PNG, and holds the bytes once.
TEST_F(HuekeepClipboardFaults, ALargeBitmapIsHeldOnceAndThePngNotRead) {
  TempDir dir;
  Process owner(Launch{{kOwner, "big"}, server_});
  ASSERT_NO_FATAL_FAILURE(AwaitOwner(owner));
  RunResult r;
  WithSmallQuarantine([&] {
    r = RunProgram(
        Launch{{"/usr/bin/time", "-f", "%M kB %e s", kHuekeep, "1", dir / "CLIP"}, server_}, 100s);
  });
  owner.kill();
  owner.wait(10s);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(fs::exists(dir / "CLIP.PAL") ? fs::file_size(dir / "CLIP.PAL") : 0, 1048u);
  EXPECT_EQ(owner.out(), "owned\n") << "the PNG was asked for";
  const long peak = std::atol(r.err.c_str());
  std::printf("big: huekeep held at most %ld kB, %s", peak, r.err.c_str());
  EXPECT_LT(peak, 251 * 1024 * 3 / 2) << "kB held for a bitmap of 251 MiB: not once";
}

// The owner cuts the connection of huekeep's Qt (found by its clipboard
// window) while huekeep reads the selection: the line is still shown.
TEST_F(HuekeepClipboardFaults, TheLineSurvivesACutOfQtDuringTheRead) {
  TempDir dir;
  Process owner(Launch{{kOwner, "cutqt"}, server_});
  ASSERT_NO_FATAL_FAILURE(AwaitOwner(owner));
  Outcome o = RunWithMessage(dir / "CLIP");
  EXPECT_EQ(o.out, "No bitmap image on clipboard\n");
  EXPECT_EQ(o.status, 3);
  owner.kill();
  owner.wait(10s);
}

// Both questions (is there a bitmap, and which) are answered from one look at
// the selection: an owner that would refuse a second transfer is asked once.
TEST_F(HuekeepClipboardFaults, TheClipboardIsReadOnce) {
  TempDir dir;
  Process owner(Launch{{kOwner, "once"}, server_});
  ASSERT_NO_FATAL_FAILURE(AwaitOwner(owner));
  RunResult r = RunProgram(Launch{{kHuekeep, "1", dir / "CLIP"}, server_}, 20s);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(dir / "CLIP.PAL").size(), 1048u);
  EXPECT_EQ(owner.out(), "owned\n") << "asked for the bitmap more than once";
  owner.kill();
  owner.wait(10s);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Whatever this test was started with, huekeep must not inherit an ignored
  // SIGXFSZ: it must ignore that itself.
  signal(SIGXFSZ, SIG_DFL);
  // Mounts made from here on are this process's (and its children's) alone
  // and vanish with it, whatever happens to the test.
  canMount =
      unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  if (!canMount)
    std::fprintf(stderr, "huekeep faults: no mount namespace, so no tmpfs: %s\n",
                 std::strerror(errno));
  return RUN_ALL_TESTS();
}
