// Objects, components and what a component publishes to the form loader.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vcl/sysutils.h"

class TObject {
 public:
  virtual ~TObject() = default;
};

class TPersistent : public TObject {
 public:
  // Copies the attributes of `Source`; raises EConvertError when the kinds differ.
  virtual void Assign(const TPersistent* Source);
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// A method bound to its object, as an event field holds it.
template <class T, class... A>
std::function<void(A...)> MakeMethod(T* object, void (T::*method)(A...)) {
  return [object, method](A... args) { (object->*method)(args...); };
}

// A value in a form description.
struct TDfmValue {
  enum Kind { kInteger, kIdent, kString, kSet } kind = kInteger;
  std::int64_t integer = 0;
  std::string text;               // identifier or string
  std::vector<std::string> set;   // members of [a, b]
};

class TComponent;

// Collects the published properties of one component for the form loader:
// each name with the setter that applies a value from the description.
class TPropertySink {
 public:
  using Setter = std::function<void(const TDfmValue&)>;
  TPropertySink(TComponent* root, std::string prefix = {}) : root_(root), prefix_(std::move(prefix)) {}

  void Add(const std::string& name, Setter setter);
  void Integer(const std::string& name, std::function<void(int)> set);
  void Boolean(const std::string& name, std::function<void(bool)> set);
  void String(const std::string& name, std::function<void(const std::string&)> set);
  // An event: the description names a method of the root (the form).
  template <class E>
  void Event(const std::string& name, E& field) {
    Add(name, [root = root_, &field, full = prefix_ + name](const TDfmValue& v) {
      field = ResolveMethod<E>(root, full, v);
    });
  }
  // The properties of an owned object, as Name.Property.
  void Nested(const std::string& name, TPersistent* object);

  const Setter* Find(const std::string& name) const;
  TComponent* root() const { return root_; }

 private:
  template <class E>
  static E ResolveMethod(TComponent* root, const std::string& property, const TDfmValue& v);
  static std::any FindMethod(TComponent* root, const std::string& property, const TDfmValue& v);

  struct Entry {
    std::string name;
    Setter set;
  };
  TComponent* root_;
  std::string prefix_;
  std::vector<Entry> entries_;
};

// Sets one nested object's properties under a prefix.
class TPublishable {
 public:
  virtual ~TPublishable() = default;
  virtual void Publish(TPropertySink& sink) = 0;
};

enum class TComponentStateFlag { csDesigning, csLoading };

class TComponent : public TPersistent, public TPublishable {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return int(FComponents.size()); }
  TComponent* Components(int index) const { return FComponents[std::size_t(index)]; }
  // Frees the owned components, the last created first.
  void DestroyComponents();
  bool Designing() const { return FDesigning; }

  std::string Name;
  std::int32_t Tag = 0;

  // Name and Tag; descendants add theirs.
  void Publish(TPropertySink& sink) override;
  // A method of this component by the name a form description uses for it,
  // held as the event type it fits; empty when there is none.
  virtual std::any MethodAddress(const std::string& name);

 protected:
  bool FDesigning = false;

 private:
  void Remove(TComponent* component);
  TComponent* FOwner;
  std::vector<TComponent*> FComponents;
};

template <class E>
E TPropertySink::ResolveMethod(TComponent* root, const std::string& property, const TDfmValue& v) {
  std::any method = FindMethod(root, property, v);
  if (const E* e = std::any_cast<E>(&method)) return *e;
  throw EReadError("Method '" + v.text + "' does not fit the event " + property);
}

// Class registry for the form loader.
using TComponentFactory = std::function<TComponent*(TComponent* owner)>;
bool RegisterComponentClass(const std::string& className, TComponentFactory factory);
template <class T>
bool RegisterClass(const std::string& className) {
  return RegisterComponentClass(className, [](TComponent* owner) { return new T(owner); });
}
const TComponentFactory* FindComponentClass(const std::string& className);
