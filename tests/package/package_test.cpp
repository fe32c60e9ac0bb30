// The Debian packages as a user gets them: the source package and both
// binary packages built by scripts/package.sh (dpkg-buildpackage from a copy
// of this tree), checked by lintian, built a second time in another folder
// (which must give the same bytes), unpacked with dpkg-deb into a temporary
// root each, and both programs run from there.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

#include "bmp_fixture.h"
#include "harness.h"
#include "palette_checks.h"
#include "x_selection.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

// What scripts/package.sh leaves in `out`, by file name: the .debs, the .dsc
// and its tarball, the .changes.
std::map<std::string, std::string> Pack(const std::string& out) {
  RunResult built = RunProgram(Launch{{SOURCE_DIR "/scripts/package.sh", out}}, 480s);
  EXPECT_EQ(built.status, 0) << built.out << built.err;
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(out))
    if (entry.is_regular_file() && entry.path().filename() != "build.log")
      files[entry.path().filename()] = entry.path();
  return files;
}

// Standard output of a short command, in UTC and the C locale.
std::string Output(const std::vector<std::string>& argv) {
  // The listings contain times and translatable words, so a fixed zone and locale make them
  // comparable with fixed text. Exit status and standard error are dropped: a command that fails
  // is noticed only through its output.
  Launch launch{argv};
  launch.env = {{"TZ", "UTC"}, {"LC_ALL", "C"}};
  return RunProgram(launch, 60s).out;
}

std::string Gunzip(const std::string& path) {
  return Output({"/bin/gzip", "-dc", path});
}

std::string Architecture() {
  std::string architecture = Output({"/usr/bin/dpkg", "--print-architecture"});
  if (!architecture.empty()) architecture.pop_back();  // the newline
  return architecture;
}

// What differs between two packages: control fields, the file list (with
// modes, owners, sizes and times) and the files whose bytes differ.
std::string Differences(const std::string& a, const std::string& b, const std::string& scratch) {
  // Control fields and listing come first, then the bytes of the unpacked files. The walk follows
  // a's tree alone; a file only in b has already changed the -c listing.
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
  // Called for .deb files whose bytes differ, so an empty report is still a finding: the
  // difference lies outside what was compared here, for instance in the compression.
  return report.empty() ? "the .deb files differ, their contents do not" : report;
}

// Builds and unpacks the packages once for the whole suite, since one build may take up to 480
// seconds; the tests share the result through static members. A test needs both packages,
// otherwise SetUp skips it.
class Package : public testing::Test {
 protected:
  // The order matters: Pack writes below dir_, debs_ is filled from files_, and Root needs dir_.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    files_ = new std::map<std::string, std::string>(Pack(*dir_ / "first"));
    debs_ = new std::map<std::string, std::string>;
    for (const char* package : {"vidwin", "huekeep"}) {
      // The exact name is looked up, so a huekeep-dbgsym file is not taken for huekeep. A package
      // that was not built stays out of debs_, which SetUp notices.
      auto deb = files_->find(std::string(package) + "_" VERSION "_" + Architecture() + ".deb");
      if (deb == files_->end()) continue;
      (*debs_)[package] = deb->second;
      RunResult unpacked =
          RunProgram(Launch{{"/usr/bin/dpkg-deb", "-x", deb->second, Root(package)}});
      EXPECT_EQ(unpacked.status, 0) << unpacked.err;
    }
  }
  static void TearDownTestSuite() {
    delete debs_;
    delete files_;
    delete dir_;
    debs_ = files_ = nullptr;
    dir_ = nullptr;
  }
  // Without this, Deb would throw from at() for a missing package, and the tests would report that
  // instead of the failed build.
  void SetUp() override {
    if (!debs_ || debs_->size() != 2) GTEST_SKIP() << "not the two packages";
  }
  static std::string Deb(const std::string& package) { return debs_->at(package); }
  static std::string Root(const std::string& package) { return *dir_ / ("root-" + package); }
  // Asked for a single field, dpkg-deb prints its value without the name and with a newline, which
  // is why the expected values end in one.
  static std::string Field(const std::string& package, const std::string& name) {
    return Output({"/usr/bin/dpkg-deb", "-f", Deb(package), name});
  }

  static TempDir* dir_;
  static std::map<std::string, std::string>* files_;  // by file name
  static std::map<std::string, std::string>* debs_;   // vidwin's and huekeep's, by package
};
TempDir* Package::dir_ = nullptr;
std::map<std::string, std::string>* Package::files_ = nullptr;
std::map<std::string, std::string>* Package::debs_ = nullptr;

