// The image control and the timer.
#pragma once

#include "vcl/controls.h"

namespace vcl {

class TImage : public TGraphicControl {
 public:
  explicit TImage(TComponent* AOwner);
  ~TImage() override;
  TPicture* Picture() const { return FPicture.get(); }
  bool Stretch() const { return FStretch; }
  void SetStretch(bool v);
  void Paint(TCanvas* Canvas) override;

 private:
  std::unique_ptr<TPicture> FPicture;
  bool FStretch = false;
};

class TimerObject;

// Ticks every Interval milliseconds while Enabled and OnTimer is set, as
// messages of the program's thread. Interval 0 never ticks. Every change of
// Enabled or Interval starts counting afresh.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v);
  unsigned Interval() const { return FInterval; }
  void SetInterval(unsigned v);
  TNotifyEvent OnTimer;
  void SetOnTimer(TNotifyEvent handler);
  // Whether the system timer is running now.
  bool Running() const;

 private:
  void UpdateTimer();
  bool FEnabled = true;
  unsigned FInterval = 1000;
  std::unique_ptr<TimerObject> FTimer;
};

}  // namespace vcl
