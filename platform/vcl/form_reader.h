// Reads a form description (the text form of a form resource):
//
//   object Form1: TForm1
//     Left = 191
//     Caption = 'Form1'
//     Font.Style = [fsBold]
//     OnActivate = FormActivate
//     object Image1: TImage
//       ...
//     end
//   end
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vcl/classes.h"

class TForm;

namespace vcl {

struct DfmObject {
  std::string name;
  std::string className;
  std::vector<std::pair<std::string, TDfmValue>> properties;
  std::vector<DfmObject> children;
};

// Raises EReadError with the line of the first fault.
DfmObject ParseFormDescription(const std::string& text);

// Applies the description to `form`: its own properties, then each object,
// created from the class registry, bound to the form's field of its name and
// given its properties in the order they stand.
void ReadComponent(TForm* form, const std::string& text);

}  // namespace vcl
