// The image objects of the component library: an image control holding a
// picture, whose bitmap loads bitmap files or takes the clipboard's bitmap and
// gives its bitmap and palette handles.
#pragma once

#include <string>
#include <vector>

#include "win/win16.h"

namespace vcl16 {

class TClipboard;

// Owns the components created with it as their owner and frees them with itself.
class TComponent {
 public:
  explicit TComponent(TComponent* AOwner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

 private:
  TComponent* FOwner;
  std::vector<TComponent*> FComponents;
};

class TBitmap {
 public:
  TBitmap() = default;
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  // Reads a bitmap file. Throws EFOpenError when the file cannot be opened or
  // is not a regular file (so a FIFO or device never blocks the reader),
  // EReadError when it cannot be read, EInvalidGraphic when it is not a valid
  // bitmap. On any failure the bitmap stays as it was.
  void LoadFromFile(const std::string& FileName);
  // Copies the clipboard's CF_BITMAP, and its CF_PALETTE when it has one.
  // Throws EInvalidGraphic when the clipboard holds no bitmap.
  void Assign(TClipboard* Source);

  HBITMAP16 Handle() const { return FHandle; }   // 0: no image
  HPALETTE Palette() const { return FPalette; }  // 0: no palette

 private:
  void Replace(HBITMAP16 handle, HPALETTE palette);
  HBITMAP16 FHandle = 0;
  HPALETTE FPalette = 0;
};

class TPicture {
 public:
  TPicture();
  ~TPicture();
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;
  TBitmap* Bitmap;
};

class TImage : public TComponent {
 public:
  explicit TImage(TComponent* AOwner);
  ~TImage() override;
  TPicture* Picture;
};

}  // namespace vcl16
