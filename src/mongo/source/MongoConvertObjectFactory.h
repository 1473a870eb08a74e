#pragma once

#include <QString>

#include <memory>

namespace quorvane {

class TMongoConnection;
class TMongoReader;

// Creates the objects a conversion needs on the MongoDB side (readers) bound
// to the MongoDB connection it is given; the caller owns what it creates.
class TMongoConvertObjectFactory {
public:
  TMongoConvertObjectFactory() = default;
  TMongoConvertObjectFactory(const TMongoConvertObjectFactory &) = delete;
  TMongoConvertObjectFactory &operator=(const TMongoConvertObjectFactory &) = delete;
  virtual ~TMongoConvertObjectFactory() = default;

  void SetConnection(TMongoConnection *connection) { connection_ = connection; }
  std::unique_ptr<TMongoReader> CreateReader();
  // The database of the connection, empty without one.
  QString CurrentDatabase() const;

private:
  TMongoConnection *connection_ = nullptr;
};

} // namespace quorvane
