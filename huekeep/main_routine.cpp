/*
 * Carries out one run of the palette tool from its two command-line words. HuekeepMain lets the
 * first choose the palette source and passes the second on to it, then maps the returned code to
 * an exit status. A failure code first goes through MessageFor, which looks up its words in a
 * constant table.
 */
#include "main_routine.h"

#include <iterator>

#include "vcl16/system.h"
#include "win/mmsystem.h"

using namespace vcl16;

namespace {

struct Message {
  ResultCode code;
  // Points at a string literal, so what MessageFor returns stays valid and is not to be freed.
  const char* text;
};

// The only place where result codes turn into words.
constexpr Message kMessages[] = {
    {MMSYSERR_ERROR, "unspecified error"},
    {MMSYSERR_BADDEVICEID, "device ID out of range"},
    {MMSYSERR_NOTENABLED, "driver failed enable"},
    {MMSYSERR_ALLOCATED, "device already allocated"},
    {MMSYSERR_INVALHANDLE, "device handle is invalid"},
    {MMSYSERR_NODRIVER, "no device driver present"},
    {MMSYSERR_NOMEM, "memory allocation error"},
    {MMSYSERR_NOTSUPPORTED, "function isn't supported"},
    {MMSYSERR_BADERRNUM, "error value out of range"},
    {MMSYSERR_INVALFLAG, "invalid flag passed"},
    {MMSYSERR_INVALPARAM, "invalid parameter passed"},
    {MMIOERR_FILENOTFOUND, "file not found"},
    {MMIOERR_OUTOFMEMORY, "out of memory"},
    {MMIOERR_CANNOTOPEN, "cannot open"},
    {MMIOERR_CANNOTCLOSE, "cannot close"},
    {MMIOERR_CANNOTREAD, "cannot read"},
    {MMIOERR_CANNOTWRITE, "cannot write"},
    {MMIOERR_CANNOTSEEK, "cannot seek"},
    {MMIOERR_CANNOTEXPAND, "cannot expand file"},
    {MMIOERR_CHUNKNOTFOUND, "chunk not found"},
    {MMIOERR_UNBUFFERED, "file is unbuffered"},
    {kCannotAllocatePalette, "Cannot allocate logical palette"},
    {kCannotCreateImage, "Cannot create TImage"},
    {kCannotLoadBitmap, "Cannot load bitmap from file"},
    {kNoPalette, "Cannot obtain palette from bitmap"},
    {kCannotCreateClipboard, "Cannot create TClipboard"},
    {kNoClipboardBitmap, "No bitmap image on clipboard"},
    {kWouldReplaceBitmap, "Palette file would replace the bitmap file"},
};

}  // namespace

const char* MessageFor(ResultCode Code) {
  // The first match wins, so codes from the different families must stay distinct.
  for (const Message& message : kMessages)
    if (message.code == Code) return message.text;
  return nullptr;
}

int HuekeepMain() {
  if (ParamCount() != 2) {
    for (const char* line : kUsageLines) Writeln(line);
    return kExitUsage;
  }
  // Only the exact text "0" selects the file; "1" and "00" alike select the clipboard.
  ResultCode result =
      ParamStr(1) == "0" ? PaletteFromBitmapFile(ParamStr(2)) : PaletteFromClipboard(ParamStr(2));
  if (result == 0) return kExitWritten;
  // A code without a row prints nothing, and the exit status alone tells of the failure.
  if (const char* text = MessageFor(result)) Writeln(text);
  return kExitFailed;
}
