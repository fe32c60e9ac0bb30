/*
 * Builds the main form in code and shows the video control's frames on the form's own canvas. The
 * constructor binds the frame handlers, then activation applies the command line and connects, so
 * the handlers are in place before the first frame. For each frame the optional stamp comes first,
 * then the copy to Image1, then the drawing.
 */
#include "mainform.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* Owner) : TForm(Owner) {
  Name = "Form1";
  SetLeft(191);
  SetTop(101);
  SetBorderStyle(bsNone);
  SetCaption("Form1");
  SetClientHeight(300);
  SetClientWidth(400);
  Font()->SetColor(clWindowText);
  Font()->SetHeight(-11);
  Font()->SetName("MS Sans Serif");
  Font()->SetStyle({});
  OnActivate = MakeMethod(this, &TForm1::FormActivate);
  OnDestroy = MakeMethod(this, &TForm1::FormDestroy);
  PixelsPerInch = 96;
  TextHeight = 13;

  Image1 = new TImage(this);
  Image1->Name = "Image1";
  Image1->SetParent(this);
  Image1->SetBounds(24, 360, 8, 8);

  Video1 = new TVideo(this);
  Video1->Name = "Video1";
  Video1->SetParent(this);
  // Top 360 lies below the 300-pixel client area, so the control is out of view as designed.
  Video1->SetBounds(40, 360, 400, 300);
  Video1->SetFps(2);
  Video1->SetTransparent(false);
  // With Transparent false this brush decides the stamp's background: none.
  Video1->Brush()->SetStyle(bsClear);
  Video1->Font()->SetColor(clYellow);
  Video1->Font()->SetHeight(-13);
  Video1->Font()->SetName("MS Sans Serif");
  Video1->Font()->SetStyle({fsBold});
  Video1->OnVideoFrame = MakeMethod(this, &TForm1::Video1VideoFrame);
  Video1->OnVideoFrameBmp = MakeMethod(this, &TForm1::Video1VideoFrameBmp);

  GrabbedBmp = new TImage(this);
  GrabbedBmp->Name = "GrabbedBmp";
  GrabbedBmp->SetParent(this);
  GrabbedBmp->SetBounds(8, 360, 9, 9);
  GrabbedBmp->SetStretch(true);

  ScaleToScreen();
}

void TForm1::FormActivate(TObject*) {
  // Exactly six parameters count, as in "/s 10 20 400 300 2": left, top, width, height and rate.
  // With any other number the designed values stay.
  if (ParamCount() == 6) {
    if (ParamStr(1) == "/s") Video1->OnVideoStamp = MakeMethod(this, &TForm1::Video1VideoStamp);
    SetLeft(StrToInt(ParamStr(2)));
    SetTop(StrToInt(ParamStr(3)));
    SetClientWidth(StrToInt(ParamStr(4)));
    SetClientHeight(StrToInt(ParamStr(5)));
    Video1->SetFps(StrToInt(ParamStr(6)));
  }
  Video1->Connect(1, 0);
}

void TForm1::FormDestroy(TObject*) {}

void TForm1::Video1VideoFrame(TDateTime, PBitmapInfoHeader biHdr, int, char*, int) {
  Video1->DrawFrame(Canvas()->Handle(), 0, 0, ClientWidth(), ClientHeight(), 0, 0, biHdr->biWidth,
                    biHdr->biHeight);
}

void TForm1::Video1VideoStamp(std::string& AValue) {
  AValue = FormatDateTime("dd-mmmm-yyyy  hh:mm", Now());
}

void TForm1::Video1VideoFrameBmp(TDateTime, TBitmap* Bitmap) {
  Image1->Picture()->Bitmap()->Assign(Bitmap);
}
