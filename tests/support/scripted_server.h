// A scripted loopback server for what a real server does not do on demand:
// replies split or merged in chosen chunks, silence, a dropped connection,
// odd greetings. It serves one connection on 127.0.0.1 from a thread,
// step by step.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qp::test {

class ScriptedServer {
 public:
  struct Step {
    enum Kind { kSend, kExpect, kPause, kSilence, kAwait, kDrop } kind;
    std::string text;
    int millis = 0;
  };
  // Writes the bytes in one send (TCP_NODELAY; a Pause between two Sends
  // keeps them apart on the client's side).
  static Step Send(std::string bytes) { return {Step::kSend, std::move(bytes)}; }
  // Reads one line (through LF) and compares it with the expected text.
  static Step Expect(std::string line) { return {Step::kExpect, std::move(line)}; }
  static Step Pause(int millis) { return {Step::kPause, {}, millis}; }
  // Keeps the connection open without a word until Finish.
  static Step Silence() { return {Step::kSilence, {}}; }
  // Waits (up to 10 s, or until Finish) for the test's Release: the server
  // goes on only once the client has done what the test waited for.
  static Step Await() { return {Step::kAwait, {}}; }
  // Closes the connection at once.
  static Step Drop() { return {Step::kDrop, {}}; }

  explicit ScriptedServer(std::vector<Step> script);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return port_; }
  // Ends a silence (the other steps run to their end; an expected line is
  // awaited up to 10 s) and waits for the thread; returns what went wrong
  // ("" when every expected line came as scripted).
  std::string Finish();
  // Everything the client sent while the connection was open: what the
  // Expect steps read and what was still unread when it closed. Valid after
  // Finish.
  std::string Received() const;
  // Lets an Await step go on.
  void Release();
  // Whether the script stands at an Await step.
  bool Awaiting() const { return awaiting_; }

 private:
  void Run();
  bool ReadLine(int fd, std::string* line);
  bool AwaitRelease();
  void RecordUnread(int fd);

  std::vector<Step> script_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> awaiting_{false};
  std::mutex mutex_;
  std::condition_variable releasedChanged_;
  bool released_ = false;
  std::string problems_;
  std::string received_;
  std::string pending_;
  std::thread thread_;
  bool finished_ = false;
};

}  // namespace qp::test
