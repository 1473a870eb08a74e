#pragma once

namespace quorvane {

// Owns the process's MongoDB logon (and through it the connection) and the
// catalogue bound to that connection. Created and destroyed by the
// application object; reached through TMongoGlobalStore.
class TMongoObjectFactory {
public:
  TMongoObjectFactory() = default;
  TMongoObjectFactory(const TMongoObjectFactory &) = delete;
  TMongoObjectFactory &operator=(const TMongoObjectFactory &) = delete;
  virtual ~TMongoObjectFactory() = default;
};

} // namespace quorvane
