// Multimedia file I/O over POSIX files: creating a RIFF file and writing its
// chunks through a buffer. Reading and custom I/O procedures are not offered;
// an open that asks for them fails with MMSYSERR_NOTSUPPORTED.
#pragma once

#include <sys/types.h>

#include <string>

#include "win/mmsystem.h"

// Opens `szFilename` for writing. Supported: MMIO_WRITE | MMIO_CREATE, with or
// without MMIO_ALLOCBUF. The file is created, or emptied if it exists. With a
// null name, the file is the descriptor in lpmmioinfo->adwInfo[0], written
// from its start as it is. On failure returns null and, when `lpmmioinfo` is
// given, sets its wErrorRet.
HMMIO mmioOpen(char* szFilename, MMIOINFO* lpmmioinfo, DWORD dwOpenFlags);

// The first four characters of `sz`, padded with blanks; MMIO_TOUPPER makes
// them capitals.
FOURCC mmioStringToFOURCC(const char* sz, UINT uFlags);

// Writes a chunk header at the current position: `ckid` and `cksize`, and
// with MMIO_CREATERIFF or MMIO_CREATELIST also `fccType`. The chunk stays open
// until mmioAscend.
MMRESULT mmioCreateChunk(HMMIO hmmio, MMCKINFO* lpck, UINT wFlags);

// Returns the number of bytes written, or -1 when nothing could be written.
LONG mmioWrite(HMMIO hmmio, const char* pch, LONG cch);

// Closes a chunk made by mmioCreateChunk: writes its real size over the
// header's if they differ and adds the pad byte after an odd size.
MMRESULT mmioAscend(HMMIO hmmio, MMCKINFO* lpck, UINT wFlags);

// Writes out the buffer and closes the file; MMIO_FHOPEN leaves a descriptor
// given to mmioOpen open. Errors of that last write or of the close are
// returned, never swallowed; the handle is gone either way.
MMRESULT mmioClose(HMMIO hmmio, UINT wFlags);

namespace mmio {

// Files are replaced whole: a writer puts its data in a temporary file beside
// the target, then renames it into place. These three give it that.
//
// The temporary is written through the descriptor its exclusive create
// returned and never opened again by name, so that whoever else may write the
// folder cannot redirect the data by putting a link at that name; and only the
// file that descriptor wrote is renamed or removed.
struct Temporary {
  int fd = -1;
  std::string name;
  dev_t device = 0;  // the file's identity, to recognise it by name
  ino_t inode = 0;
};

// Creates an empty file with a fresh, short name (".~" + 8 random letters) in
// the directory of `target`, open for writing in `temp.fd`. When `target` is
// a regular file, the new one takes its permission bits, its group and its
// owner (the last two where the runner may give them). Returns 0 or the code
// the open of `target` itself would give.
MMRESULT CreateTemporaryBeside(const std::string& target, Temporary& temp);
// Closes the temporary and renames it over `to` in one step, provided its
// name still is the file written; a symlink at `to` is replaced, not
// followed. MMIOERR_CANNOTWRITE if the name is no longer that file or the
// rename fails, MMIOERR_CANNOTCLOSE if the close fails.
MMRESULT ReplaceFile(Temporary& temp, const std::string& to);
// Closes the temporary and removes its name if it still is that file.
void RemoveFile(Temporary& temp);

}  // namespace mmio
