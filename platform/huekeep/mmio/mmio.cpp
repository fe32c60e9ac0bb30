#include "mmio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <vector>

struct MmioFile {
  int fd = -1;
  std::vector<char> buffer;  // empty: unbuffered
  std::size_t used = 0;      // bytes waiting in the buffer
  LONG bufferOffset = 0;     // file offset of buffer[0]
  LONG position = 0;         // where the next write goes
  bool failed = false;       // a write was lost: the file can no longer be complete
  bool given = false;        // the descriptor came from the caller
};

namespace {

// Writes `size` bytes at `offset`, retrying short and interrupted writes;
// returns how many were written, less than `size` only after an error.
std::size_t WriteSome(int fd, const char* data, std::size_t size, LONG offset) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fd, data + done, size - done, offset + LONG(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += std::size_t(n);
  }
  return done;
}

bool WriteAt(int fd, const char* data, std::size_t size, LONG offset) {
  return WriteSome(fd, data, size, offset) == size;
}

bool Flush(MmioFile& file) {
  if (file.used == 0) return true;
  bool ok = WriteAt(file.fd, file.buffer.data(), file.used, file.bufferOffset);
  file.bufferOffset += LONG(file.used);
  file.used = 0;
  if (!ok) file.failed = true;
  return ok;
}

// Writes at the current position, through the buffer when there is one.
bool Put(MmioFile& file, const char* data, std::size_t size) {
  if (file.buffer.empty()) {
    std::size_t done = WriteSome(file.fd, data, size, file.position);
    file.position += LONG(done);
    if (done < size) file.failed = true;
    return done == size;
  }
  while (size > 0) {
    if (file.used == file.buffer.size() && !Flush(file)) return false;
    std::size_t n = std::min(size, file.buffer.size() - file.used);
    std::memcpy(file.buffer.data() + file.used, data, n);
    file.used += n;
    file.position += LONG(n);
    data += n;
    size -= n;
  }
  return true;
}

// Overwrites bytes already written, in the buffer if they are still there.
bool PatchAt(MmioFile& file, LONG offset, const char* data, std::size_t size) {
  if (!file.buffer.empty() && offset >= file.bufferOffset &&
      offset + LONG(size) <= file.bufferOffset + LONG(file.used)) {
    std::memcpy(file.buffer.data() + (offset - file.bufferOffset), data, size);
    return true;
  }
  if (!Flush(file)) return false;
  if (!WriteAt(file.fd, data, size, offset)) return file.failed = true, false;
  return true;
}

void PutDword(char* out, DWORD value) {
  for (int i = 0; i < 4; ++i) out[i] = char(value >> (8 * i));
}

MMRESULT OpenError(int error) {
  return error == ENOMEM ? MMIOERR_OUTOFMEMORY : MMIOERR_CANNOTOPEN;
}

}  // namespace

