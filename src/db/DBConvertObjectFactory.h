#pragma once

#include <QString>

#include <memory>

namespace quorvane {

class TDateFormatParser;
class TUniConnection;
class TUniDBWriter;

// Creates the destination-side objects of a conversion (writers, date
// parsers) for the dialect of the connection it is given; the caller owns
// what it creates.
class TDBConvertObjectFactory {
public:
  TDBConvertObjectFactory();
  TDBConvertObjectFactory(const TDBConvertObjectFactory &) = delete;
  TDBConvertObjectFactory &operator=(const TDBConvertObjectFactory &) = delete;
  virtual ~TDBConvertObjectFactory();

  void SetConnection(TUniConnection *connection) { connection_ = connection; }
  // The normalised type word of the connection's provider ("MsSql").
  QString GetDBType() const;
  // The dialect's writer ("Writer"), bound to the connection.
  std::unique_ptr<TUniDBWriter> CreateWriter() const;
  static std::unique_ptr<TDateFormatParser> CreateDateFormatParser(const QString &dbType);

private:
  TUniConnection *connection_ = nullptr;
};

} // namespace quorvane
