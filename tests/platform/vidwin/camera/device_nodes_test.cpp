// The watch on video nodes, for real: inotify on a folder of the test's own,
// where files stand for the nodes udev makes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "camera/v4l2_driver.h"

namespace {

// Runs the node listing and the watch against a temporary folder, where creating, changing or
// renaming plain files plays the part of a device manager. Each test gets a fresh, empty folder
// and an object bound to it, and the folder is removed with its contents afterwards. Watch tests
// start the watch first, then touch files, then read the changes, since reading also uses them up.
// The last test needs no folder and checks names alone.
class DeviceNodes : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the real name in place of the X's; dir is copied only
    // after that.
    char name[] = "/tmp/device-nodes-XXXXXX";
    ASSERT_TRUE(mkdtemp(name));
    dir = name;
    nodes = camera::DeviceNodesIn(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void Make(const std::string& name, mode_t mode = 0600) {
    // The mode binds later opens, not this one, so even mode 0 yields a descriptor here.
    int fd = open((dir + "/" + name).c_str(), O_CREAT | O_WRONLY, mode);
    ASSERT_GE(fd, 0);
    close(fd);
  }

  std::string dir;
  std::unique_ptr<camera::DeviceNodes> nodes;
};

TEST_F(DeviceNodes, ListsTheVideoNodesInNumberOrder) {
  // By text, video10 would come before video2; by number it comes last.
  for (const char* name : {"video10", "video2", "video", "videoX", "video3a", "vbi0", "video0"})
    Make(name);
  EXPECT_EQ(nodes->VideoNodes(),
            (std::vector<std::string>{dir + "/video0", dir + "/video2", dir + "/video10"}));
}

// A node made, then given its permissions; other files and nodes from before
// the watch are not news; nothing waits when nothing happened.
TEST_F(DeviceNodes, WatchTellsOfVideoNodesCreatedOrChanged) {
  Make("video1");
  auto watch = nodes->WatchVideoNodes();
  ASSERT_TRUE(watch.ok()) << watch.failure().text;
  EXPECT_TRUE(watch.value()->Changed().empty());
  Make("video4", 0);
  Make("media0");
  Make("video4x");
  EXPECT_EQ(watch.value()->Changed(), std::vector<std::string>{dir + "/video4"});
  EXPECT_TRUE(watch.value()->Changed().empty()) << "each change is told once";
  ASSERT_EQ(chmod((dir + "/video4").c_str(), 0660), 0);
  ASSERT_EQ(chmod((dir + "/video1").c_str(), 0660), 0);
  // video4 was changed first, yet video1 is expected first: the order is not that of the events.
  EXPECT_EQ(watch.value()->Changed(), (std::vector<std::string>{dir + "/video1", dir + "/video4"}));
  // Renamed into place, as some device managers do.
  Make("tmp-node");
  ASSERT_EQ(rename((dir + "/tmp-node").c_str(), (dir + "/video7").c_str()), 0);
  EXPECT_EQ(watch.value()->Changed(), std::vector<std::string>{dir + "/video7"});
}

TEST_F(DeviceNodes, AWatchHoldsOneDescriptorUntilItGoes) {
  auto count = [] {
    // Listing the folder opens a descriptor too, but every count includes it, so the differences
    // hold.
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator{});
  };
  const auto before = count();
  for (int i = 0; i < 20; ++i) {
    auto watch = nodes->WatchVideoNodes();
    ASSERT_TRUE(watch.ok());
    EXPECT_EQ(count(), before + 1);
  }
  EXPECT_EQ(count(), before);
  auto missing = camera::DeviceNodesIn(dir + "/gone")->WatchVideoNodes();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.failure().text, "cannot watch " + dir + "/gone: No such file or directory");
  // A watch that fails to start must leave no descriptor behind either.
  EXPECT_EQ(count(), before);
}

TEST(VideoNodes, OnlyNumberedNodesOfDevAreNumbers) {
  EXPECT_TRUE(camera::IsVideoNode("/dev/video0"));
  EXPECT_TRUE(camera::IsVideoNode("/dev/video12"));
  for (const char* other : {"/dev/v4l/by-id/usb-Cam-video-index0", "/dev/video", "/dev/videoX",
                            "/tmp/video0", "video0"})
    EXPECT_FALSE(camera::IsVideoNode(other)) << other;
}

}  // namespace
