/*
 * Turns the text of a form description into live components in two stages. A recursive-descent
 * parser first builds a tree of objects with their properties and children. The tree is then
 * walked from the root: the form's own properties are set first, then its children are created,
 * bound to fields and given theirs. Because parsing finishes before the walk starts, a syntax
 * error leaves the form untouched, while an unknown class or property is found with part of the
 * form already built.
 */
#include "vcl/form_reader.h"

#include <cctype>

#include "vcl/extctrls.h"
#include "vcl/forms.h"

namespace vcl {

namespace {

class Parser {
 public:
  // Keeps a reference to the text, so the string must outlive the parser.
  explicit Parser(const std::string& text) : s_(text) {}

  // Recurses for nested objects, which keeps children in the order of the text. Input that stops
  // where a property or 'end' is due fails in Identifier, because the empty token is no name.
  DfmObject Object() {
    Expect("object");
    DfmObject o;
    o.name = Identifier();
    Expect(":");
    o.className = Identifier();
    for (;;) {
      std::string word = Peek();
      if (word == "end") {
        Next();
        return o;
      }
      if (word == "object") {
        o.children.push_back(Object());
        continue;
      }
      // A dot counts as part of a word, so Font.Style arrives here as one name.
      std::string name = Identifier();
      Expect("=");
      o.properties.emplace_back(name, Value());
    }
  }

  void End() {
    if (!Peek().empty()) Fail("text after the last 'end'");
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    int line = 1;
    for (std::size_t i = 0; i < pos_ && i < s_.size(); ++i) line += s_[i] == '\n';
    throw EReadError("Form description, line " + std::to_string(line) + ": " + what);
  }

  void Skip() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }

  static bool IdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
  }

  // The next token without taking it: a word, a number, a symbol, or "'" for a text.
  std::string Peek() {
    Skip();
    // An empty token stands for the end of the input.
    if (pos_ >= s_.size()) return {};
    std::size_t end = pos_;
    if (IdentChar(s_[end])) {
      while (end < s_.size() && IdentChar(s_[end])) ++end;
    } else if ((s_[end] == '-' || s_[end] == '+') && end + 1 < s_.size() &&
               std::isdigit(static_cast<unsigned char>(s_[end + 1]))) {
      // A sign joins the token only when a digit follows: -12 is one token, a lone - is a symbol.
      ++end;
      while (end < s_.size() && std::isdigit(static_cast<unsigned char>(s_[end]))) ++end;
    } else {
      ++end;
    }
    return s_.substr(pos_, end - pos_);
  }

  std::string Next() {
    std::string t = Peek();
    pos_ += t.size();
    return t;
  }

  void Expect(const std::string& token) {
    if (Next() != token) Fail("'" + token + "' expected");
  }

  std::string Identifier() {
    std::string t = Next();
    if (t.empty() || !(std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_'))
      Fail("a name expected");
    return t;
  }

  TDfmValue Value() {
    std::string t = Peek();
    TDfmValue v;
    if (t == "'" || t == "#") {
      v.kind = TDfmValue::kString;
      v.text = Text();
    } else if (t == "[") {
      Next();
      v.kind = TDfmValue::kSet;
      // [] gives an empty set; at the end of the input Identifier fails, so the loop cannot run
      // on.
      while (Peek() != "]") {
        v.set.push_back(Identifier());
        if (Peek() == ",") Next();
        else if (Peek() != "]") Fail("',' or ']' expected");
      }
      Next();
    } else if (!t.empty() && (std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '-' || t[0] == '+')) {
      Next();
      try {
        v.integer = std::stoll(t);
      } catch (const std::exception&) {
        Fail("'" + t + "' is not a number");
      }
    } else {
      v.kind = TDfmValue::kIdent;
      v.text = Identifier();
    }
    return v;
  }

  // 'quoted' pieces ('' is a quote) and #nn character codes, run together.
  std::string Text() {
    std::string out;
    for (;;) {
      // Spaces and line breaks between pieces are skipped, so a long text may be split over lines;
      // 'It''s'#32'on' reads as It's on.
      Skip();
      if (pos_ < s_.size() && s_[pos_] == '\'') {
        ++pos_;
        for (;;) {
          if (pos_ >= s_.size() || s_[pos_] == '\n') Fail("unterminated text");
          if (s_[pos_] == '\'') {
            if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
              out += '\'';
              pos_ += 2;
              continue;
            }
            ++pos_;
            break;
          }
          out += s_[pos_++];
        }
      } else if (pos_ < s_.size() && s_[pos_] == '#') {
        ++pos_;
        std::size_t start = pos_;
        while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
        if (start == pos_) Fail("a character code expected after '#'");
        out += char(std::stoi(s_.substr(start, pos_ - start)));
      } else {
        return out;
      }
    }
  }

  const std::string& s_;
  std::size_t pos_ = 0;
};

void Apply(TComponent* component, TForm* root, const DfmObject& o) {
  // Event names are looked up on the root, not on the component being set.
  TPropertySink sink(root);
  component->Publish(sink);
  for (const auto& [name, value] : o.properties) {
    const TPropertySink::Setter* set = sink.Find(name);
    if (!set) throw EReadError("Error reading " + o.name + "." + name + ": property does not exist");
    (*set)(value);
  }
}

// The library's own classes; programs register theirs.
const TComponentFactory* FindClass(const std::string& className) {
  // Static, since the caller gets a pointer into the table. It is searched first, so a registered
  // class cannot replace a name listed here.
  static const std::pair<std::string, TComponentFactory> kBuiltIn[] = {
      {"TImage", [](TComponent* owner) -> TComponent* { return new TImage(owner); }},
      {"TTimer", [](TComponent* owner) -> TComponent* { return new TTimer(owner); }},
  };
  for (const auto& [name, factory] : kBuiltIn)
    if (name == className) return &factory;
  return FindComponentClass(className);
}

void Create(TForm* root, TWinControl* parent, const DfmObject& o,
            const std::vector<TFieldBinding>& fields) {
  const TComponentFactory* factory = FindClass(o.className);
  if (!factory) throw EReadError("Class " + o.className + " not found");
  // The form owns the component whatever its depth, so one left half set up by a later throw is
  // still freed with the form.
  TComponent* c = (*factory)(root);
  c->Name = o.name;
  if (auto* control = dynamic_cast<TControl*>(c)) control->SetParent(parent);
  for (const TFieldBinding& f : fields)
    if (f.name == o.name && !f.bind(c))
      throw EReadError("Field " + o.name + " does not hold a " + o.className);
  Apply(c, root, o);
  auto* container = dynamic_cast<TWinControl*>(c);
  // Children of a component that is not a windowed control go to the nearest windowed parent.
  for (const DfmObject& child : o.children) Create(root, container ? container : parent, child, fields);
}

}  // namespace

DfmObject ParseFormDescription(const std::string& text) {
  Parser parser(text);
  DfmObject root = parser.Object();
  parser.End();
  return root;
}

void ReadComponent(TForm* form, const std::string& text) {
  DfmObject root = ParseFormDescription(text);
  form->Name = root.name;
  Apply(form, form, root);
  std::vector<TFieldBinding> fields = form->Fields();
  for (const DfmObject& child : root.children) Create(form, form, child, fields);
}

}  // namespace vcl
