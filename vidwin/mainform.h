// The main form: one borderless window that shows the video of Video1.
#pragma once

#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "video32.h"

using namespace vcl;

class TForm1 : public TForm {
 public:
  TImage* Image1 = nullptr;
  TVideo* Video1 = nullptr;
  TImage* GrabbedBmp = nullptr;

  void FormActivate(TObject* Sender);
  void FormDestroy(TObject* Sender);
  void Video1VideoFrame(TDateTime TimeStamp, PBitmapInfoHeader biHdr, int biHdrSize, char* biBits,
                        int biBitsSize);
  void Video1VideoStamp(std::string& AValue);
  void Video1VideoFrameBmp(TDateTime TimeStamp, TBitmap* Bitmap);

  // Builds the form as designed, then scales it to the screen's DPI.
  explicit TForm1(TComponent* Owner);
};

extern TForm1* Form1;