HMMIO mmioOpen(char* szFilename, MMIOINFO* lpmmioinfo, DWORD dwOpenFlags) {
  auto fail = [&](MMRESULT code) -> HMMIO {
    if (lpmmioinfo) lpmmioinfo->wErrorRet = code;
    return nullptr;
  };
  constexpr DWORD known = MMIO_WRITE | MMIO_READWRITE | MMIO_CREATE | MMIO_ALLOCBUF;
  if (dwOpenFlags & ~known) return fail(MMSYSERR_INVALFLAG);
  if ((dwOpenFlags & (MMIO_WRITE | MMIO_READWRITE | MMIO_CREATE)) != (MMIO_WRITE | MMIO_CREATE))
    return fail(MMSYSERR_NOTSUPPORTED);
  if (lpmmioinfo && (lpmmioinfo->pIOProc || lpmmioinfo->fccIOProc || lpmmioinfo->pchBuffer))
    return fail(MMSYSERR_NOTSUPPORTED);
  if (!szFilename && !lpmmioinfo) return fail(MMSYSERR_INVALPARAM);

  LONG bufferSize = 0;
  if (dwOpenFlags & MMIO_ALLOCBUF) {
    bufferSize =
        lpmmioinfo && lpmmioinfo->cchBuffer > 0 ? lpmmioinfo->cchBuffer : MMIO_DEFAULTBUFFER;
  }
  auto* file = new (std::nothrow) MmioFile;
  if (!file) return fail(MMIOERR_OUTOFMEMORY);
  try {
    file->buffer.resize(std::size_t(bufferSize));
  } catch (const std::bad_alloc&) {
    delete file;
    return fail(MMIOERR_OUTOFMEMORY);
  }
  if (szFilename) {
    // O_NONBLOCK: a FIFO without a reader fails at once instead of waiting.
    file->fd = open(szFilename, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (file->fd < 0) {
      int error = errno;
      delete file;
      return fail(OpenError(error));
    }
  } else {
    file->fd = int(lpmmioinfo->adwInfo[0]);
    file->given = true;
  }
  struct stat st {};
  if (fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (!file->given) close(file->fd);
    delete file;
    return fail(MMIOERR_CANNOTOPEN);
  }
  if (lpmmioinfo) {
    lpmmioinfo->wErrorRet = 0;
    lpmmioinfo->dwFlags = dwOpenFlags;
    lpmmioinfo->cchBuffer = bufferSize;
    lpmmioinfo->hmmio = file;
  }
  return file;
}

FOURCC mmioStringToFOURCC(const char* sz, UINT uFlags) {
  char c[4] = {' ', ' ', ' ', ' '};
  for (int i = 0; i < 4 && sz && sz[i]; ++i) {
    c[i] = sz[i];
    if ((uFlags & MMIO_TOUPPER) && c[i] >= 'a' && c[i] <= 'z') c[i] = char(c[i] - 'a' + 'A');
  }
  return mmioFOURCC(c[0], c[1], c[2], c[3]);
}

MMRESULT mmioCreateChunk(HMMIO hmmio, MMCKINFO* lpck, UINT wFlags) {
  if (!hmmio) return MMSYSERR_INVALHANDLE;
  if (!lpck) return MMSYSERR_INVALPARAM;
  if ((wFlags & ~(MMIO_CREATERIFF | MMIO_CREATELIST)) ||
      (wFlags & MMIO_CREATERIFF && wFlags & MMIO_CREATELIST))
    return MMSYSERR_INVALFLAG;
  bool withType = wFlags & (MMIO_CREATERIFF | MMIO_CREATELIST);
  if (wFlags & MMIO_CREATERIFF) lpck->ckid = FOURCC_RIFF;
  if (wFlags & MMIO_CREATELIST) lpck->ckid = FOURCC_LIST;

  char header[12];
  PutDword(header, lpck->ckid);
  PutDword(header + 4, lpck->cksize);
  PutDword(header + 8, lpck->fccType);
  lpck->dwDataOffset = DWORD(hmmio->position + 8);
  if (!Put(*hmmio, header, withType ? 12 : 8)) return MMIOERR_CANNOTWRITE;
  lpck->dwFlags = MMIO_DIRTY;
  return 0;
}

LONG mmioWrite(HMMIO hmmio, const char* pch, LONG cch) {
  if (!hmmio || !pch || cch < 0) return -1;
  LONG before = hmmio->position;
  if (!Put(*hmmio, pch, std::size_t(cch))) {
    // What reached the buffer or the file before the failure counts as written.
    LONG written = hmmio->position - before;
    return written > 0 ? written : -1;
  }
  return cch;
}

MMRESULT mmioAscend(HMMIO hmmio, MMCKINFO* lpck, UINT wFlags) {
  if (!hmmio) return MMSYSERR_INVALHANDLE;
  if (!lpck) return MMSYSERR_INVALPARAM;
  if (wFlags) return MMSYSERR_INVALFLAG;
  if (hmmio->failed) return MMIOERR_CANNOTWRITE;
  LONG end = hmmio->position;
  if (end < LONG(lpck->dwDataOffset)) return MMIOERR_CANNOTSEEK;
  DWORD size = DWORD(end) - lpck->dwDataOffset;
  if (lpck->dwFlags & MMIO_DIRTY) {
    if (size != lpck->cksize) {
      char field[4];
      PutDword(field, size);
      if (!PatchAt(*hmmio, LONG(lpck->dwDataOffset) - 4, field, 4)) return MMIOERR_CANNOTWRITE;
      lpck->cksize = size;
    }
    lpck->dwFlags &= ~MMIO_DIRTY;
  }
  if (size % 2 == 1 && !Put(*hmmio, "", 1)) return MMIOERR_CANNOTWRITE;
  return 0;
}

MMRESULT mmioClose(HMMIO hmmio, UINT wFlags) {
  if (!hmmio) return MMSYSERR_INVALHANDLE;
  if (wFlags & ~MMIO_FHOPEN) return MMSYSERR_INVALFLAG;
  bool flushed = Flush(*hmmio) && !hmmio->failed;
  bool keep = hmmio->given && (wFlags & MMIO_FHOPEN);
  bool closed = keep || close(hmmio->fd) == 0;
  delete hmmio;
  if (!flushed) return MMIOERR_CANNOTWRITE;
  if (!closed) return MMIOERR_CANNOTCLOSE;
  return 0;
}

namespace mmio {

namespace {

std::string DirectoryOf(const std::string& target) {
  std::size_t slash = target.rfind('/');
  return slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
}

bool Is(const Temporary& temp, const struct stat& st) {
  return st.st_dev == temp.device && st.st_ino == temp.inode;
}

// Still the file the temporary's descriptor wrote, by name (not following a link).
bool NameIsOurs(const Temporary& temp) {
  struct stat st {};
  return lstat(temp.name.c_str(), &st) == 0 && Is(temp, st);
}

// The permission bits, group and owner of the file being replaced, as careful
// editors keep them; not those of a symlink's target, which is not replaced.
// The owner and group are given where the runner may; the bits always.
bool TakeIdentity(int fd, const std::string& target) {
  struct stat old {};
  if (lstat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return true;
  bool given = fchown(fd, old.st_uid, old.st_gid) == 0 || fchown(fd, uid_t(-1), old.st_gid) == 0;
  (void)given;  // where the runner may give neither, the new file stays the runner's
  return fchmod(fd, old.st_mode & 0777) == 0;
}

}  // namespace

MMRESULT CreateTemporaryBeside(const std::string& target, Temporary& temp) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device seed;
  std::minstd_rand random(seed());
  const std::string directory = DirectoryOf(target);
  // A name of fixed length, whatever the length of the target's: any name the
  // file system takes for the target works.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string candidate = directory + ".~";
    for (int i = 0; i < 8; ++i) candidate += letters[random() % (sizeof letters - 1)];
    int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return OpenError(errno);
    }
    struct stat st {};
    temp = {fd, candidate, 0, 0};
    if (fstat(fd, &st) != 0) {
      close(fd);
      unlink(candidate.c_str());  // nothing written yet; at worst a link someone put there goes
      temp = {};
      return MMIOERR_CANNOTOPEN;
    }
    temp.device = st.st_dev;
    temp.inode = st.st_ino;
    if (!TakeIdentity(fd, target)) {
      RemoveFile(temp);
      return MMIOERR_CANNOTOPEN;
    }
    return 0;
  }
  return MMIOERR_CANNOTOPEN;
}

MMRESULT ReplaceFile(Temporary& temp, const std::string& to) {
  bool ours = NameIsOurs(temp);
  bool closed = close(temp.fd) == 0;
  temp.fd = -1;
  if (!ours) {
    temp = {};  // the name is someone else's now: leave it alone
    return MMIOERR_CANNOTWRITE;
  }
  if (!closed) return MMIOERR_CANNOTCLOSE;
  // The name could still be swapped between the check and the rename; then
  // the rename moves that other object to `to`, which whoever may write the
  // folder could have put there anyway. No data is written through it.
  if (std::rename(temp.name.c_str(), to.c_str()) != 0) return MMIOERR_CANNOTWRITE;
  temp = {};
  return 0;
}

void RemoveFile(Temporary& temp) {
  if (temp.fd >= 0) close(temp.fd);
  if (!temp.name.empty() && NameIsOurs(temp)) unlink(temp.name.c_str());
  temp = {};
}

}  // namespace mmio
