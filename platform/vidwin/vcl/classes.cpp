/*
 * Ties component lifetimes together through each owner's list: a constructor joins it, and a
 * destructor first frees its own components, then leaves its owner's list.
 */
#include "vcl/classes.h"

#include <algorithm>

namespace vcl {

std::function<void(TObject* Sender)> ApplicationHandleException;

void TPersistent::Assign(const TPersistent* Source) {
  throw EConvertError(Source ? "Cannot assign these objects to each other"
                             : "Cannot assign nothing to an object");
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
    // Cleared before the delete, so that the child's destructor does not call Remove on this list.
    last->FOwner = nullptr;
    delete last;
  }
}

void TComponent::Remove(TComponent* component) {
  std::erase(FComponents, component);
}

}  // namespace vcl
