/*
 * Runs a form's description in two passes, keeping the created components in a list so that the
 * second pass can revisit them.
 */
#include "classlib/description.h"

#include <cassert>
#include <vector>

#include "classlib/form.h"

void ApplyDescription(const TWindowDescription& description, TForm& form) {
  for (const auto& apply : description.form) apply(form, form);
  std::vector<TComponent*> created;
  for (const TPartDescription& part : description.parts) {
    TComponent* component = part.create(form);
    component->SetName(part.name);
    if (auto* control = dynamic_cast<TControl*>(component)) {
      TControl* parent = part.parent ? part.parent(form) : &form;
      assert(parent && "a part's parent must be declared before it");
      control->SetParent(parent);
    }
    for (const auto& apply : part.properties) apply(*component, form);
    created.push_back(component);
  }
  // Entry i of `created` belongs to part i, because the first loop pushes one component per part.
  for (std::size_t i = 0; i < created.size(); ++i) {
    for (const auto& apply : description.parts[i].references) apply(*created[i], form);
  }
}
