// Multimedia file I/O over POSIX files: creating a RIFF file and writing its
// chunks through a buffer. Reading and custom I/O procedures are not offered;
// an open that asks for them fails with MMSYSERR_NOTSUPPORTED.
#pragma once

#include <string>

#include "win/mmsystem.h"

// Opens `szFilename` for writing. Supported: MMIO_WRITE | MMIO_CREATE, with or
// without MMIO_ALLOCBUF. The file is created, or emptied if it exists. On
// failure returns null and, when `lpmmioinfo` is given, sets its wErrorRet.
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

// Writes out the buffer and closes the file. Errors of that last write or of
// the close are returned, never swallowed; the handle is gone either way.
MMRESULT mmioClose(HMMIO hmmio, UINT wFlags);

namespace mmio {

// Files are replaced whole: a writer puts its data in a temporary file beside
// the target, then renames it into place. These three give it that.

// Creates an empty file with a fresh name in the directory of `target`
// (target + ".~" + random letters) and stores the name in `name`. Returns 0
// or the code the open of `target` itself would give.
MMRESULT CreateTemporaryBeside(const std::string& target, std::string& name);
// Renames `from` over `to` in one step; MMIOERR_CANNOTWRITE if it fails.
MMRESULT ReplaceFile(const std::string& from, const std::string& to);
// Removes `name`; a name that is already gone is fine.
void RemoveFile(const std::string& name);

}  // namespace mmio
