#include "mainform.h"

extern const char kForm1Description[];

TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* Owner) : TForm(Owner) { ReadForm(kForm1Description); }

std::vector<TFieldBinding> TForm1::Fields() {
  return {Field("Image1", Image1), Field("Video1", Video1), Field("GrabbedBmp", GrabbedBmp)};
}

std::vector<TMethodBinding> TForm1::Methods() {
  return {Method("FormActivate", this, &TForm1::FormActivate),
          Method("FormDestroy", this, &TForm1::FormDestroy),
          Method("Video1VideoFrame", this, &TForm1::Video1VideoFrame),
          Method("Video1VideoStamp", this, &TForm1::Video1VideoStamp),
          Method("Video1VideoFrameBmp", this, &TForm1::Video1VideoFrameBmp)};
}

void TForm1::FormActivate(TObject*) {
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
