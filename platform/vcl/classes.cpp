/*
 * Turns component properties into named setters, so that a parsed value can be checked and applied
 * by property name. Publish fills a sink with entries, and Find picks one; the typed setters throw
 * EReadError for a value of the wrong kind before they touch the object. Components form an
 * ownership tree in which an owner deletes what it owns, and a registry maps class names to
 * factories.
 */
#include "vcl/classes.h"

#include <algorithm>
#include <map>

void TPersistent::Assign(const TPersistent* Source) {
  throw EConvertError(Source ? "Cannot assign these objects to each other"
                             : "Cannot assign nothing to an object");
}

void TPropertySink::Add(const std::string& name, Setter setter) {
  entries_.push_back({prefix_ + name, std::move(setter)});
}

void TPropertySink::Integer(const std::string& name, std::function<void(int)> set) {
  Add(name, [set, name](const TDfmValue& v) {
    if (v.kind != TDfmValue::kInteger) throw EReadError("Property " + name + " takes a number");
    set(int(v.integer));
  });
}

void TPropertySink::Boolean(const std::string& name, std::function<void(bool)> set) {
  Add(name, [set, name](const TDfmValue& v) {
    if (v.kind != TDfmValue::kIdent || (v.text != "True" && v.text != "False"))
      throw EReadError("Property " + name + " takes True or False");
    set(v.text == "True");
  });
}

void TPropertySink::String(const std::string& name,
                           std::function<void(const std::string&)> set) {
  Add(name, [set, name](const TDfmValue& v) {
    if (v.kind != TDfmValue::kString) throw EReadError("Property " + name + " takes a text");
    set(v.text);
  });
}

// A null object, or one that is not TPublishable, adds no entries. Prefixes build up: "Size"
// published under "Font" is entered as "Font.Size".
void TPropertySink::Nested(const std::string& name, TPersistent* object) {
  auto* publishable = dynamic_cast<TPublishable*>(object);
  if (!publishable) return;
  TPropertySink inner(root_, prefix_ + name + ".");
  publishable->Publish(inner);
  for (Entry& e : inner.entries_) entries_.push_back(std::move(e));
}

// The first entry added under a name wins. The pointer leads into entries_, so use it before more
// are added.
const TPropertySink::Setter* TPropertySink::Find(const std::string& name) const {
  for (const Entry& e : entries_)
    if (e.name == name) return &e.set;
  return nullptr;
}

std::any TPropertySink::FindMethod(TComponent* root, const std::string& property,
                                  const TDfmValue& v) {
  if (v.kind != TDfmValue::kIdent) throw EReadError("Event " + property + " takes a method name");
  // A missing root and an unknown name both leave this empty and end in the same error.
  std::any method = root ? root->MethodAddress(v.text) : std::any();
  if (!method.has_value()) throw EReadError("Method '" + v.text + "' not found");
  return method;
}

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
  if (FOwner) FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (FOwner) FOwner->Remove(this);
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* last = FComponents.back();
    FComponents.pop_back();
    // Without an owner, the child's destructor skips Remove and leaves the list being emptied here
    // alone. The newest child goes first.
    last->FOwner = nullptr;
    delete last;
  }
}

void TComponent::Remove(TComponent* component) { std::erase(FComponents, component); }

void TComponent::Publish(TPropertySink& sink) {
  sink.String("Name", [this](const std::string& v) { Name = v; });
  sink.Integer("Tag", [this](int v) { Tag = v; });
}

std::any TComponent::MethodAddress(const std::string&) { return {}; }

namespace {
std::map<std::string, TComponentFactory>& Registry() {
  // Built on the first call, so registrations during static initialisation find it ready.
  static std::map<std::string, TComponentFactory> classes;
  return classes;
}
}  // namespace

bool RegisterComponentClass(const std::string& className, TComponentFactory factory) {
  // A second registration of a name replaces the first.
  Registry()[className] = std::move(factory);
  return true;
}

const TComponentFactory* FindComponentClass(const std::string& className) {
  auto it = Registry().find(className);
  return it == Registry().end() ? nullptr : &it->second;
}
