// Forms read from their descriptions, and descriptions that cannot be read.
#include <gtest/gtest.h>

#include "vcl/extctrls.h"
#include "vcl/form_reader.h"
#include "vcl/forms.h"

namespace {

class TTestForm : public TForm {
 public:
  // ReadForm has to run in this constructor's body. By then Picture1 and activations have their
  // initial values, which would otherwise overwrite what was read, and virtual calls reach the
  // Fields and Methods below; during TForm's own constructor they would not.
  explicit TTestForm(const std::string& text) : TForm(nullptr) { ReadForm(text); }
  TImage* Picture1 = nullptr;
  int activations = 0;
  void FormActivate(TObject*) { ++activations; }
  // Its parameters do not fit OnActivate; it is there for the case that binds it to that event and
  // must fail.
  void Other(TDateTime, TBitmap*) {}
  std::vector<TFieldBinding> Fields() override { return {Field("Picture1", Picture1)}; }
  std::vector<TMethodBinding> Methods() override {
    return {Method("FormActivate", this, &TTestForm::FormActivate), Method("Other", this, &TTestForm::Other)};
  }
};

// In the caption a doubled quote stands for one quote and #65 for the character with code 65, so
// the pieces join to: It's a Aform.
const char* kGood = R"(
object Main: TTestForm
  Left = 10
  Top = -20
  ClientWidth = 300
  ClientHeight = 200
  Caption = 'It''s a '#65'form'
  Color = clWhite
  Font.Style = [fsBold, fsItalic]
  OnActivate = FormActivate
  object Picture1: TImage
    Left = 1
    Top = 2
    Width = 3
    Height = 4
    Stretch = True
    Tag = 9
  end
end
)";

TEST(FormReader, AppliesPropertiesCreatesComponentsAndBindsFieldsAndEvents) {
  TTestForm form(kGood);
  EXPECT_EQ(form.Name, "Main");
  EXPECT_EQ(form.Left(), 10);
  EXPECT_EQ(form.Top(), -20);
  EXPECT_EQ(form.ClientWidth(), 300);
  EXPECT_EQ(form.Caption(), "It's a Aform");
  EXPECT_EQ(form.Color(), clWhite);
  EXPECT_EQ(form.Font()->Style(), (TFontStyles{fsBold, fsItalic}));
  ASSERT_NE(form.Picture1, nullptr);
  EXPECT_EQ(form.Picture1->Name, "Picture1");
  EXPECT_EQ(form.Picture1->Parent(), &form);
  EXPECT_EQ(form.Picture1->Width(), 3);
  EXPECT_TRUE(form.Picture1->Stretch());
  EXPECT_EQ(form.Picture1->Tag, 9);
  ASSERT_TRUE(form.OnActivate);
  // Calling the event and counting shows that it is bound to this very form, not merely set.
  form.OnActivate(&form);
  EXPECT_EQ(form.activations, 1);
}

TEST(FormReader, BrokenDescriptionsSayWhatAndWhere) {
  const std::pair<std::string, std::string> cases[] = {
      {"object Main TTestForm\nend", "Form description, line 1: ':' expected"},
      {"object Main: TTestForm\n  Left 10\nend", "Form description, line 2: '=' expected"},
      {"object Main: TTestForm\n  Caption = 'open\nend", "Form description, line 2: unterminated text"},
      {"object Main: TTestForm\n  Left = 1\n", "Form description, line 3: a name expected"},
      {"object Main: TTestForm\nend\nend", "Form description, line 3: text after the last 'end'"},
      {"object Main: TTestForm\n  Colour = clRed\nend", "Error reading Main.Colour: property does not exist"},
      {"object Main: TTestForm\n  Left = 'ten'\nend", "Property Left takes a number"},
      {"object Main: TTestForm\n  Color = clPlaid\nend", "'clPlaid' is not a colour"},
      {"object Main: TTestForm\n  OnActivate = Missing\nend", "Method 'Missing' not found"},
      {"object Main: TTestForm\n  OnActivate = Other\nend", "Method 'Other' does not fit the event OnActivate"},
      {"object Main: TTestForm\n  object X: TWidget\n  end\nend", "Class TWidget not found"},
      {"object Main: TTestForm\n  object Picture1: TTimer\n  end\nend", "Field Picture1 does not hold a TTimer"},
      {"object Main: TTestForm\n  Font.Style = [fsWavy]\nend", "'fsWavy' is not a font style"},
      {"object Main: TTestForm\n  BorderStyle = bsToolWindow\nend", "Border style 'bsToolWindow' is not supported"},
  };
  for (const auto& [text, message] : cases) {
    try {
      TTestForm form(text);
      // Reached only when the constructor did not throw, so a broken description that is accepted
      // counts as a failure.
      ADD_FAILURE() << "read: " << text;
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message, message) << text;
    }
  }
}

// The factor is 144 / 96 = 1.5, and halves round away from zero: Left 1 gives 1.5 and so 2, the
// font's -11 gives -16.5 and so -17. The form's client size grows too, but its own Left stays 10.
TEST(FormReader, ScalingMovesAndSizesTheControlsButKeepsTheFormsPlace) {
  TTestForm form(kGood);
  form.ScaleBy(144, 96);
  EXPECT_EQ(form.Left(), 10);
  EXPECT_EQ(form.ClientWidth(), 450);
  EXPECT_EQ(form.ClientHeight(), 300);
  EXPECT_EQ(form.Picture1->Left(), 2);
  EXPECT_EQ(form.Picture1->Top(), 3);
  EXPECT_EQ(form.Picture1->Height(), 6);
  EXPECT_EQ(form.Font()->Height(), -17);  // -11 at 96 DPI
}

}  // namespace
