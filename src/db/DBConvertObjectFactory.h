#pragma once

namespace quorvane {

// Creates the destination-side objects of a conversion (writers, date
// parsers) for the dialect of the connection it is given; the caller owns
// what it creates.
class TDBConvertObjectFactory {
public:
  TDBConvertObjectFactory();
  TDBConvertObjectFactory(const TDBConvertObjectFactory &) = delete;
  TDBConvertObjectFactory &operator=(const TDBConvertObjectFactory &) = delete;
  virtual ~TDBConvertObjectFactory();
};

} // namespace quorvane
