#pragma once
// Objects the program shares between threads, each registered once and borrowed by type for the life
// of the program. The registry owns them; it never hands out ownership.
#include <memory>
#include <mutex>
#include <typeindex>
#include <vector>

namespace glintmere::shell {

class StateRegistry {
 public:
  // Registers a T made from `args` under its type. False, and nothing changes, when that type is already
  // registered: a second registration must not replace an object that others may already borrow.
  template <class T, class... Args>
  bool manage(Args&&... args) {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_)
      if (entry.type == std::type_index(typeid(T))) return false;
    entries_.push_back({std::type_index(typeid(T)), std::make_shared<T>(std::forward<Args>(args)...)});
    return true;
  }

  // The registered T; when none is registered yet, one made with no arguments is registered first. For
  // state whose empty form is how it starts, so that no caller can find it missing.
  template <class T>
  T& get_or_manage() {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_)
      if (entry.type == std::type_index(typeid(T))) return *static_cast<T*>(entry.object.get());
    auto object = std::make_shared<T>();
    T& made = *object;
    entries_.push_back({std::type_index(typeid(T)), std::move(object)});
    return made;
  }

  // The registered object of type T, or null when none is registered. The pointer stays valid for the
  // registry's life because entries are never removed.
  template <class T>
  T* try_get() const {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_)
      if (entry.type == std::type_index(typeid(T))) return static_cast<T*>(entry.object.get());
    return nullptr;
  }

  // Registration order, for diagnostics and tests.
  std::vector<std::type_index> types() const {
    std::lock_guard lock(mutex_);
    std::vector<std::type_index> out;
    for (const auto& entry : entries_) out.push_back(entry.type);
    return out;
  }

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> object;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace glintmere::shell
