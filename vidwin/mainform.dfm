object Form1: TForm1
  Left = 191
  Top = 101
  BorderStyle = bsNone
  Caption = 'Form1'
  ClientHeight = 300
  ClientWidth = 400
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OnActivate = FormActivate
  OnDestroy = FormDestroy
  PixelsPerInch = 96
  TextHeight = 13
  object Image1: TImage
    Left = 24
    Top = 360
    Width = 8
    Height = 8
  end
  object Video1: TVideo
    Left = 40
    Top = 360
    Width = 400
    Height = 300
    Fps = 2
    Transparent = False
    Brush.Style = bsClear
    Font.Color = clYellow
    Font.Height = -13
    Font.Name = 'MS Sans Serif'
    Font.Style = [fsBold]
    OnVideoFrame = Video1VideoFrame
    OnVideoFrameBmp = Video1VideoFrameBmp
  end
  object GrabbedBmp: TImage
    Left = 8
    Top = 360
    Width = 9
    Height = 9
    Stretch = True
  end
end