TEST_F(Package, ASourcePackageAndTwoBinaryOnesWithTheirDebugSymbols) {
  const std::string arch = Architecture();
  std::vector<std::string> names;
  // The map is ordered by byte, and the expected list follows it: a hyphen sorts before an
  // underscore, so huekeep-dbgsym_ precedes huekeep_ and vidwin-huekeep_ precedes vidwin_.
  for (const auto& [name, path] : *files_) names.push_back(name);
  EXPECT_EQ(
      names,
      (std::vector<std::string>{
          "huekeep-dbgsym_" VERSION "_" + arch + ".deb", "huekeep_" VERSION "_" + arch + ".deb",
          "vidwin-dbgsym_" VERSION "_" + arch + ".deb", "vidwin-huekeep_" VERSION ".dsc",
          "vidwin-huekeep_" VERSION ".tar.xz", "vidwin-huekeep_" VERSION "_" + arch + ".buildinfo",
          "vidwin-huekeep_" VERSION "_" + arch + ".changes",
          "vidwin_" VERSION "_" + arch + ".deb"}));
  for (const char* package : {"vidwin", "huekeep"}) {
    EXPECT_EQ(Field(package, "Version"), VERSION "\n");
    EXPECT_EQ(Field(package, "Source"), "vidwin-huekeep\n");
    EXPECT_EQ(Field(package, "Architecture"), arch + "\n");
    EXPECT_EQ(Output({"/usr/bin/dpkg-deb", "-f", Deb(package)}).find("Homepage:"),
              std::string::npos)
        << "none invented";
  }
  EXPECT_NE(Field("vidwin", "Description"), Field("huekeep", "Description"));
  // Every Debian architecture builds it from the one source.
  const std::string dsc = ReadFile(files_->at("vidwin-huekeep_" VERSION ".dsc"));
  // The leading newline ties the match to the start of a line. The source says any, while the
  // .debs above name the one architecture they were built for.
  EXPECT_NE(dsc.find("\nArchitecture: any\n"), std::string::npos) << dsc;
  EXPECT_NE(dsc.find("\nBinary: vidwin, huekeep\n"), std::string::npos) << dsc;
}

TEST_F(Package, LintianPedanticReportsNothingOnTheSourceTheChangesAndTheDebs) {
  // The .changes names the .dsc and every .deb; lintian checks them all.
  RunResult r = RunProgram(
      Launch{{"/usr/bin/lintian", "--pedantic", files_->at("vidwin-huekeep_" VERSION ".dsc"),
              files_->at("vidwin-huekeep_" VERSION "_" + Architecture() + ".changes")}},
      240s);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // By default lintian's exit status is 0 for plain warnings, so only empty output shows that it
  // had nothing to report.
  EXPECT_EQ(r.out, "");
}

TEST_F(Package, BuildDependsAreWhatTheDependencyScriptInstalls) {
  // One name a line; a newline before the first, so every name is "\nNAME\n".
  std::string listed = Output({SOURCE_DIR "/scripts/deps.sh", "--list"});
  listed.insert(0, 1, '\n');
  const std::string control = ReadFile(SOURCE_DIR "/debian/control");
  const std::size_t at = control.find("\nBuild-Depends:");
  ASSERT_NE(at, std::string::npos);
  // 15 is the length of the searched text, its newline included. The field is taken to end at
  // Standards-Version, so that field has to come after Build-Depends in the control file.
  std::string field = control.substr(at + 15, control.find("\nStandards-Version:") - at - 15);
  std::size_t count = 0;
  for (std::size_t from = 0; from < field.size();) {
    // The last name may have no comma after it; its end is then the field's end, and from moves
    // past it to end the loop.
    std::size_t comma = field.find(',', from);
    if (comma == std::string::npos) comma = field.size();
    std::string name = field.substr(from, comma - from);
    // Strips the blanks in front, then cuts at a blank or a parenthesis: a piece such as " foo (>=
    // 2)" becomes "foo". After a trailing comma there are only blanks, which leave an empty name.
    name.erase(0, name.find_first_not_of(" \n"));
    name = name.substr(0, name.find_first_of(" \n("));
    from = comma + 1;
    // debhelper-compat is a virtual package that sets the compatibility level, not a package to
    // install by that name.
    if (name.empty() || name == "debhelper-compat") continue;
    ++count;
    EXPECT_NE(listed.find("\n" + name + "\n"), std::string::npos)
        << name << " is not in scripts/deps.sh";
  }
  // Keeps the test from passing on nothing if the field was cut wrongly and no names were checked.
  EXPECT_GT(count, 5u) << field;
}

