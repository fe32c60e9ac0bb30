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
  bool Designing() const { return FDesigning; }

  std::string Name;

 protected:
  bool FDesigning = false;

 private:
  void Remove(TComponent* component);
  TComponent* FOwner;
  std::vector<TComponent*> FComponents;
};

}  // namespace vcl
