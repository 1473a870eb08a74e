#pragma once

#include "main/ConvertApp.h"

#include <QString>

#include <functional>
#include <memory>

namespace quorvane {

class TMongoObjectFactory;
class TDBObjectFactory;
class TMongoConvertObjectFactory;
class TDBConvertObjectFactory;
class TBrimletSessionObjectFactory;

// A MongoDB-to-database tool: owns the four object factories and runs either
// the command-line processor or the windowed interface.
class TBrimlet : public TConvertApp {
public:
  // The status of a run whose check found the table unlike the collection.
  static constexpr int ExitDiffers = 3;

  ~TBrimlet() override;

  bool RunCommandLine() override;
  // 3 when a check found a table unlike its collection.
  int CommandLineStatus(bool succeeded) const override;
  // Runs the windowed interface installed by the program entry.
  int RunGui() override;
  void CreateFactories() override;
  void FreeFactories() override;
  // Makes a database type the destination: its factory replaces the one
  // before (and its connection) in the stores.
  void UseDestination(const QString &dbType);
  // Adds the MongoDB server's version when the connection answers.
  QString GetSystemInfo() const override;

  TMongoObjectFactory *MongoObjectFactory() const { return mongoObjectFactory_.get(); }
  TDBObjectFactory *DBObjectFactory() const { return dbObjectFactory_.get(); }
  TMongoConvertObjectFactory *MongoConvertObjectFactory() const { return mongoConvertObjectFactory_.get(); }
  TDBConvertObjectFactory *DBConvertObjectFactory() const { return dbConvertObjectFactory_.get(); }
  TBrimletSessionObjectFactory *SessionObjectFactory() const { return sessionObjectFactory_.get(); }

  // The destination database type this program writes to.
  static inline const QString DestinationDBType = QStringLiteral("MsSql");

  // The windowed interface lives in a library the command-line path does not
  // link; the program entry hands it in.
  using GuiRunner = std::function<int()>;
  static void SetGuiRunner(GuiRunner runner);

protected:
  explicit TBrimlet(QString appName);

private:
  bool differs_ = false;
  std::unique_ptr<TMongoObjectFactory> mongoObjectFactory_;
  std::unique_ptr<TDBObjectFactory> dbObjectFactory_;
  std::unique_ptr<TMongoConvertObjectFactory> mongoConvertObjectFactory_;
  std::unique_ptr<TDBConvertObjectFactory> dbConvertObjectFactory_;
  std::unique_ptr<TBrimletSessionObjectFactory> sessionObjectFactory_;
};

// Typed accessor; raises "TBrimlet not create." when there is no application object.
TBrimlet &GetBrimlet();

} // namespace quorvane
