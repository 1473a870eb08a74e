#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace quorvane {

// Base of every exception the program raises. The message is part of the
// interface: callers compare it and users read it in logs.
class Exception : public std::exception {
public:
  explicit Exception(QString message);

  const QString &Message() const noexcept { return message_; }
  const char *what() const noexcept override { return utf8_.constData(); }

private:
  QString message_;
  QByteArray utf8_;
};

// Raised to abandon an operation without telling the user anything more;
// whoever catches it stays silent.
class EAbort : public Exception {
public:
  EAbort();
};

// An operation that the object cannot carry out in its state or at all.
class EInvalidOperation : public Exception {
public:
  using Exception::Exception;
};

// A text that does not convert to the number or date asked for.
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

// A value that does not hold the interface asked for.
class EIntfCastError : public Exception {
public:
  using Exception::Exception;
};

} // namespace quorvane
