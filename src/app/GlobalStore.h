#pragma once

namespace quorvane {

// One process-wide slot for an object owned elsewhere. The application object
// fills the slots after it has created the factories and empties them before
// it destroys them; everyone else only reads them (null when empty).
template <class T> class TGlobalStore {
public:
  static T *Get() { return slot_; }
  static void Set(T *value) { slot_ = value; }

private:
  static inline T *slot_ = nullptr;
};

} // namespace quorvane
