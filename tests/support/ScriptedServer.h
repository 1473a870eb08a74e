#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <mutex>
#include <thread>
#include <vector>

namespace quorvane::test {

// An in-process TCP server on 127.0.0.1 that plays a script against one
// client: for each step it reads the request it expects, compares the bytes,
// and answers with canned bytes in the way the step says.
class ScriptedServer {
public:
  enum class Delivery {
    Whole,         // the answer in one send
    OneBytePieces, // one byte per send, so the client sees partial reads
    CloseMidway,   // half of the answer, then the connection closes
    CloseAfter,    // the whole answer, then the connection closes
    Silent,        // no answer (the client expects none)
    Hang,          // no answer; the connection stays open until the end
  };

  ScriptedServer();
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer &) = delete;
  ScriptedServer &operator=(const ScriptedServer &) = delete;

  int Port() const { return port_; }

  // The next request must be exactly these bytes.
  void Expect(QByteArray request, QByteArray answer, Delivery delivery = Delivery::Whole);
  // The next request may be any one message; it is kept for Received().
  void ExpectAny(QByteArray answer, Delivery delivery = Delivery::Whole);
  // Sends bytes that answer nothing the client sent.
  void Push(QByteArray answer);

  // Starts serving the steps given so far; call after the last step.
  void Start();
  // Waits for the script to end (and for the client to send nothing more
  // than it should); the mismatches found, empty when the client followed
  // the script.
  QStringList Finish();
  // The messages the ExpectAny steps received, in order.
  std::vector<QByteArray> Received();

private:
  struct Step {
    bool any = false;
    bool push = false;
    QByteArray request;
    QByteArray answer;
    Delivery delivery = Delivery::Whole;
  };
  void Run();
  void Serve();
  void Fail(QString why);

  int listener_ = -1;
  int client_ = -1;
  int port_ = 0;
  std::vector<Step> steps_;
  std::thread thread_;
  std::mutex lock_;
  QStringList failures_;
  std::vector<QByteArray> received_;
  bool started_ = false;
};

// Hex dump for messages in failure texts.
QString HexOf(const QByteArray &bytes);

} // namespace quorvane::test