TEST_F(Package, EachHoldsItsOwnFilesWhereDebianPutsThem) {
  const std::map<std::string, std::vector<std::string>> files = {
      {"vidwin",
       {"/usr/bin/vidwin", "/usr/bin/vidwin-camera-report", "/usr/libexec/vidwin/camera-listing",
        "/usr/share/vidwin/xvfb.sh", "/usr/share/man/man1/vidwin.1.gz",
        "/usr/share/man/man1/vidwin-camera-report.1.gz", "/usr/share/doc/vidwin/copyright",
        "/usr/share/doc/vidwin/changelog.gz"}},
      {"huekeep",
       {"/usr/bin/huekeep", "/usr/" HUEKEEP_MODULE_DIR "/libvcl16gui.so",
        "/usr/share/man/man1/huekeep.1.gz", "/usr/share/doc/huekeep/copyright",
        "/usr/share/doc/huekeep/changelog.gz"}},
  };
  for (const auto& [package, paths] : files) {
    for (const std::string& path : paths)
      EXPECT_TRUE(fs::is_regular_file(Root(package) + path)) << path;
    // The listed paths were checked above, so an equal count means there is no other file: 8 in
    // vidwin, 5 in huekeep. A symlink to a file counts too, as the manual page of
    // vidwin-camera-report does.
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(Root(package)))
      count += entry.is_regular_file();
    EXPECT_EQ(count, paths.size()) << package << " holds files of the other";
    // The licence, in the machine-readable format.
    const std::string copyright =
        ReadFile(Root(package) + "/usr/share/doc/" + package + "/copyright");
    EXPECT_EQ(
        copyright.rfind(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
        0u);
    EXPECT_NE(copyright.find("\nLicense: Expat\n Permission is hereby granted"), std::string::npos)
        << copyright;
  }
}

TEST_F(Package, DependenciesComeFromEachOnesBinaries) {
  // Versioned names only dpkg-shlibdeps, reading the binaries, would give, and
  // none that only the other program's binaries need.
  const std::string vidwin = Field("vidwin", "Depends"), huekeep = Field("huekeep", "Depends");
  for (const char* library : {"libc6 (>=", "libqt6widgets6 (>=", "libv4l-0 (>=",
                              "libturbojpeg0 (>=", "libxcb-shm0", "qt6-qpa-plugins"})
    EXPECT_NE(vidwin.find(library), std::string::npos) << library << " in " << vidwin;
  // The system's C++ run time, not a copy of it linked in.
  for (const char* library : {"libc6 (>=", "libqt6widgets6 (>=", "libxcb1",
                              "zlib1g (>=", "qt6-qpa-plugins", "libstdc++6 (>=", "libgcc-s1 (>="})
    EXPECT_NE(huekeep.find(library), std::string::npos) << library << " in " << huekeep;
  for (const char* library : {"libv4l-0", "libturbojpeg0", "libyuv0", "libxcb-shm0"})
    EXPECT_EQ(huekeep.find(library), std::string::npos) << library << " in " << huekeep;
}

