// The built huekeep, run as a user runs it: headless with its messages on
// standard output, and on a private X server with its text window, its
// failure box and the real clipboard.
#include <gtest/gtest.h>

#include <filesystem>

#include "bmp_fixture.h"
#include "harness.h"
#include "palette_checks.h"
#include "x_selection.h"

#include <X11/Xlib.h>

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// Runs the huekeep program as a child process and compares its output, exit status and palette
// file with what each command line should give. Status 0 means a palette was written, 1 an invalid
// bitmap, 2 the usage text and 3 another message. Without a display the messages are read from
// standard output; with one they appear in a window, which the tests find by title and process,
// then close or destroy before they collect the status. Clipboard tests keep an xclip process as
// the owner, and wait for the selection to be taken before huekeep starts.
const std::string kHuekeep = HUEKEEP_PATH;
const std::string kUsage =
    "Huekeep <0,1> <FileName>\n"
    "         0 = Save palette from file\n"
    "         1 = Save palette from clipboard\n";

// The text window is titled with the resolved path, so expected titles have to pass through here
// too. fs::canonical throws if the path does not exist.
std::string Canonical(const std::string& path) {
  return fs::canonical(path).string();
}

// One run in a fresh directory. The whole of standard output must equal out, so an empty string
// demands silence.
struct HeadlessCase {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  int status;
  bool written;  // PIC.PAL appears
};

TEST(HuekeepHeadless, MessagesOnStandardOutputAndTheirStatus) {
  fixture::Bmp truecolour;
  truecolour.bitCount = 24, truecolour.colours = {};
  // Words are counted after splitting at blanks, not by argument: "0" and "MY PIC.BMP" make three
  // words and give the usage text, while " 0  " and "\tPIC.BMP " make two and succeed. Only the
  // exact word 0 selects the file mode; 7, 00 and 0x all go to the clipboard. SAME.PAL holds a
  // valid bitmap whose palette would be written to its own name.
  const HeadlessCase cases[] = {
      {"no words", {}, kUsage, 2, false},
      {"one word", {"0"}, kUsage, 2, false},
      {"three words", {"0", "PIC.BMP", "X"}, kUsage, 2, false},
      {"a blank makes two words of one argument", {"0", "MY PIC.BMP"}, kUsage, 2, false},
      {"a valid bitmap: silent", {"0", "PIC.BMP"}, "", 0, true},
      {"extra blanks around the words", {" 0  ", "\tPIC.BMP "}, "", 0, true},
      {"no such file", {"0", "NONE.BMP"}, "Cannot load bitmap from file\n", 3, false},
      {"a directory", {"0", "."}, "Cannot load bitmap from file\n", 3, false},
      {"an empty file holds no image",
       {"0", "EMPTY.BMP"},
       "Cannot load bitmap from file\n",
       3,
       false},
      {"no palette", {"0", "TRUE.BMP"}, "Cannot obtain palette from bitmap\n", 3, false},
      {"the bitmap's own name",
       {"0", "SAME.PAL"},
       "Palette file would replace the bitmap file\n",
       3,
       false},
      {"mode 1: no display, no clipboard bitmap",
       {"1", "PIC"},
       "No bitmap image on clipboard\n",
       3,
       false},
      {"mode 7 is the clipboard too", {"7", "PIC"}, "No bitmap image on clipboard\n", 3, false},
      {"mode 00 is not 0", {"00", "PIC.BMP"}, "No bitmap image on clipboard\n", 3, false},
      {"mode 0x is not 0", {"0x", "PIC.BMP"}, "No bitmap image on clipboard\n", 3, false},
  };
  for (const HeadlessCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so a PIC.PAL written by one cannot satisfy or spoil the next.
    TempDir dir;
    WriteFile(dir / "PIC.BMP", fixture::Bmp{}.Bytes());
    WriteFile(dir / "TRUE.BMP", truecolour.Bytes());
    WriteFile(dir / "SAME.PAL", fixture::Bmp{}.Bytes());
    WriteFile(dir / "EMPTY.BMP", "");
    Launch launch{{kHuekeep}};
    launch.argv.insert(launch.argv.end(), c.args.begin(), c.args.end());
    // The cases use relative names, which resolve against this directory.
    launch.cwd = dir.path();
    RunResult r = RunProgram(launch);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.status);
    // Compared both ways: a missing palette fails the test, and so does one written by a run that
    // should refuse.
    EXPECT_EQ(fs::exists(dir / "PIC.PAL"), c.written);
    if (c.written) {
      EXPECT_EQ(fs::file_size(dir / "PIC.PAL"), 1048u);
    }
    // Checked after every case; the one that names SAME.PAL must leave the bitmap's bytes as they
    // were.
    EXPECT_EQ(ReadFile(dir / "SAME.PAL"), fixture::Bmp{}.Bytes());
    EXPECT_FALSE(fs::exists(dir / "EMPTY.PAL"));
  }
}

