#pragma once

#include <functional>
#include <memory>

namespace quorvane {

class TDBConvertObjectFactory;
class TDBObjectFactory;
class TMongoConnection;
class TMongoConvertObjectFactory;
class TMongoObjectFactory;

// Connections of a run's own, logged on as the shared ones are: a conversion
// started from the windows reads and writes through them on its thread, so
// that the trees, the query windows and other wizards keep the shared
// connections, and answer, while it runs.
class TRunConnections {
public:
  // Takes the logons of the shared connections; on the thread that uses
  // those.
  TRunConnections(const TMongoConnection &mongo, TDBObjectFactory &db);
  ~TRunConnections();
  TRunConnections(const TRunConnections &) = delete;
  TRunConnections &operator=(const TRunConnections &) = delete;

  // Connects both, runs work with them as this thread's connections, and
  // closes them. A server that cannot be reached is raised before any work.
  void Run(const std::function<void()> &work);

private:
  std::unique_ptr<TMongoObjectFactory> mongo_;
  std::unique_ptr<TDBObjectFactory> db_;
  std::unique_ptr<TMongoConvertObjectFactory> mongoConvert_;
  std::unique_ptr<TDBConvertObjectFactory> dbConvert_;
};

} // namespace quorvane