TEST_F(Package, BinariesAreHardenedAndLinkTheSystemsCppRunTime) {
  // executable is false for the shared library, which carries no PIE flag to look for.
  struct Binary {
    std::string package, path;
    bool executable;
  };
  const std::vector<Binary> binaries = {
      {"vidwin", "/usr/bin/vidwin", true},
      {"huekeep", "/usr/bin/huekeep", true},
      {"huekeep", "/usr/" HUEKEEP_MODULE_DIR "/libvcl16gui.so", false}};
  for (const auto& [package, path, executable] : binaries) {
    const std::string file = Root(package) + path;
    const std::string dynamic = Output({"/usr/bin/readelf", "-dW", file});
    const std::string symbols = Output({"/usr/bin/readelf", "--dyn-syms", "-W", file});
    // GNU_RELRO makes relocated data read-only after loading; with BIND_NOW symbols are resolved
    // at start, so the table of function addresses can be covered too.
    EXPECT_NE(Output({"/usr/bin/readelf", "-lW", file}).find("GNU_RELRO"), std::string::npos)
        << path;
    EXPECT_NE(dynamic.find("BIND_NOW"), std::string::npos) << path << dynamic;
    if (executable) {
      EXPECT_NE(dynamic.find(" PIE"), std::string::npos) << path << dynamic;
    }
    EXPECT_NE(symbols.find("__stack_chk_fail"), std::string::npos) << path;
    // A fortified call is __NAME_chk (__stack_chk_fail is the stack protector's).
    EXPECT_NE(symbols.find("_chk@"), std::string::npos) << path << ": nothing fortified";
    for (const char* runtime : {"[libstdc++.so.6]", "[libgcc_s.so.1]"})
      EXPECT_NE(dynamic.find(runtime), std::string::npos) << path << " does not link " << runtime;
  }
}

TEST_F(Package, DatesAreTheChangelogsNewestEntrysNotTheBuilds) {
  const std::string timestamp = Output(
      {"/usr/bin/dpkg-parsechangelog", "-l", SOURCE_DIR "/debian/changelog", "-S", "Timestamp"});
  ASSERT_FALSE(timestamp.empty());
  // stoll stops at the newline but would throw on empty text, hence the check before it.
  const std::time_t when = std::stoll(timestamp);
  std::tm utc{};
  gmtime_r(&when, &utc);
  char day[16], listed[32];
  // Both are in UTC, as Output has its commands print times. A timestamp of 86400 gives 1970-01-02
  // for the manual pages and 1970-01-02 00:00 for the listing, where seconds are not shown.
  std::strftime(day, sizeof day, "%Y-%m-%d", &utc);
  std::strftime(listed, sizeof listed, "%Y-%m-%d %H:%M", &utc);
  for (const std::string package : {"vidwin", "huekeep"}) {
    const std::string page = Gunzip(Root(package) + "/usr/share/man/man1/" + package + ".1.gz");
    std::string title = package;
    for (char& c : title) c = char(std::toupper(c));
    EXPECT_EQ(page.substr(0, page.find('\n')),
              ".TH " + title + " 1 " + day + " \"" + package + " " VERSION "\" \"User Commands\"");
    const std::string changelog =
        Gunzip(Root(package) + "/usr/share/doc/" + package + "/changelog.gz");
    EXPECT_EQ(changelog, ReadFile(SOURCE_DIR "/debian/changelog"));
    // Every file and folder in the package carries that time.
    const std::string list = Output({"/usr/bin/dpkg-deb", "-c", Deb(package)});
    // Walks the listing line by line. Each line ends in a newline, so after the last one at equals
    // list.size() and the loop stops; the count of lines with the time must equal the count of
    // lines.
    std::size_t lines = 0, dated = 0;
    for (std::size_t at = 0; at < list.size(); at = list.find('\n', at) + 1, ++lines)
      dated += list.substr(at, list.find('\n', at) - at).find(listed) != std::string::npos;
    EXPECT_EQ(dated, lines) << list;
  }
}