TEST(HuekeepHeadless, AnInvalidBitmapIsReportedOnStandardErrorWithStatus1) {
  TempDir dir;
  // Far shorter than the 14 bytes of a BMP file header, so reading stops inside that header.
  WriteFile(dir / "BAD.BMP", "BM\x10\0\0\0");
  // An older palette stands where the output would go. The last check shows that a failed run
  // neither empties nor replaces it.
  WriteFile(dir / "BAD.PAL", "old");
  RunResult r = RunProgram(Launch{{kHuekeep, "0", dir / "BAD.BMP"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Application Error: EInvalidGraphic: Not a valid bitmap: truncated file header\n");
  EXPECT_EQ(ReadFile(dir / "BAD.PAL"), "old");
}

TEST(HuekeepHeadless, ADisplayThatDoesNotAnswerCountsAsNone) {
  TempDir dir;
  Launch launch{{kHuekeep}};
  // The name points into an empty directory, so no server can be listening there.
  launch.env["DISPLAY"] = dir / "no-such-display";
  RunResult r = RunProgram(launch);
  EXPECT_EQ(r.out, kUsage);
  EXPECT_NE(r.err.find("no display to use"), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 2);
}

TEST(HuekeepHeadless, AWaylandDisplayAloneIsNamedAsTheCause) {
  Launch launch{{kHuekeep}};
  launch.env["WAYLAND_DISPLAY"] = "wayland-none";
  RunResult r = RunProgram(launch);
  EXPECT_EQ(r.out, kUsage);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("DISPLAY is not set"), std::string::npos) << r.err;
  // With DISPLAY unset there is no X display to open, so a message about failing to open one would
  // name the wrong cause.
  EXPECT_EQ(r.err.find("cannot open X display"), std::string::npos) << r.err;
}

// One X server for the tests below; each test's programs are its own.
class OnDisplay : public ::testing::Test {
 protected:
  // Created once for the suite and not reset between tests. Windows are therefore looked up by
  // process id, and a test that takes the clipboard has to see it released again.
  static void SetUpTestSuite() { server_ = new XServer(1024, 768); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static const XServer& server() { return *server_; }
  // The arguments follow the program's path. Only the test of the installed layout passes another
  // program.
  Launch On(std::vector<std::string> args, const std::string& program = kHuekeep) {
    Launch launch{{program}, server_};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    return launch;
  }

  // Waits for the text window, checks both of its titles, closes it and
  // returns the exit status.
  int TextWindowLifecycle(Process& p, const std::string& programPath) {
    const std::string title = programPath.substr(0, 79);
    // A run that is over before the window is first drawn shows only the
    // second title; either one finds the window.
    std::optional<Window> window;
    // The result is ignored because window itself tells whether the search succeeded.
    WaitUntil(
        [&] {
          for (const auto& [w, t] : TopLevelWindows(server(), p.pid()))
            if (t == title || t == "(Inactive " + title + ")") window = w;
          return window.has_value();
        },
        10s);
    EXPECT_TRUE(window) << "no text window titled " << title;
    // GoogleTest's ASSERT macros need a void function, so this one returns early by hand. No
    // caller expects -1, so the caller's own check fails as well.
    if (!window) return -1;
    // The second title appears when the program's work is over, though the process lives on until
    // its window is closed.
    EXPECT_TRUE(
        WaitUntil([&] { return GetTitle(server(), *window) == "(Inactive " + title + ")"; }, 10s))
        << GetTitle(server(), *window);
    EXPECT_TRUE(p.running()) << "ended before its window was closed";
    // An empty result means that the time ran out with the process still alive, which is what is
    // wanted before the close request.
    EXPECT_FALSE(p.wait(300ms)) << "still waits for the user";
    CloseWindow(server(), *window);
    std::optional<int> status = p.wait(10s);
    EXPECT_TRUE(status) << "did not end when its window was closed";
    return status.value_or(-1);
  }

 private:
  static XServer* server_;
};
XServer* OnDisplay::server_ = nullptr;

TEST_F(OnDisplay, UsageShowsTheTextWindowUntilTheUserClosesIt) {
  Process p(On({}));
  EXPECT_EQ(TextWindowLifecycle(p, Canonical(kHuekeep)), 2) << p.err();
  EXPECT_EQ(p.out(), "") << "the lines went to the window";
}

TEST_F(OnDisplay, AMessageLineEndsWithItsStatusOnceClosed) {
  TempDir dir;
  Process p(On({"0", dir / "NONE.BMP"}));
  EXPECT_EQ(TextWindowLifecycle(p, Canonical(kHuekeep)), 3) << p.err();
}

// Another client destroys the text window or the failure box (as `xdotool
// windowclose` or a window manager's kill does): the run ends as when it is
// closed, with its status.
TEST_F(OnDisplay, AWindowDestroyedFromOutsideEndsTheRunWithItsStatus) {
  TempDir dir;
  WriteFile(dir / "BAD.BMP", "BMno bitmap at all");
  // Waiting for the inactive title means the message is complete before the window is destroyed.
  const std::string text = "(Inactive " + Canonical(kHuekeep).substr(0, 79) + ")";
  const struct {
    std::vector<std::string> args;
    std::string title;
    int status;
  } cases[] = {
      {{"0", dir / "NONE.BMP"}, text, 3},
      {{}, text, 2},
      {{"0", dir / "BAD.BMP"}, "Application Error", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title + " " + std::to_string(c.status));
    Process p(On(c.args));
    std::optional<Window> window = FindWindow(server(), c.title, p.pid());
    ASSERT_TRUE(window) << p.err();
    XDestroyWindow(server().x(), *window);
    // Xlib buffers requests. The sync sends the destroy request and waits until the server has
    // handled it; otherwise it could stay in the buffer while the test waits for huekeep to end.
    XSync(server().x(), False);
    std::optional<int> status = p.wait(10s);
    ASSERT_TRUE(status) << "huekeep runs on without its window";
    EXPECT_EQ(*status, c.status) << p.err();
    EXPECT_EQ(p.out(), "");
  }
  EXPECT_FALSE(fs::exists(dir / "BAD.PAL"));
}

TEST_F(OnDisplay, TheTitleIsThePathCutTo79AndTheInstalledLayoutFindsTheModule) {
  TempDir dir;
  // <prefix>/bin/huekeep and <prefix>/lib/<triplet>/huekeep/, as an install lays them out.
  const std::string prefix = dir / std::string(70, 'p');
  fs::create_directories(prefix + "/bin");
  fs::create_directories(prefix + "/" HUEKEEP_MODULE_DIR);
  fs::copy_file(kHuekeep, prefix + "/bin/huekeep");
  // The module goes into the copied tree, at its place relative to the prefix. The search for
  // "cannot load" at the end shows whether the copied program loaded it.
  fs::copy_file(HUEKEEP_MODULE,
                prefix + "/" HUEKEEP_MODULE_DIR "/" + fs::path(HUEKEEP_MODULE).filename().string());
  const std::string program = prefix + "/bin/huekeep";
  ASSERT_GT(Canonical(program).size(), 79u);
  Process p(On({"0"}, program));
  EXPECT_EQ(TextWindowLifecycle(p, Canonical(program)), 2) << p.err();
  EXPECT_EQ(p.err().find("cannot load"), std::string::npos) << p.err();
}

TEST_F(OnDisplay, ASuccessShowsNothingAndNeverLoadsQt) {
  TempDir dir;
  WriteFile(dir / "PIC.BMP", fixture::Bmp{}.Bytes());
  Launch launch = On({"0", dir / "PIC.BMP"});
  launch.env["LD_DEBUG"] = "files";  // the dynamic loader lists every library it loads
  RunResult r = RunProgram(launch, 10s);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // The loader's list goes to standard error as well, so that stream is searched for the names
  // instead of being required to be empty.
  EXPECT_EQ(r.err.find("Qt6"), std::string::npos);
  EXPECT_EQ(r.err.find("vcl16gui"), std::string::npos);
  EXPECT_EQ(fs::file_size(dir / "PIC.PAL"), 1048u);
}

TEST_F(OnDisplay, AnInvalidBitmapShowsTheApplicationErrorBoxAndNoTextWindow) {
  TempDir dir;
  WriteFile(dir / "BAD.BMP", "BMno bitmap at all");
  Process p(On({"0", dir / "BAD.BMP"}));
  std::optional<Window> box = FindWindow(server(), "Application Error", p.pid());
  ASSERT_TRUE(box);
  // Searched once the error box is up and before it is closed, while the process still has its
  // windows.
  for (const auto& [window, title] : TopLevelWindows(server(), p.pid()))
    EXPECT_EQ(title.find("huekeep"), std::string::npos) << "a text window: " << title;
  CloseWindow(server(), *box);
  EXPECT_EQ(p.wait(10s), std::optional<int>(1));
  EXPECT_FALSE(fs::exists(dir / "BAD.PAL"));
}

// The colours are compared only when status is 0; the other rows fill them with zeros.
struct ClipboardCase {
  const char* type;  // what xclip offers
  const char* file;
  int status;       // 0: CLIP.PAL written; 3: a message in the text window
  int red0, blue1;  // entries 0 and 1 of a written palette
};

TEST_F(OnDisplay, TheClipboardAsXclipServesIt) {
  TempDir dir;
  WriteFile(dir / "pic.bmp", fixture::Bmp{}.Bytes());
  WriteFile(dir / "text", "only words");
  RunResult made =
      RunProgram(Launch{{"/usr/bin/python3", "-c",
                         "import sys\nfrom PIL import Image\n"
                         "p = Image.new('P', (4, 4))\np.putpalette([9, 8, 7, 6, 5, 4])\n"
                         "p.save(sys.argv[1] + '/indexed.png')\n"
                         "Image.new('RGB', (4, 4)).save(sys.argv[1] + '/true.png')\n",
                         dir.path()}});
  ASSERT_EQ(made.status, 0) << made.err;
  const ClipboardCase cases[] = {
      {"image/bmp", "pic.bmp", 0, fixture::Colour(0).rgbRed, fixture::Colour(1).rgbBlue},
      {"image/png", "indexed.png", 0, 9, 4},
      {"image/png", "true.png", 3, 0, 0},
      {"UTF8_STRING", "text", 3, 0, 0},
  };
  for (const ClipboardCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.file);
    // A palette left by the case before would hide a run that wrote nothing.
    fs::remove(dir / "CLIP.PAL");
    Process xclip(Launch{
        {"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", c.type, "-i", dir / c.file},
        &server()});
    ASSERT_TRUE(WaitUntil([&] { return ClipboardOwned(server().x()); }, 10s));
    Process p(On({"1", dir / "CLIP"}));
    // A success opens no window, so waiting for the exit is enough. A message keeps the process
    // alive until TextWindowLifecycle closes its window.
    if (c.status == 0) {
      EXPECT_EQ(p.wait(20s), std::optional<int>(0)) << p.err();
      EXPECT_EQ(p.out(), "");
      std::string file = ReadFile(dir / "CLIP.PAL");
      ASSERT_EQ(file.size(), 1048u);
      // Entries start at byte 24 and hold red, green, blue and flags, so byte 24 is the red of
      // entry 0 and byte 30 the blue of entry 1. For indexed.png, with (9, 8, 7) and (6, 5, 4),
      // these are 9 and 4. The cast matters where char is signed: a byte of 200 would otherwise
      // compare as -56.
      EXPECT_EQ(BYTE(file[24]), c.red0);
      EXPECT_EQ(BYTE(file[24 + 4 + 2]), c.blue1);
    } else {
      EXPECT_EQ(TextWindowLifecycle(p, Canonical(kHuekeep)), 3) << p.err();
      EXPECT_FALSE(fs::exists(dir / "CLIP.PAL"));
    }
    xclip.kill();
    xclip.wait(10s);
    // If the old owner were still registered, the next case's wait would end before its own xclip
    // had taken the clipboard.
    ASSERT_TRUE(WaitUntil([&] { return !ClipboardOwned(server().x()); }, 10s));
  }
}

TEST_F(OnDisplay, QtOptionsAreWordsAndAClipboardSuccessSaysNothing) {
  TempDir dir;
  WriteFile(dir / "pic.bmp", fixture::Bmp{}.Bytes());
  Process xclip(Launch{{"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", "image/bmp",
                        "-i", dir / "pic.bmp"},
                       &server()});
  ASSERT_TRUE(WaitUntil([&] { return ClipboardOwned(server().x()); }, 10s));
  // As the first word an option name is simply a mode other than 0, so huekeep reads the clipboard
  // and writes CLIP.PAL. As the second word it is the file name, so "1 -platform" writes
  // -platform.PAL. If Qt took these words for itself, the expected files would not appear.
  const struct {
    std::vector<std::string> words;
    std::string written;
  } cases[] = {
      {{"-display", "CLIP"}, "CLIP.PAL"},    {{"-platform", "CLIP"}, "CLIP.PAL"},
      {{"-style", "CLIP"}, "CLIP.PAL"},      {{"-geometry", "CLIP"}, "CLIP.PAL"},
      {{"-reverse", "CLIP"}, "CLIP.PAL"},    {{"-session", "CLIP"}, "CLIP.PAL"},
      {{"1", "-platform"}, "-platform.PAL"}, {{"1", "-display"}, "-display.PAL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    Launch launch = On(c.words);
    launch.cwd = dir.path();
    // Without it Qt warns that it is not set.
    launch.unset = {"XDG_RUNTIME_DIR"};
    RunResult r = RunProgram(launch, 20s);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // fs::file_size throws for a missing file, so absence is turned into size 0 and shows up as an
    // ordinary mismatch.
    EXPECT_EQ(fs::exists(dir / c.written) ? fs::file_size(dir / c.written) : 0, 1048u);
    fs::remove(dir / c.written);
  }
  // A success never starts Qt; a message line does.
  Launch asked = On({"0", dir / "NONE.BMP"});
  asked.unset = {"XDG_RUNTIME_DIR"};
  // With this set, Qt's warning is expected on standard error. The runs above go without it and
  // must leave that stream empty.
  asked.env["HUEKEEP_DEBUG"] = "1";
  Process p(asked);
  EXPECT_EQ(TextWindowLifecycle(p, Canonical(kHuekeep)), 3);
  EXPECT_NE(p.err().find("XDG_RUNTIME_DIR"), std::string::npos)
      << "Qt's warning, asked for: " << p.err();
  xclip.kill();
  xclip.wait(10s);
  // The server outlives this test, and the test of the empty clipboard starts by asserting that
  // there is no owner.
  ASSERT_TRUE(WaitUntil([&] { return !ClipboardOwned(server().x()); }, 10s));
}

// On a display with a hardware palette (an 8-bit PseudoColor server), a
// 16-colour bitmap keeps the colours of its own table, from a file and from
// the clipboard: the display's palette would lose them.
TEST(HuekeepOnAPaletteDisplay, A16ColourBitmapKeepsItsOwnColours) {
  // The suite's shared server has no hardware palette, so this test starts one of its own with a
  // depth of 8 bits.
  XServer server(640, 480, 8);
  TempDir dir;
  fixture::Bmp bmp;
  bmp.bitCount = 4, bmp.colours = fixture::Ramp(16);
  WriteFile(dir / "P16.BMP", bmp.Bytes());
  Process xclip(Launch{{"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", "image/bmp",
                        "-i", dir / "P16.BMP"},
                       &server});
  ASSERT_TRUE(WaitUntil([&] { return ClipboardOwned(server.x()); }, 10s));
  // Both modes get the same argument. Mode 0 reads the bitmap from it; mode 1 takes the bitmap
  // from xclip and uses the argument only to name the output, P16.PAL in either case.
  for (const char* mode : {"0", "1"}) {
    SCOPED_TRACE(std::string("mode ") + mode);
    fs::remove(dir / "P16.PAL");
    RunResult r = RunProgram(Launch{{kHuekeep, mode, dir / "P16.BMP"}, &server}, 20s);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string file = ReadFile(dir / "P16.PAL");
    ASSERT_EQ(file.size(), 1048u);
    // The file has its full 1048 bytes even for 16 colours; only the entries that the bitmap
    // defines are compared. Putting the four parts into one vector makes a failure print them
    // together.
    for (int i = 0; i < 16; ++i) {
      const RGBQUAD want = fixture::Colour(i);
      const PALETTEENTRY e = checks::EntryAt(file, i);
      EXPECT_EQ(std::vector<int>({e.peRed, e.peGreen, e.peBlue, e.peFlags}),
                std::vector<int>({want.rgbRed, want.rgbGreen, want.rgbBlue, 0}))
          << "entry " << i;
    }
  }
  xclip.kill();
  xclip.wait(10s);
}

TEST_F(OnDisplay, AnEmptyClipboardGivesItsMessageWindow) {
  TempDir dir;
  // A precondition on the shared server: an owner left by an earlier test could offer a bitmap,
  // and the run would then succeed without a message.
  ASSERT_FALSE(ClipboardOwned(server().x()));
  Process p(On({"1", dir / "CLIP"}));
  EXPECT_EQ(TextWindowLifecycle(p, Canonical(kHuekeep)), 3) << p.err();
  EXPECT_FALSE(fs::exists(dir / "CLIP.PAL"));
}

}  // namespace
