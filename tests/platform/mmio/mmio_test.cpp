/*
 * Writes RIFF files and temporaries through the mmio calls and compares the results with the bytes
 * on disk and the error codes. A file goes through open, create chunk, write, ascend and close,
 * and chunks are ascended from the inside out. The tests of lost data put a size limit on the file
 * after opening it, then check which call first reports the loss: the write, the ascend or, with a
 * large enough buffer, only the close. Once data is lost, the close reports it as well.
 */
#include "mmio/mmio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "file_size_limit.h"
#include "harness.h"

namespace {

using e2e::ReadFile;
using e2e::TempDir;

// Lowest byte first, as RIFF stores its sizes: 18 becomes the bytes 18, 0, 0, 0. The braces make a
// string of exactly four characters, zeros included.
std::string Le32(DWORD v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// A negative buffer leaves out MMIO_ALLOCBUF, which makes the file unbuffered; 0 asks for the
// default size. The name is a copy because mmioOpen takes a pointer to writable characters.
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
  // A chunk header is 8 bytes, so with a buffer of 5 even a header does not fit in one piece.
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
    // The inner chunk comes first: its pad byte must be written before the form around it can be
    // measured.
    ASSERT_EQ(mmioAscend(file, &data, 0), 0u);
    EXPECT_EQ(data.cksize, 5u);
    ASSERT_EQ(mmioAscend(file, &riff, 0), 0u);
    // Form type, header of the data chunk, its 5 bytes and the pad byte make 18. The pad counts
    // here but not in the data chunk's own size.
    EXPECT_EQ(riff.cksize, 4u + 8 + 5 + 1);
    ASSERT_EQ(mmioClose(file, 0), 0u);
    EXPECT_EQ(ReadFile(dir / "f.riff"), "RIFF" + Le32(18) + "TEST" + "data" + Le32(5) + "hello" + '\0');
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
      {dir / "fifo", MMIO_CREATE | MMIO_WRITE, MMIOERR_CANNOTOPEN},  // no reader: fails, never waits
      {dir / "r", MMIO_READ, MMSYSERR_NOTSUPPORTED},
      {dir / "r", MMIO_CREATE | MMIO_READWRITE, MMSYSERR_NOTSUPPORTED},
      {dir / "r", MMIO_CREATE | MMIO_WRITE | 0x4000, MMSYSERR_INVALFLAG},
  };
  for (Case& c : cases) {
    MMIOINFO info{};
    EXPECT_EQ(mmioOpen(c.name.data(), &info, c.flags), nullptr) << c.name;
    EXPECT_EQ(info.wErrorRet, c.error) << c.name;
  }
  // The refused flags include MMIO_CREATE, so this shows that they are turned down before a file
  // is made.
  EXPECT_FALSE(std::filesystem::exists(dir / "r"));
}

TEST(MmioClose, ReportsDataThatCouldNotReachTheDisk) {
  TempDir dir;
  HMMIO file = Create(dir / "f", 0);
  ASSERT_NE(file, nullptr);
  std::string block(1000, 'x');
  FileSizeLimit limit(100);
  // The default buffer takes all 1000 bytes, so the write succeeds in full and the limit is met
  // only when the close empties the buffer.
  ASSERT_EQ(mmioWrite(file, block.data(), LONG(block.size())), LONG(block.size())) << "only buffered so far";
  EXPECT_EQ(mmioClose(file, 0), MMIOERR_CANNOTWRITE);
}

TEST(MmioAscend, FailsOnceAWriteWasLost) {
  TempDir dir;
  HMMIO file = Create(dir / "f", 16);
  ASSERT_NE(file, nullptr);
  MMCKINFO chunk{};
  chunk.ckid = mmioStringToFOURCC("data", 0);
  ASSERT_EQ(mmioCreateChunk(file, &chunk, 0), 0u);
  std::string block(1000, 'x');
  FileSizeLimit limit(100);
  LONG written = mmioWrite(file, block.data(), LONG(block.size()));
  // With 16 bytes of buffer the write itself runs into the limit. Only a shortfall is required,
  // not an exact count.
  EXPECT_LT(written, LONG(block.size()));
  EXPECT_EQ(mmioAscend(file, &chunk, 0), MMIOERR_CANNOTWRITE);
  EXPECT_EQ(mmioClose(file, 0), MMIOERR_CANNOTWRITE);
}

TEST(MmioUnbuffered, AFailedWriteSaysSo) {
  TempDir dir;
  HMMIO file = Create(dir / "f", -1);
  ASSERT_NE(file, nullptr);
  std::string block(1000, 'x');
  FileSizeLimit limit(100);
  EXPECT_EQ(mmioWrite(file, block.data(), LONG(block.size())), 100) << "what reached the file";
  EXPECT_EQ(mmioWrite(file, block.data(), LONG(block.size())), -1);
  EXPECT_EQ(mmioClose(file, 0), MMIOERR_CANNOTWRITE);
}

TEST(TemporaryBeside, IsFreshAndReplacesInOneStep) {
  TempDir dir;
  const std::string target = dir / "PIC.PAL";
  e2e::WriteFile(target, "old");
  std::string a, b;
  ASSERT_EQ(mmio::CreateTemporaryBeside(target, a), 0u);
  ASSERT_EQ(mmio::CreateTemporaryBeside(target, b), 0u);
  EXPECT_NE(a, b);
  // rfind from position 0 can match only at the start, so the name must begin with the target's
  // whole path, which puts the temporary in the same directory.
  EXPECT_EQ(a.rfind(target + ".~", 0), 0u) << a;
  e2e::WriteFile(a, "new");
  ASSERT_EQ(mmio::ReplaceFile(a, target), 0u);
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_FALSE(std::filesystem::exists(a));
  mmio::RemoveFile(b);
  EXPECT_FALSE(std::filesystem::exists(b));
  std::string c;
  EXPECT_EQ(mmio::CreateTemporaryBeside(dir / "none/PIC.PAL", c), MMIOERR_CANNOTOPEN);
  EXPECT_EQ(mmio::ReplaceFile(dir / "gone", target), MMIOERR_CANNOTWRITE);
}

}  // namespace
