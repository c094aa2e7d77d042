#include "classlib/description.h"

#include <cassert>

#include "classlib/form.h"

namespace {

TControl* FindParent(TForm& form, const std::string& name) {
  if (name.empty()) return &form;
  for (const auto& component : form.Components()) {
    if (component->Name() == name) return dynamic_cast<TControl*>(component.get());
  }
  return nullptr;
}

}  // namespace

void ApplyDescription(const TWindowDescription& description, TForm& form) {
  for (const auto& apply : description.form) apply(form, form);
  for (const TPartDescription& part : description.parts) {
    TComponent* component = part.create(form);
    component->SetName(part.name);
    if (auto* control = dynamic_cast<TControl*>(component)) {
      TControl* parent = FindParent(form, part.parent);
      assert(parent && "a part's parent must be declared before it");
      control->SetParent(parent);
    }
    for (const auto& apply : part.properties) apply(*component, form);
  }
}
