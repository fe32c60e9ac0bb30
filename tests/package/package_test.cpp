// The Debian packages as a user gets them: built by CPack from this tree,
// checked by lintian, built a second time in another folder (which must give
// the same bytes), unpacked with dpkg-deb into a temporary root each, and
// both programs run from there.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <thread>

#include "bmp_fixture.h"
#include "harness.h"
#include "palette_checks.h"
#include "x_selection.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// Runs cpack on a build tree's configuration into `out`: the packages by name.
std::map<std::string, std::string> Pack(const std::string& config, const std::string& out) {
  RunResult built = RunProgram(Launch{{CPACK_PATH, "-G", "DEB", "--config", config, "-B", out}}, 240s);
  EXPECT_EQ(built.status, 0) << built.out << built.err;
  std::map<std::string, std::string> debs;
  for (const auto& entry : fs::directory_iterator(out))
    if (entry.path().extension() == ".deb") {
      const std::string name = entry.path().filename();
      debs[name.substr(0, name.find('_'))] = entry.path();
    }
  return debs;
}

// Standard output of a short command, in UTC and the C locale.
std::string Output(const std::vector<std::string>& argv) {
  Launch launch{argv};
  launch.env = {{"TZ", "UTC"}, {"LC_ALL", "C"}};
  return RunProgram(launch, 60s).out;
}

std::string Gunzip(const std::string& path) { return Output({"/bin/gzip", "-dc", path}); }

// What differs between two packages: control fields, the file list (with
// modes, owners, sizes and times) and the files whose bytes differ.
std::string Differences(const std::string& a, const std::string& b, const std::string& scratch) {
  std::string report;
  for (const char* option : {"-f", "-c"})
    if (Output({"/usr/bin/dpkg-deb", option, a}) != Output({"/usr/bin/dpkg-deb", option, b}))
      report += std::string("dpkg-deb ") + option + " differs\n";
  const std::string ra = scratch + "/a", rb = scratch + "/b";
  fs::create_directories(ra);
  fs::create_directories(rb);
  Output({"/usr/bin/dpkg-deb", "-x", a, ra});
  Output({"/usr/bin/dpkg-deb", "-x", b, rb});
  for (const auto& entry : fs::recursive_directory_iterator(ra)) {
    if (!entry.is_regular_file()) continue;
    const std::string other = rb + "/" + fs::relative(entry.path(), ra).string();
    if (!fs::is_regular_file(other) || ReadFile(entry.path()) != ReadFile(other))
      report += fs::relative(entry.path(), ra).string() + " differs\n";
  }
  return report.empty() ? "the .deb files differ, their contents do not" : report;
}

class Package : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    debs_ = new std::map<std::string, std::string>(Pack(CPACK_CONFIG, *dir_ / "first"));
    for (const auto& [name, deb] : *debs_) {
      RunResult unpacked = RunProgram(Launch{{"/usr/bin/dpkg-deb", "-x", deb, Root(name)}});
      EXPECT_EQ(unpacked.status, 0) << unpacked.err;
    }
  }
  static void TearDownTestSuite() {
    delete debs_;
    delete dir_;
    debs_ = nullptr, dir_ = nullptr;
  }
  void SetUp() override {
    if (!debs_ || debs_->size() != 2) GTEST_SKIP() << "not the two packages";
  }
  static std::string Deb(const std::string& package) { return debs_->at(package); }
  static std::string Root(const std::string& package) { return *dir_ / ("root-" + package); }
  static std::string Field(const std::string& package, const std::string& name) {
    return Output({"/usr/bin/dpkg-deb", "-f", Deb(package), name});
  }

  static TempDir* dir_;
  static std::map<std::string, std::string>* debs_;
};
TempDir* Package::dir_ = nullptr;
std::map<std::string, std::string>* Package::debs_ = nullptr;

TEST_F(Package, TwoPackagesNamedAfterTheProgramsWithTheVersion) {
  ASSERT_EQ(debs_->size(), 2u);
  std::string architecture = Output({"/usr/bin/dpkg", "--print-architecture"});
  if (!architecture.empty()) architecture.pop_back();  // the newline
  for (const char* package : {"vidwin", "huekeep"}) {
    EXPECT_EQ(fs::path(Deb(package)).filename(), std::string(package) + "_" VERSION "_" + architecture + ".deb");
    EXPECT_EQ(Field(package, "Version"), VERSION "\n");
    EXPECT_EQ(Field(package, "Source"), "vidwin-huekeep\n");
    EXPECT_EQ(Output({"/usr/bin/dpkg-deb", "-f", Deb(package)}).find("Homepage:"), std::string::npos)
        << "none invented";
  }
  EXPECT_NE(Field("vidwin", "Description"), Field("huekeep", "Description"));
}

TEST_F(Package, LintianPedanticReportsNoErrorAndNoWarning) {
  RunResult r = RunProgram(Launch{{"/usr/bin/lintian", "--pedantic", Deb("vidwin"), Deb("huekeep")}}, 240s);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const char* kind : {"E: ", "W: "}) EXPECT_EQ(r.out.find(kind), std::string::npos) << r.out;
}

