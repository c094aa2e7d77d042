// What the accessibility tests run beside the program: a private session bus
// and a private accessibility bus made from at-spi2-core's own configuration
// (its registry started on demand from a service folder in the build tree),
// and a screen-reader client on libatspi that answers the test's questions
// one at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace window_test {

// A new empty folder for one test under the build tree's test home.
std::string MakeTestFolder(const std::string& prefix);
// The configuration of a private session bus listening at `address`, that
// lets every client own and call anything and eavesdrop (for dbus-monitor).
std::string SessionBusConfig(const std::string& address);

class AccessibilityBuses {
 public:
  AccessibilityBuses();
  ~AccessibilityBuses();
  AccessibilityBuses(const AccessibilityBuses&) = delete;
  AccessibilityBuses& operator=(const AccessibilityBuses&) = delete;

  // DBUS_SESSION_BUS_ADDRESS, AT_SPI_BUS_ADDRESS, HOME and XDG_RUNTIME_DIR.
  std::map<std::string, std::string> Environment() const;
  // Ends the accessibility bus and the registry on it.
  void StopAccessibilityBus();
  // Starts it again at the same address, after StopAccessibilityBus.
  void RestartAccessibilityBus();

 private:
  pid_t StartBus(const std::string& config, const std::string& socket, const std::string& name);

  std::string dir_;
  std::string session_address_, accessibility_address_;
  pid_t session_pid_ = -1, accessibility_pid_ = -1;
};

// A part's extents as the client gives them: x,y,width,height.
struct ClientBox {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ClientBox&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ClientBox& box);

// One line of the client's answer: its kind, then key=value fields; the
// field "name" or "value" takes the rest of the line.
struct ClientLine {
  std::string kind;
  std::map<std::string, std::string> fields;
  std::string operator[](const std::string& key) const {
    const auto found = fields.find(key);
    return found == fields.end() ? std::string() : found->second;
  }
  ClientBox Box(const std::string& key) const;
  // Whether a comma-separated field (states, interfaces) lists the item.
  bool Has(const std::string& key, const std::string& item) const;
};

class AtspiClient {
 public:
  // script: the client, a Python program on libatspi's bindings.
  AtspiClient(const std::string& script, const std::map<std::string, std::string>& env);
  ~AtspiClient();
  AtspiClient(const AtspiClient&) = delete;
  AtspiClient& operator=(const AtspiClient&) = delete;

  // Sends one command and returns the answer's lines; empty if none came in
  // time (or the client ended).
  std::vector<ClientLine> Ask(const std::string& command, std::chrono::milliseconds timeout);
  // The client's stderr so far, for failure messages.
  std::string Errors() const;

 private:
  pid_t pid_ = -1;
  int to_client_ = -1, from_client_ = -1;
  std::string stderr_path_;
  std::string buffered_;
};

}  // namespace window_test
