#pragma once

namespace quorvane {

// One process-wide slot for an object owned elsewhere. The application object
// fills the slots after it has created the factories and empties them before
// it destroys them; everyone else only reads them (null when empty).
//
// A thread may put an object of its own in the slot for a while (a
// TThreadScope): a conversion run in the windows reads and writes through
// connections of its own, so that the windows keep theirs.
template <class T> class TGlobalStore {
public:
  static T *Get() { return local_ != nullptr ? local_ : slot_; }
  static void Set(T *value) { slot_ = value; }

  // While it lives, Get on the thread that made it gives `value`.
  class TThreadScope {
  public:
    explicit TThreadScope(T *value) : previous_(local_) { local_ = value; }
    ~TThreadScope() { local_ = previous_; }
    TThreadScope(const TThreadScope &) = delete;
    TThreadScope &operator=(const TThreadScope &) = delete;

  private:
    T *previous_;
  };

private:
  static inline T *slot_ = nullptr;
  static inline thread_local T *local_ = nullptr;
};

} // namespace quorvane
