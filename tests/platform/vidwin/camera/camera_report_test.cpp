// scripts/camera-report.sh against the fake camera, which stands in for
// libv4l2 in the whole vidwin it runs (fake_libv4l2.cpp), on a private X
// server: what the camera is, what vidwin takes and why, and what happened
// in the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "harness.h"

namespace {

using namespace e2e;

RunResult Report(const XServer& server, const std::string& drivers,
                 const std::string& unplugAfter = "") {
  Launch launch{{"/bin/bash", CAMERA_REPORT}, &server};
  const char* asan = std::getenv("ASAN_OPTIONS");
  launch.env = {{"CAPTURE_DRIVERS", drivers},
                {"VIDWIN", VIDWIN_PATH},
                {"CAMERA_LISTING", CAMERA_LISTING},
                {"REPORT_SECONDS", "3"},
                {"LD_PRELOAD", FAKE_LIBV4L2},
                // A preloaded library comes before the sanitizer's runtime.
                {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"},
                {"LC_ALL", "C"}};
  if (!unplugAfter.empty()) launch.env["FAKE_CAMERA_UNPLUG"] = unplugAfter;
  return RunProgram(launch, 60s);
}

bool Has(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos;
}

TEST(CameraReport, SaysWhatTheCameraIsWhatIsTakenAndHowTheRunWent) {
  XServer server(1024, 768);
  RunResult r = Report(server, "/dev/video9, /dev/video3, synthetic:format=mjpeg:rate=30");
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string& out = r.out;
  EXPECT_TRUE(out.starts_with("vidwin camera report, ")) << out;
  EXPECT_TRUE(Has(out, "== /dev/video9")) << out;
  EXPECT_TRUE(Has(out, "card \"Fake Camera\", bus \"usb-fake-1\", driver \"\"")) << out;
  EXPECT_TRUE(Has(out, "offers MJPG: 1280 x 720, 640 x 480")) << out;
  EXPECT_TRUE(Has(out, "offers YUYV: 640 x 480, 320 x 240")) << out;
  EXPECT_TRUE(Has(
      out,
      "takes YUYV 640 x 480 for frames of 400 x 300: the smallest size of the picture's shape that "
      "covers 400 x 300; of the formats there the cheapest to convert"))
      << out;
  std::smatch run;
  ASSERT_TRUE(std::regex_search(
      out, run, std::regex("\nrun of 3 s: ([0-9]+) frames shown, 1 damaged frames\n")))
      << out;
  EXPECT_GT(std::stoi(run[1]), 5) << "15 frames a second for 3 s";
  EXPECT_TRUE(std::regex_search(out, std::regex("\nCPU: [0-9]+\\.[0-9]{2} ms a frame"))) << out;
  EXPECT_TRUE(Has(out, "during the run: no unplug")) << out;
  // Its own listing, read through libv4l2 as v4l2-ctl lays it out.
  EXPECT_NE(out.find("\nlisting:\n$ v4l2-ctl -d /dev/video9 --info --get-fmt-video --get-parm "
                     "--list-formats-ext\n"
                     "Driver Info:\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\tCard type        : Fake Camera\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\t[1]: 'YUYV' ()\n\t\tSize: Discrete 640x480\n\t\tSize: Discrete 320x240\n"),
            std::string::npos)
      << out;
  // A node that is not there says why.
  EXPECT_TRUE(Has(out, "== /dev/video3")) << out;
  EXPECT_TRUE(Has(out, "vidwin cannot use it: There is no camera at /dev/video3")) << out;
  EXPECT_TRUE(Has(out, "/dev/video3: cannot open it: No such file or directory")) << out;
  // The synthetic driver, as it is set.
  EXPECT_TRUE(Has(out, "== synthetic:format=mjpeg:rate=30")) << out;
  EXPECT_TRUE(Has(out, "synthetic driver: the built-in test pattern, format=mjpeg rate=30")) << out;
  EXPECT_TRUE(std::regex_search(
      out, std::regex("\nvideo goes through [^\n]+\nrun of 3 s: frames not counted "
                      "\\(the synthetic driver keeps no count\\), status 0\n")))
      << out;
}

TEST(CameraReport, TellsOfAnUnplugDuringTheRun) {
  XServer server(1024, 768);
  RunResult r = Report(server, "/dev/video9", "20");
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.err;
  // Frames 0 to 19, frame 5 marked as failed; a frame that waited behind a
  // newer one was never shown.
  std::smatch run;
  ASSERT_TRUE(std::regex_search(
      r.out, run, std::regex("\nrun of 3 s: (1[5-9]) frames shown, 1 damaged frames\n")))
      << r.out;
  EXPECT_TRUE(Has(r.out, "during the run: /dev/video9 was unplugged after " + run[1].str() +
                             " frames delivered; watching for its return"))
      << r.out;
}

}  // namespace