TEST_F(Package, EachHoldsItsOwnFilesWhereDebianPutsThem) {
  const std::map<std::string, std::vector<std::string>> files = {
      {"vidwin", {"/usr/bin/vidwin", "/usr/bin/vidwin-camera-report", "/usr/libexec/vidwin/camera-listing",
                  "/usr/share/vidwin/xvfb.sh", "/usr/share/man/man1/vidwin.1.gz",
                  "/usr/share/man/man1/vidwin-camera-report.1.gz", "/usr/share/doc/vidwin/copyright",
                  "/usr/share/doc/vidwin/changelog.gz"}},
      {"huekeep", {"/usr/bin/huekeep", "/usr/" HUEKEEP_MODULE_DIR "/libvcl16gui.so",
                   "/usr/share/man/man1/huekeep.1.gz", "/usr/share/doc/huekeep/copyright",
                   "/usr/share/doc/huekeep/changelog.gz"}},
  };
  for (const auto& [package, paths] : files) {
    for (const std::string& path : paths) EXPECT_TRUE(fs::is_regular_file(Root(package) + path)) << path;
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(Root(package))) count += entry.is_regular_file();
    EXPECT_EQ(count, paths.size()) << package << " holds files of the other";
    // The licence, in the machine-readable format.
    const std::string copyright = ReadFile(Root(package) + "/usr/share/doc/" + package + "/copyright");
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
    EXPECT_NE(copyright.find("\nLicense: Expat\n Permission is hereby granted"), std::string::npos) << copyright;
  }
}

TEST_F(Package, DependenciesComeFromEachOnesBinaries) {
  // Versioned names only dpkg-shlibdeps, reading the binaries, would give, and
  // none that only the other program's binaries need.
  const std::string vidwin = Field("vidwin", "Depends"), huekeep = Field("huekeep", "Depends");
  for (const char* library : {"libc6 (>=", "libqt6widgets6 (>=", "libv4l-0 (>=", "libturbojpeg0 (>=", "libxcb-shm0",
                              "qt6-qpa-plugins"})
    EXPECT_NE(vidwin.find(library), std::string::npos) << library << " in " << vidwin;
  for (const char* library : {"libc6 (>=", "libqt6widgets6 (>=", "libxcb1", "zlib1g (>=", "qt6-qpa-plugins"})
    EXPECT_NE(huekeep.find(library), std::string::npos) << library << " in " << huekeep;
  for (const char* library : {"libv4l-0", "libturbojpeg0", "libyuv0", "libxcb-shm0"})
    EXPECT_EQ(huekeep.find(library), std::string::npos) << library << " in " << huekeep;
}

TEST_F(Package, DatesAreTheLastCommitsNotTheBuilds) {
  const std::string epoch = ReadFile(SOURCE_DATE_FILE);
  ASSERT_FALSE(epoch.empty()) << "the build found no commit time";
  if (!std::getenv("SOURCE_DATE_EPOCH")) {
    RunResult git = RunProgram(Launch{{"/usr/bin/git", "-C", SOURCE_DIR, "log", "-1", "--format=%ct"}});
    if (git.status == 0) {
      EXPECT_EQ(epoch + "\n", git.out);
    }
  }
  const std::time_t when = std::stoll(epoch);
  std::tm utc{};
  gmtime_r(&when, &utc);
  char day[16], changelog_date[64], listed[32];
  std::strftime(day, sizeof day, "%Y-%m-%d", &utc);
  std::strftime(changelog_date, sizeof changelog_date, "%a, %d %b %Y %H:%M:%S +0000", &utc);
  std::strftime(listed, sizeof listed, "%Y-%m-%d %H:%M", &utc);
  for (const std::string package : {"vidwin", "huekeep"}) {
    const std::string page = Gunzip(Root(package) + "/usr/share/man/man1/" + package + ".1.gz");
    std::string title = package;
    for (char& c : title) c = char(std::toupper(c));
    EXPECT_EQ(page.substr(0, page.find('\n')),
              ".TH " + title + " 1 " + day + " \"" + package + " " VERSION "\" \"User Commands\"");
    const std::string changelog = Gunzip(Root(package) + "/usr/share/doc/" + package + "/changelog.gz");
    const std::string newest = changelog.substr(0, changelog.find("\n\n", changelog.find("\n -- ")));
    EXPECT_EQ(newest.substr(newest.size() - std::strlen(changelog_date)), changelog_date) << newest;
    EXPECT_EQ(changelog.rfind("vidwin-huekeep (" VERSION ") ", 0), 0u) << changelog;
    // Every file and folder in the package carries that time.
    const std::string list = Output({"/usr/bin/dpkg-deb", "-c", Deb(package)});
    std::size_t lines = 0, dated = 0;
    for (std::size_t at = 0; at < list.size(); at = list.find('\n', at) + 1, ++lines)
      dated += list.substr(at, list.find('\n', at) - at).find(listed) != std::string::npos;
    EXPECT_EQ(dated, lines) << list;
  }
}