TEST_F(Package, ASecondBuildElsewhereLaterGivesTheSameBytes) {
  // Another folder, another copy of the tree, built from nothing a little
  // later: the source package and every .deb the same. The .buildinfo and
  // the .changes record when the build ran.
  const std::map<std::string, std::string> second = Pack(*dir_ / "elsewhere/second");
  std::size_t compared = 0;
  for (const auto& [name, path] : *files_) {
    if (name.ends_with(".buildinfo") || name.ends_with(".changes")) continue;
    ++compared;
    ASSERT_TRUE(second.count(name)) << name;
    if (ReadFile(path) == ReadFile(second.at(name))) continue;
    // For a .deb the failure tells which fields or files differ; each name has its own scratch
    // folder, so two failing packages do not unpack over each other.
    if (name.ends_with(".deb"))
      ADD_FAILURE() << name << ":\n"
                    << Differences(path, second.at(name), *dir_ / ("diff-" + name));
    else
      ADD_FAILURE() << name << " differs";
  }
  // Eight files less the two skipped: two packages, their two debug packages, the .dsc and the
  // tarball. The count shows that the loop did compare them.
  EXPECT_EQ(compared, 6u);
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
  Launch launch{{Root("vidwin") + "/usr/bin/vidwin", "/s", "10", "20", "320", "240", "15"},
                &server};
  launch.env = {{"CAPTURE_DRIVERS", "synthetic"}, {"LC_ALL", "C"}};
  Process p(launch);
  std::optional<Window> w = FindWindow(server, "Form1", p.pid());
  ASSERT_TRUE(w) << p.err();
  EXPECT_TRUE(WaitUntil([&] { return GetGeometry(server, *w) == Geometry{10, 20, 320, 240}; }, 5s));
  // The first colour bar, white, and the yellow stamp above it.
  EXPECT_TRUE(WaitUntil(
      [&] {
        // A new screenshot on each try, as the window can be there before its first frame. One
        // pure yellow pixel in the top left 160 by 20 is enough for the stamp; the point (5, 120),
        // halfway down at the left edge, lies in the first bar.
        Image shot = Screenshot(server, *w);
        bool yellow = false;
        for (int y = 0; y < 20 && !yellow; ++y)
          for (int x = 0; x < 160 && !yellow; ++x) yellow = shot.at(x, y) == 0xffff00;
        return shot.at(5, 120) == 0xffffff && yellow;
      },
      5s))
      << "no stamped test pattern";
  CloseWindow(server, *w);
  EXPECT_EQ(p.wait(10s), std::optional<int>(0)) << p.err();
  EXPECT_EQ(p.err(), "");
}

// The installed report finds vidwin and its lister beside itself; the
// camera is the tests' own libv4l2 stand-in.
TEST_F(Package, TheCameraReportRunsFromTheUnpackedTree) {
  // is_symlink looks at the link itself, so the page has to be packed as a link and not as a
  // second copy.
  EXPECT_TRUE(fs::is_symlink(Root("vidwin") + "/usr/share/man/man1/vidwin-camera-report.1.gz"));
  XServer server(800, 600);
  Launch launch{{Root("vidwin") + "/usr/bin/vidwin-camera-report"}, &server};
  // Two drivers are named, and the checks below look for both in the report. LD_PRELOAD puts the
  // fake library's functions ahead of the system library's.
  launch.env = {{"CAPTURE_DRIVERS", "/dev/video9,synthetic"},
                {"REPORT_SECONDS", "2"},
                {"LD_PRELOAD", FAKE_LIBV4L2},
                {"LC_ALL", "C"}};
  RunResult r = RunProgram(launch, 60s);
  ASSERT_EQ(r.status, 0) << r.err;
  // The path shows that the report ran the unpacked vidwin and not one installed on the machine.
  EXPECT_NE(r.out.find("\nprogram: " + Root("vidwin") + "/usr/bin/vidwin\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\ntakes "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\tCard type        : Fake Camera\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nsynthetic driver: the built-in test pattern\n"), std::string::npos)
      << r.out;
  // --replay is the build tree's alone.
  launch.argv = {Root("vidwin") + "/usr/bin/vidwin-camera-report", "--replay",
                 SOURCE_DIR "/tests/cameras/32-h264-only.txt"};
  r = RunProgram(launch, 20s);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--replay needs the stand-in camera of a build tree"), std::string::npos)
      << r.err;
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
  Process xclip(Launch{{"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-t", "image/bmp",
                        "-i", work / "PIC.BMP"},
                       &server});
  // An X selection is served by its owner, so xclip has to stay alive while huekeep reads; -quiet
  // keeps it in the foreground, under this Process. Starting huekeep before xclip owns the
  // selection could give the no-bitmap answer.
  ASSERT_TRUE(WaitUntil([&] { return ClipboardOwned(server.x()); }, 10s));
  RunResult clip = RunProgram(Launch{{huekeep, "1", work / "CLIP"}, &server});
  EXPECT_EQ(clip.status, 0) << clip.out << clip.err;
  EXPECT_EQ(clip.out + clip.err, "");
  // In mode 1 the argument only names the output: CLIP becomes CLIP.PAL, by the same name rule.
  checks::ExpectFixturePalette(ReadFile(work / "CLIP.PAL"));
  xclip.kill();
  xclip.wait(10s);
}

}  // namespace
