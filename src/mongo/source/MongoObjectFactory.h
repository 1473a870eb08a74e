#pragma once

#include <memory>

namespace quorvane {

class TMongoConnection;
class TMongoDictionary;
class TMongoLogon;

// Owns the process's MongoDB logon (and through it the connection) and the
// catalogue bound to that connection. Created and destroyed by the
// application object; reached through TMongoGlobalStore.
class TMongoObjectFactory {
public:
  TMongoObjectFactory();
  TMongoObjectFactory(const TMongoObjectFactory &) = delete;
  TMongoObjectFactory &operator=(const TMongoObjectFactory &) = delete;
  virtual ~TMongoObjectFactory();

  TMongoConnection &GetConnection();
  TMongoDictionary &GetDictionary() { return *dictionary_; }
  TMongoLogon &GetLogon() { return *logon_; }

private:
  std::unique_ptr<TMongoLogon> logon_;
  std::unique_ptr<TMongoDictionary> dictionary_;
};

} // namespace quorvane
