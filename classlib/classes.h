// The roots of the class library: objects, components and notify events.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TObject {
 public:
  virtual ~TObject() = default;
};

// An event handler bound to its object, as the library's events are.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// A named object that owns the components created on it and releases them,
// in reverse order of creation, when it goes.
class TComponent : public TObject {
 public:
  ~TComponent() override;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  TComponent* Owner() const { return owner_; }

  template <class T>
  T* InsertComponent(std::unique_ptr<T> component) {
    T* raw = component.get();
    raw->owner_ = this;
    owned_.push_back(std::move(component));
    return raw;
  }
  const std::vector<std::unique_ptr<TComponent>>& Components() const { return owned_; }

  // Every property of the component is set; derived state may be settled now.
  virtual void Loaded() {}
  // Scales positions, sizes and fonts by m/d (another screen density).
  virtual void ScaleBy(int m, int d) { (void)m, (void)d; }
  // Keeps the layout as the window description gave it (positions, sizes,
  // fonts), and puts it back: a form on a screen of another density is laid
  // out again from it, never from a layout already scaled.
  virtual void SaveDesignLayout() {}
  virtual void RestoreDesignLayout() {}

 private:
  std::string name_;
  TComponent* owner_ = nullptr;
  std::vector<std::unique_ptr<TComponent>> owned_;
};

// Visits every component the root owns, and theirs, in order of creation.
template <class Visit>
void ForEachComponent(TComponent& root, const Visit& visit) {
  for (const auto& component : root.Components()) {
    visit(*component);
    ForEachComponent(*component, visit);
  }
}

// a * b / c rounded half away from zero, as the density scaling needs.
int MulDiv(int a, int b, int c);
