#pragma once

namespace quorvane::odbc {

// Owns one ODBC handle (environment, connection or statement) and frees it
// when it goes. Moving hands the handle on; a default one holds nothing.
class THandle {
public:
  THandle() = default;
  THandle(short type, void *handle) noexcept : type_(type), handle_(handle) {}
  ~THandle() { Reset(); }
  THandle(THandle &&other) noexcept : type_(other.type_), handle_(other.handle_) { other.handle_ = nullptr; }
  THandle &operator=(THandle &&other) noexcept {
    if (this != &other) {
      Reset();
      type_ = other.type_;
      handle_ = other.handle_;
      other.handle_ = nullptr;
    }
    return *this;
  }
  THandle(const THandle &) = delete;
  THandle &operator=(const THandle &) = delete;

  // Frees the handle now; a connection handle is disconnected first.
  void Reset() noexcept;
  void *Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

private:
  short type_ = 0;
  void *handle_ = nullptr;
};

} // namespace quorvane::odbc