TEST_F(Package, ASecondBuildElsewhereLaterGivesTheSameBytes) {
  // Another build folder, configured and built from nothing, minutes after
  // the first build and seconds after its packages; only the programs and
  // what the packages hold are built. The first build's date goes with it,
  // as a rebuilder takes it from the original build.
  const std::string build = *dir_ / "elsewhere/second-build";
  Launch configure{{CMAKE_PATH, "-S", SOURCE_DIR, "-B", build, "-G", GENERATOR, "-DCMAKE_BUILD_TYPE=Release",
                    "-DCMAKE_CXX_COMPILER=" CXX_COMPILER, "-DCMAKE_C_COMPILER=" C_COMPILER, "-DBUILD_TESTING=OFF",
                    "-DBUILD_BENCHMARKS=OFF"}};
  configure.env = {{"SOURCE_DATE_EPOCH", ReadFile(SOURCE_DATE_FILE)}};
  RunResult configured = RunProgram(configure, 240s);
  ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
  Launch make{{CMAKE_PATH, "--build", build, "-j", std::to_string(std::max(1u, std::thread::hardware_concurrency())),
               "--target", "vidwin", "huekeep", "vcl16gui", "package_docs"}};
  make.env = configure.env;
  RunResult made = RunProgram(make, 480s);
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  const std::map<std::string, std::string> second = Pack(build + "/CPackConfig.cmake", *dir_ / "second");
  ASSERT_EQ(second.size(), debs_->size());
  for (const auto& [package, deb] : *debs_) {
    ASSERT_TRUE(second.count(package)) << package;
    EXPECT_EQ(fs::path(second.at(package)).filename(), fs::path(deb).filename());
    if (ReadFile(deb) != ReadFile(second.at(package)))
      ADD_FAILURE() << package << ":\n" << Differences(deb, second.at(package), *dir_ / ("diff-" + package));
  }
}

TEST_F(Package, BothAnswerHelpAndVersionFromTheUnpackedTree) {
  for (const std::string package : {"vidwin", "huekeep"}) {
    RunResult r = RunProgram(Launch{{Root(package) + "/usr/bin/" + package, "--version"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, package + " " VERSION "\n");
  }
}

TEST_F(Package, VidwinShowsTheTestPatternFromTheUnpackedTree) {
  XServer server(800, 600);
  Launch launch{{Root("vidwin") + "/usr/bin/vidwin", "/s", "10", "20", "320", "240", "15"}, &server};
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

// The installed report finds vidwin and its lister beside itself; the
// camera is the tests' own libv4l2 stand-in.
TEST_F(Package, TheCameraReportRunsFromTheUnpackedTree) {
  EXPECT_TRUE(fs::is_symlink(Root("vidwin") + "/usr/share/man/man1/vidwin-camera-report.1.gz"));
  XServer server(800, 600);
  Launch launch{{Root("vidwin") + "/usr/bin/vidwin-camera-report"}, &server};
  launch.env = {{"CAPTURE_DRIVERS", "/dev/video9,synthetic"}, {"REPORT_SECONDS", "2"},
                {"LD_PRELOAD", FAKE_LIBV4L2}, {"LC_ALL", "C"}};
  RunResult r = RunProgram(launch, 60s);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nprogram: " + Root("vidwin") + "/usr/bin/vidwin\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\ntakes "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\tCard type        : Fake Camera\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nsynthetic driver: the built-in test pattern\n"), std::string::npos) << r.out;
  // --replay is the build tree's alone.
  launch.argv = {Root("vidwin") + "/usr/bin/vidwin-camera-report", "--replay", SOURCE_DIR "/tests/cameras/32-h264-only.txt"};
  r = RunProgram(launch, 20s);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--replay needs the stand-in camera of a build tree"), std::string::npos) << r.err;
}

TEST_F(Package, HuekeepReadsAFileAndTheClipboardFromTheUnpackedTree) {
  XServer server(800, 600);
  TempDir work;
  WriteFile(work / "PIC.BMP", fixture::Bmp{}.Bytes());
  const std::string huekeep = Root("huekeep") + "/usr/bin/huekeep";
  RunResult file = RunProgram(Launch{{huekeep, "0", work / "PIC.BMP"}, &server});
  EXPECT_EQ(file.status, 0) << file.out << file.err;
  checks::ExpectFixturePalette(ReadFile(work / "PIC.PAL"));

  // The clipboard needs the Qt module, which only the unpacked tree's
  // usr/lib/<triplet>/huekeep holds for this program.
  Process xclip(Launch{{"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", "image/bmp", "-i",
                        work / "PIC.BMP"},
                       &server});
  ASSERT_TRUE(WaitUntil([&] { return ClipboardOwned(server.x()); }, 10s));
  RunResult clip = RunProgram(Launch{{huekeep, "1", work / "CLIP"}, &server});
  EXPECT_EQ(clip.status, 0) << clip.out << clip.err;
  EXPECT_EQ(clip.out + clip.err, "");
  checks::ExpectFixturePalette(ReadFile(work / "CLIP.PAL"));
  xclip.kill();
  xclip.wait(10s);
}

}  // namespace
