// A window description: the form's parts, their properties and the bindings
// of events to handlers, as data. Each property is a typed setter with its
// value, so a misspelt property or a value of the wrong type fails to build.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "classlib/classes.h"
#include "classlib/form.h"

using TPropertyApply = std::function<void(TComponent& target, TForm& form)>;

// One property of a part of kind Part: a setter of Part or of a base of it,
// and the value to set, or a form's handler to bind to an event.
template <class Part>
class TProperty {
 public:
  template <class C, class V, class A>
  requires std::derived_from<Part, C> && std::constructible_from<std::decay_t<V>, A> &&
      (!std::is_member_function_pointer_v<A>)TProperty(void (C::*setter)(V), A&& value)
      : apply_([setter, stored = std::decay_t<V>(std::forward<A>(value))](TComponent& target, TForm&) {
          (static_cast<Part&>(target).*setter)(stored);
        }) {}

  template <class C, class F>
  requires std::derived_from<Part, C> TProperty(void (C::*setter)(TNotifyEvent), void (F::*handler)(TObject*))
      : apply_([setter, handler](TComponent& target, TForm& form) {
          F& owner = static_cast<F&>(form);
          (static_cast<Part&>(target).*
           setter)([&owner, handler](TObject* sender) { (owner.*handler)(sender); });
        }) {}

  const TPropertyApply& Apply() const { return apply_; }

 private:
  TPropertyApply apply_;
};

struct TPartDescription {
  std::string name;
  std::string parent;  // empty: the form itself
  // Creates the part on the form and stores it in the form's field.
  std::function<TComponent*(TForm& form)> create;
  std::vector<TPropertyApply> properties;
};

struct TWindowDescription {
  std::vector<TPropertyApply> form;
  std::vector<TPartDescription> parts;  // in declaration order
};

template <class Form>
std::vector<TPropertyApply> FormProperties(std::vector<TProperty<Form>> properties) {
  std::vector<TPropertyApply> applies;
  for (const auto& property : properties) applies.push_back(property.Apply());
  return applies;
}

template <class Form, class Part>
TPartDescription DeclarePart(std::string name, Part* Form::*field, std::string parent,
                             std::vector<TProperty<Part>> properties) {
  TPartDescription part{std::move(name), std::move(parent), nullptr, {}};
  part.create = [field](TForm& form) -> TComponent* {
    Part* created = form.InsertComponent(std::make_unique<Part>());
    static_cast<Form&>(form).*field = created;
    return created;
  };
  for (const auto& property : properties) part.properties.push_back(property.Apply());
  return part;
}

// Creates every part in declaration order on the form, gives it its name and
// parent, and applies its properties in order; the form's own come first.
void ApplyDescription(const TWindowDescription& description, TForm& form);
