/*
 * Runs the mmio writer against real files and compares the bytes, sizes and error codes it leaves
 * behind. The first half opens files by name or descriptor, writes chunks and closes them, with
 * FileSizeLimit standing in for a full disk so that lost writes show up at the write, the ascend
 * or the close, depending on the buffer. The second half covers temporaries created beside a
 * target, which either replace it or are removed. Each test that touches files works in its own
 * TempDir.
 */
#include "mmio/mmio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>

#include "file_size_limit.h"
#include "harness.h"

namespace {

using e2e::ReadFile;
using e2e::TempDir;

// Lowest byte first, as RIFF stores its sizes: 18 becomes the bytes 12 00 00 00 in hex.
std::string Le32(DWORD v) {
  return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// Creates or empties the named file for writing. A negative buffer leaves out MMIO_ALLOCBUF, so
// writes go straight to the file; zero or more asks for a buffer of that size, zero meaning the
// default. The name is taken by value because mmioOpen wants a writable string.
HMMIO Create(std::string name, LONG buffer = 0, MMIOINFO* info = nullptr) {
  MMIOINFO local{};
  MMIOINFO* use = info ? info : &local;
  use->cchBuffer = buffer;
  return mmioOpen(name.data(), use, MMIO_CREATE | MMIO_WRITE | (buffer >= 0 ? MMIO_ALLOCBUF : 0));
}

TEST(MmioStringToFOURCC, PadsWithBlanksCutsAtFourAndRaisesOnRequest) {
  EXPECT_EQ(mmioStringToFOURCC("PAL ", 0), mmioFOURCC('P', 'A', 'L', ' '));
  EXPECT_EQ(mmioStringToFOURCC("data", 0), mmioFOURCC('d', 'a', 't', 'a'));
  EXPECT_EQ(mmioStringToFOURCC("ab", 0), mmioFOURCC('a', 'b', ' ', ' '));
  EXPECT_EQ(mmioStringToFOURCC("abcdef", 0), mmioFOURCC('a', 'b', 'c', 'd'));
  EXPECT_EQ(mmioStringToFOURCC("pal1", MMIO_TOUPPER), mmioFOURCC('P', 'A', 'L', '1'));
}

// A RIFF form with one chunk, written with every buffer size that matters:
// none, smaller than a header, and the default.
TEST(MmioChunks, AscendWritesTheRealSizesAndPadsOddChunks) {
  for (LONG buffer : {-1, 5, 0}) {
    SCOPED_TRACE(buffer);
    TempDir dir;
    HMMIO file = Create(dir / "f.riff", buffer);
    ASSERT_NE(file, nullptr);
    MMCKINFO riff{};
    riff.fccType = mmioStringToFOURCC("TEST", 0);
    ASSERT_EQ(mmioCreateChunk(file, &riff, MMIO_CREATERIFF), 0u);
    MMCKINFO data{};
    data.ckid = mmioStringToFOURCC("data", 0);
    data.cksize = 99;  // wrong on purpose: ascending corrects it
    ASSERT_EQ(mmioCreateChunk(file, &data, 0), 0u);
    ASSERT_EQ(mmioWrite(file, "hello", 5), 5);
    ASSERT_EQ(mmioAscend(file, &data, 0), 0u);
    EXPECT_EQ(data.cksize, 5u);
    ASSERT_EQ(mmioAscend(file, &riff, 0), 0u);
    // Form type 4, chunk header 8, data 5 and one pad byte make 18. The pad counts towards the
    // enclosing RIFF chunk, while data.cksize above stays 5.
    EXPECT_EQ(riff.cksize, 4u + 8 + 5 + 1);
    ASSERT_EQ(mmioClose(file, 0), 0u);
    EXPECT_EQ(ReadFile(dir / "f.riff"),
              "RIFF" + Le32(18) + "TEST" + "data" + Le32(5) + "hello" + '\0');
  }
}

TEST(MmioOpen, CreatesOrEmptiesAndReportsWhyItCannot) {
  TempDir dir;
  e2e::WriteFile(dir / "old", "old contents");
  HMMIO file = Create(dir / "old");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(mmioClose(file, 0), 0u);
  EXPECT_EQ(ReadFile(dir / "old"), "");

  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string name;
    DWORD flags;
    MMRESULT error;
  } cases[] = {
      {dir / "no/such/dir/f", MMIO_CREATE | MMIO_WRITE, MMIOERR_CANNOTOPEN},
      {dir.path(), MMIO_CREATE | MMIO_WRITE, MMIOERR_CANNOTOPEN},
      {dir / "fifo", MMIO_CREATE | MMIO_WRITE,
       MMIOERR_CANNOTOPEN},  // no reader: fails, never waits
      {dir / "r", MMIO_READ, MMSYSERR_NOTSUPPORTED},
      {dir / "r", MMIO_CREATE | MMIO_READWRITE, MMSYSERR_NOTSUPPORTED},
      {dir / "r", MMIO_CREATE | MMIO_WRITE | 0x4000, MMSYSERR_INVALFLAG},
  };
  for (Case& c : cases) {
    MMIOINFO info{};
    EXPECT_EQ(mmioOpen(c.name.data(), &info, c.flags), nullptr) << c.name;
    EXPECT_EQ(info.wErrorRet, c.error) << c.name;
  }
  // Refused flags must be caught before the file is created, or "r" would be left behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "r"));
}

TEST(MmioClose, ReportsDataThatCouldNotReachTheDisk) {
  TempDir dir;
  HMMIO file = Create(dir / "f", 0);
  ASSERT_NE(file, nullptr);
  std::string block(1000, 'x');
  // The limit holds for the whole process, so it is set only once the file is open. Being declared
  // after dir, it is lifted before the directory is cleaned up.
  FileSizeLimit limit(100);
  ASSERT_EQ(mmioWrite(file, block.data(), LONG(block.size())), LONG(block.size()))
      << "only buffered so far";
  // Close is the first call that has to push the 1000 bytes out, so it is the only place left to
  // report the loss.
  EXPECT_EQ(mmioClose(file, 0), MMIOERR_CANNOTWRITE);
}

TEST(MmioAscend, FailsOnceAWriteWasLost) {
  TempDir dir;
  // With 16 bytes of buffer, the 1000-byte write below must go to the file and hits the limit at
  // once, unlike in the test above.
  HMMIO file = Create(dir / "f", 16);
  ASSERT_NE(file, nullptr);
  MMCKINFO chunk{};
  chunk.ckid = mmioStringToFOURCC("data", 0);
  ASSERT_EQ(mmioCreateChunk(file, &chunk, 0), 0u);
  std::string block(1000, 'x');
  FileSizeLimit limit(100);
  LONG written = mmioWrite(file, block.data(), LONG(block.size()));
  EXPECT_LT(written, LONG(block.size()));
  EXPECT_EQ(mmioAscend(file, &chunk, 0), MMIOERR_CANNOTWRITE);
  // The error sticks: close reports it again although ascend already did.
  EXPECT_EQ(mmioClose(file, 0), MMIOERR_CANNOTWRITE);
}

TEST(MmioUnbuffered, AFailedWriteSaysSo) {
  TempDir dir;
  HMMIO file = Create(dir / "f", -1);
  ASSERT_NE(file, nullptr);
  std::string block(1000, 'x');
  FileSizeLimit limit(100);
  // The system cuts a write that crosses the limit, so 100 of 1000 bytes land. The next one starts
  // at the limit, where nothing fits, and fails outright.
  EXPECT_EQ(mmioWrite(file, block.data(), LONG(block.size())), 100) << "what reached the file";
  EXPECT_EQ(mmioWrite(file, block.data(), LONG(block.size())), -1);
  EXPECT_EQ(mmioClose(file, 0), MMIOERR_CANNOTWRITE);
}

TEST(MmioOpen, WritesThroughAGivenDescriptorAndLeavesItOpenOnRequest) {
  TempDir dir;
  e2e::WriteFile(dir / "f", "");
  int fd = open((dir / "f").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  MMIOINFO info{};
  // With a null name, the descriptor to write through is taken from adwInfo[0].
  info.adwInfo[0] = DWORD(fd);
  HMMIO file = mmioOpen(nullptr, &info, MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(mmioWrite(file, "abc", 3), 3);
  ASSERT_EQ(mmioClose(file, MMIO_FHOPEN), 0u);
  EXPECT_EQ(ReadFile(dir / "f"), "abc");
  EXPECT_EQ(write(fd, "d", 1), 1) << "still open";
  EXPECT_EQ(close(fd), 0);
  // With neither a name nor an info there is nothing to open, and no place for an error code.
  EXPECT_EQ(mmioOpen(nullptr, nullptr, MMIO_CREATE | MMIO_WRITE), nullptr);
}

struct Temporary : mmio::Temporary {
  // Cleans up when an ASSERT leaves the test early. It also runs after ReplaceFile, after an
  // explicit RemoveFile and after a failed creation, so RemoveFile has to accept all three states.
  ~Temporary() { mmio::RemoveFile(*this); }
};

TEST(TemporaryBeside, IsFreshShortAndReplacesInOneStep) {
  TempDir dir;
  const std::string target = dir / "PIC.PAL";
  e2e::WriteFile(target, "old");
  Temporary a, b;
  ASSERT_EQ(mmio::CreateTemporaryBeside(target, a), 0u);
  ASSERT_EQ(mmio::CreateTemporaryBeside(target, b), 0u);
  EXPECT_NE(a.name, b.name);
  // Directory, one slash and a ten-character name.
  EXPECT_EQ(a.name.size(), dir.path().size() + 1 + 10) << a.name;
  ASSERT_EQ(write(a.fd, "new", 3), 3);
  ASSERT_EQ(mmio::ReplaceFile(a, target), 0u);
  EXPECT_EQ(ReadFile(target), "new");
  mmio::RemoveFile(b);
  // The file of a has taken over the target's name and that of b is gone, so a second entry would
  // be a leftover.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "only PIC.PAL";
  Temporary c;
  EXPECT_EQ(mmio::CreateTemporaryBeside(dir / "none/PIC.PAL", c), MMIOERR_CANNOTOPEN);
  EXPECT_EQ(c.fd, -1);
}

// A temporary whose name someone else has taken over is neither renamed nor
// removed: the name and what it points to stay as that someone left them.
TEST(TemporaryBeside, ANameSwappedForALinkIsLeftAlone) {
  TempDir dir;
  const std::string target = dir / "PIC.PAL", outside = dir / "outside";
  e2e::WriteFile(target, "old");
  e2e::WriteFile(outside, "outside");
  for (bool replace : {true, false}) {
    SCOPED_TRACE(replace ? "replace" : "remove");
    Temporary temp;
    ASSERT_EQ(mmio::CreateTemporaryBeside(target, temp), 0u);
    const std::string name = temp.name;
    // The open descriptor keeps the unlinked file alive, so the write below still succeeds. Only
    // comparing the name with the descriptor can reveal the swap.
    ASSERT_EQ(unlink(name.c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), name.c_str()), 0);
    ASSERT_EQ(write(temp.fd, "new", 3), 3);
    if (replace) {
      EXPECT_EQ(mmio::ReplaceFile(temp, target), MMIOERR_CANNOTWRITE);
    } else {
      mmio::RemoveFile(temp);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(name));
    EXPECT_EQ(ReadFile(outside), "outside");
    EXPECT_EQ(ReadFile(target), "old");
    // Removes the link itself, not the file it points to, before temp is destroyed.
    std::filesystem::remove(name);
  }
}

TEST(TemporaryBeside, TakesTheReplacedFilesModeGroupAndOwner) {
  TempDir dir;
  const std::string target = dir / "PIC.PAL";
  e2e::WriteFile(target, "old");
  for (mode_t mode : {0600, 0640, 0604}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(target.c_str(), mode), 0);
    // Root may hand the file to anyone; others keep their own uid.
    const bool root = geteuid() == 0;
    if (root) {
      // As root, a new file would belong to uid 0, so the owner check below passes only if
      // ownership was really carried over.
      ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    }
    struct stat old {};
    ASSERT_EQ(stat(target.c_str(), &old), 0);
    Temporary temp;
    ASSERT_EQ(mmio::CreateTemporaryBeside(target, temp), 0u);
    ASSERT_EQ(mmio::ReplaceFile(temp, target), 0u);
    struct stat now {};
    ASSERT_EQ(stat(target.c_str(), &now), 0);
    // The inode numbers can be compared because the temporary was created while the old file still
    // existed.
    EXPECT_NE(now.st_ino, old.st_ino) << "a new file";
    // The mask drops the file type bits: 0100640 becomes 0640.
    EXPECT_EQ(now.st_mode & 07777, mode);
    EXPECT_EQ(now.st_gid, old.st_gid);
    EXPECT_EQ(now.st_uid, old.st_uid);
  }
}

}  // namespace
