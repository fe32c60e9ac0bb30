// The Debian package as a user gets it: built by CPack from this tree, checked
// by lintian, unpacked with dpkg-deb into a temporary root, and both programs
// run from there.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "bmp_fixture.h"
#include "harness.h"
#include "palette_checks.h"
#include "x_selection.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

class Package : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    RunResult built = RunProgram(Launch{{CPACK_PATH, "-G", "DEB", "--config", CPACK_CONFIG, "-B", *dir_ / "out"}}, 240s);
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    for (const auto& entry : fs::directory_iterator(*dir_ / "out"))
      if (entry.path().extension() == ".deb") deb_ = new std::string(entry.path());
    ASSERT_TRUE(deb_) << "no .deb in " << *dir_ / "out";
    RunResult unpacked = RunProgram(Launch{{"/usr/bin/dpkg-deb", "-x", *deb_, Root()}});
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  }
  static void TearDownTestSuite() {
    delete deb_;
    delete dir_;
    deb_ = nullptr, dir_ = nullptr;
  }
  void SetUp() override {
    if (!deb_) GTEST_SKIP() << "no package";
  }
  static std::string Root() { return *dir_ / "root"; }
  static std::string Field(const std::string& name) {
    return RunProgram(Launch{{"/usr/bin/dpkg-deb", "-f", *deb_, name}}).out;
  }

  static TempDir* dir_;
  static std::string* deb_;
};
TempDir* Package::dir_ = nullptr;
std::string* Package::deb_ = nullptr;

TEST_F(Package, LintianReportsNoError) {
  RunResult r = RunProgram(Launch{{"/usr/bin/lintian", *deb_}}, 240s);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("E: "), std::string::npos) << r.out;
}

TEST_F(Package, InstallsWhereDebianPutsThingsWithDependenciesFromTheBinaries) {
  for (const char* path : {"/usr/bin/vidwin", "/usr/bin/huekeep", "/usr/lib/huekeep/libvcl16gui.so",
                           "/usr/share/man/man1/vidwin.1.gz", "/usr/share/man/man1/huekeep.1.gz",
                           "/usr/share/doc/vidwin-huekeep/copyright", "/usr/share/doc/vidwin-huekeep/changelog.gz"})
    EXPECT_TRUE(fs::is_regular_file(Root() + path)) << path;
  // Libraries that only dpkg-shlibdeps, reading the binaries, would name with versions.
  const std::string depends = Field("Depends");
  for (const char* library : {"libc6 (>=", "libqt6widgets6 (>=", "libqt6gui6 (>=", "libv4l-0 (>=", "libxcb1"})
    EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
}

TEST_F(Package, VidwinShowsTheTestPatternFromTheUnpackedTree) {
  XServer server(800, 600);
  Launch launch{{Root() + "/usr/bin/vidwin", "/s", "10", "20", "320", "240", "15"}, &server};
  launch.env = {{"CAPTURE_DRIVERS", "synthetic"}, {"LC_ALL", "C"}};
  Process p(launch);
  std::optional<Window> w = FindWindow(server, "Form1", p.pid());
  ASSERT_TRUE(w) << p.err();
  EXPECT_TRUE(WaitUntil([&] { return GetGeometry(server, *w) == Geometry{10, 20, 320, 240}; }, 5s));
  // The first colour bar, white, and the yellow stamp above it.
  EXPECT_TRUE(WaitUntil([&] {
    Image shot = Screenshot(server, *w);
    bool yellow = false;
    for (int y = 0; y < 20 && !yellow; ++y)
      for (int x = 0; x < 160 && !yellow; ++x) yellow = shot.at(x, y) == 0xffff00;
    return shot.at(5, 120) == 0xffffff && yellow;
  }, 5s)) << "no stamped test pattern";
  CloseWindow(server, *w);
  EXPECT_EQ(p.wait(10s), std::optional<int>(0)) << p.err();
  EXPECT_EQ(p.err(), "");
}

TEST_F(Package, HuekeepReadsAFileAndTheClipboardFromTheUnpackedTree) {
  XServer server(800, 600);
  TempDir work;
  WriteFile(work / "PIC.BMP", fixture::Bmp{}.Bytes());
  RunResult file = RunProgram(Launch{{Root() + "/usr/bin/huekeep", "0", work / "PIC.BMP"}, &server});
  EXPECT_EQ(file.status, 0) << file.out << file.err;
  checks::ExpectFixturePalette(ReadFile(work / "PIC.PAL"));

  // The clipboard needs the Qt module, which only the unpacked tree's
  // usr/lib/huekeep holds for this program.
  Process xclip(Launch{{"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", "image/bmp", "-i",
                        work / "PIC.BMP"},
                       &server});
  ASSERT_TRUE(WaitUntil([&] { return ClipboardOwned(server.x()); }, 10s));
  RunResult clip = RunProgram(Launch{{Root() + "/usr/bin/huekeep", "1", work / "CLIP"}, &server});
  EXPECT_EQ(clip.status, 0) << clip.out << clip.err;
  EXPECT_EQ(clip.out + clip.err, "");
  checks::ExpectFixturePalette(ReadFile(work / "CLIP.PAL"));
  xclip.kill();
  xclip.wait(10s);
}

}  // namespace
