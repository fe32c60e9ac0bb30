// Objects, persistent objects that copy each other, and components that own components.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vcl/sysutils.h"

namespace vcl {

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

// Where an exception that escapes an event handler run from the message loop
// goes: the application object sets it to its own handler while it exists;
// unset, the exception goes on up.
extern std::function<void(TObject* Sender)> ApplicationHandleException;

class TComponent : public TPersistent {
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

  std::string Name;

 private:
  void Remove(TComponent* component);
  TComponent* FOwner;
  std::vector<TComponent*> FComponents;
};

}  // namespace vcl
