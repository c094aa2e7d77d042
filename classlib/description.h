// A window description: the form's parts, their properties and the bindings
// of events to handlers, as data. Each property is a typed setter with its
// value, so a misspelt property or a value of the wrong type fails to build.
#pragma once

#include <concepts>
#include <cstddef>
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
             (!std::is_member_function_pointer_v<A>)
  TProperty(void (C::*setter)(V), A&& value)
      : apply_([setter, stored = std::decay_t<V>(std::forward<A>(value))](TComponent& target, TForm&) {
          (static_cast<Part&>(target).*setter)(stored);
        }) {}

  template <class C, class F>
    requires std::derived_from<Part, C>
  TProperty(void (C::*setter)(TNotifyEvent), void (F::*handler)(TObject*))
      : apply_([setter, handler](TComponent& target, TForm& form) {
          F& owner = static_cast<F&>(form);
          (static_cast<Part&>(target).*
           setter)([&owner, handler](TObject* sender) { (owner.*handler)(sender); });
        }) {}

  // A reference to another part, held in the form's `field`: applied once
  // every part exists, so it may name a part declared after this one.
  template <class C, class T, class F, class U>
    requires std::derived_from<Part, C> && std::derived_from<U, T>
  TProperty(void (C::*setter)(T*), U* F::* field)
      : apply_([setter, field](TComponent& target, TForm& form) {
          (static_cast<Part&>(target).*setter)(static_cast<F&>(form).*field);
        }),
        refers_to_part_(true) {}

  const TPropertyApply& Apply() const { return apply_; }
  bool RefersToPart() const { return refers_to_part_; }

 private:
  TPropertyApply apply_;
  bool refers_to_part_ = false;
};

struct TPartDescription {
  std::string name;
  // The parent control, from the form's field of an earlier part; null: the form.
  std::function<TControl*(TForm& form)> parent;
  // Creates the part on the form and stores it in the form's field.
  std::function<TComponent*(TForm& form)> create;
  std::vector<TPropertyApply> properties;
  std::vector<TPropertyApply> references;  // applied after every part is created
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

// Declares a part stored in the form's `field`, child of the part in the
// form's `parent` field (a member pointer, so a misspelt parent fails to
// build), or of the form itself when `parent` is nullptr.
template <class Form, class Part>
TPartDescription DeclarePart(std::string name, Part* Form::* field, std::nullptr_t,
                             std::vector<TProperty<Part>> properties) {
  TPartDescription part{std::move(name), nullptr, nullptr, {}, {}};
  part.create = [field](TForm& form) -> TComponent* {
    Part* created = form.InsertComponent(std::make_unique<Part>());
    static_cast<Form&>(form).*field = created;
    return created;
  };
  for (const auto& property : properties) {
    (property.RefersToPart() ? part.references : part.properties).push_back(property.Apply());
  }
  return part;
}

template <class Form, class Part, class Parent>
  requires std::derived_from<Parent, TControl>
TPartDescription DeclarePart(std::string name, Part* Form::* field, Parent* Form::* parent,
                             std::vector<TProperty<Part>> properties) {
  TPartDescription part = DeclarePart<Form, Part>(std::move(name), field, nullptr, std::move(properties));
  part.parent = [parent](TForm& form) -> TControl* { return static_cast<Form&>(form).*parent; };
  return part;
}

// Creates every part in declaration order on the form, gives it its name and
// parent, and applies its properties in order; the form's own come first, the
// references between parts last.
void ApplyDescription(const TWindowDescription& description, TForm& form);
