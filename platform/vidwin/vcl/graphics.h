// Colours, fonts, brushes, canvases and bitmaps.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "vcl/classes.h"
#include "win/windows.h"

namespace vcl {

// 0x00BBGGRR, or a system colour (0x80000000 | index) resolved when drawn.
using TColor = std::int32_t;
constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF;
constexpr TColor clWindow = TColor(0x80000005u), clWindowText = TColor(0x80000008u),
                 clBtnFace = TColor(0x8000000Fu);

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = std::set<TFontStyle>;
enum TBrushStyle { bsSolid, bsClear };

class TGraphicsObject : public TPersistent {
 public:
  TNotifyEvent OnChange;

 protected:
  void Changed() {
    if (OnChange) OnChange(this);
  }
};

class TFont : public TGraphicsObject {
 public:
  TFont();
  void Assign(const TPersistent* Source) override;

  TColor Color() const { return FColor; }
  void SetColor(TColor v) { FColor = v, Changed(); }
  // Negative: the characters' height in pixels; positive: the cell height.
  int Height() const { return FHeight; }
  void SetHeight(int v) { FHeight = v, Changed(); }
  const std::string& Name() const { return FName; }
  void SetName(const std::string& v) { FName = v, Changed(); }
  const TFontStyles& Style() const { return FStyle; }
  void SetStyle(const TFontStyles& v) { FStyle = v, Changed(); }

 private:
  TColor FColor = clWindowText;
  int FHeight = -11;
  std::string FName = "MS Sans Serif";
  TFontStyles FStyle;
};

class TBrush : public TGraphicsObject {
 public:
  void Assign(const TPersistent* Source) override;
  TColor Color() const { return FColor; }
  void SetColor(TColor v) { FColor = v, Changed(); }
  TBrushStyle Style() const { return FStyle; }
  void SetStyle(TBrushStyle v) { FStyle = v, Changed(); }

 private:
  TColor FColor = clWhite;
  TBrushStyle FStyle = bsSolid;
};

// Draws into a device context with its own font and brush.
class TCanvas : public TPersistent {
 public:
  explicit TCanvas(HDC dc);
  ~TCanvas() override;
  TFont* Font() const { return FFont.get(); }
  TBrush* Brush() const { return FBrush.get(); }
  HDC Handle() const { return FHandle; }

  // Text with its top left corner at X, Y, in the font's colour; a solid brush
  // fills the text's cell first, any other style leaves the background.
  void TextOut(int X, int Y, const std::string& Text);
  int TextHeight(const std::string& Text);

 private:
  HDC FHandle;
  std::unique_ptr<TFont> FFont;
  std::unique_ptr<TBrush> FBrush;
};

// A bitmap in the display's format (32-bit RGB), with a canvas.
class TBitmap : public TPersistent {
 public:
  TBitmap();
  ~TBitmap() override;
  void Assign(const TPersistent* Source) override;

  int Width() const;
  int Height() const;
  // Resizing keeps the overlapping pixels; the rest starts black. Setting the
  // size the bitmap has changes nothing.
  void SetWidth(int Value);
  void SetHeight(int Value);
  bool Empty() const { return Width() == 0 || Height() == 0; }
  TCanvas* Canvas() const { return FCanvas.get(); }
  HBITMAP Handle() const { return FHandle.get(); }
  // The colour of one pixel, 0x00BBGGRR.
  TColor Pixel(int X, int Y) const;

  TNotifyEvent OnChange;
  // Tells OnChange that the pixels changed (after drawing on the canvas).
  void Changed();

 private:
  void Resize(int width, int height);
  int FWidth = 0, FHeight = 0;  // kept apart: an image with one side 0 holds no size
  std::unique_ptr<HBITMAP__> FHandle;
  std::unique_ptr<HDC__> FDC;
  std::unique_ptr<TCanvas> FCanvas;
};

// A picture holds one graphic; bitmaps are the only kind supported.
class TPicture : public TPersistent {
 public:
  TPicture();
  ~TPicture() override;
  // The picture's bitmap; the picture becomes a bitmap if it was not one.
  TBitmap* Bitmap();
  bool HasGraphic() const { return FBitmap != nullptr; }
  TNotifyEvent OnChange;

 private:
  std::unique_ptr<TBitmap> FBitmap;
};

}  // namespace vcl
