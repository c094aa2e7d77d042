// Private buses for the accessibility tests, and the client that reads the
// program as a screen reader does.
#include "tests/support/atspi_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/processes.h"
#include "tests/support/waits.h"

// Sets up a folder of sockets, configurations and logs, starts one dbus-daemon for the session and
// one for accessibility, and hands out the environment that points a program at both. A bus counts
// as started once its socket file exists. The client is a child process joined by two pipes: a
// command goes down one as a line, and the answer comes back on the other as lines closed by
// "end". Bytes read but not yet parsed stay with the client object between reads.
extern char** environ;

namespace window_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// `text` with every <element>'s content replaced by `content`.
std::string WithElementText(std::string text, const std::string& element, const std::string& content) {
  // Only a bare opening tag matches, not one with attributes, and the content goes in without XML
  // escaping.
  const std::string open = "<" + element + ">", close = "</" + element + ">";
  for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
    at += open.size();
    const std::size_t end = text.find(close, at);
    if (end == std::string::npos) break;
    text.replace(at, end - at, content);
    // Steps past the new content and the closing tag, so inserted text is not searched again. With
    // element "listen" and content "bb", "<listen>a</listen>" has its content at 8; the search
    // resumes at 8 + 2 + 9 = 19, the end of the new text.
    at += content.size() + close.size();
  }
  return text;
}

std::string Rewritten(const std::string& config, const std::string& listen, const std::string& services) {
  std::string text = ReadFile(config);
  // An empty file is treated like a missing one, since no bus could be configured from it.
  if (text.empty()) throw std::runtime_error("at-spi2-core's bus configuration is missing: " + config);
  return WithElementText(WithElementText(text, "listen", listen), "servicedir", services);
}

}  // namespace

std::string SessionBusConfig(const std::string& address) {
  return "<busconfig><type>session</type><listen>" + address +
         "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
         "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
         "</policy></busconfig>\n";
}

std::string MakeTestFolder(const std::string& prefix) {
  const std::string base = std::string(ZARNCPU_TEST_HOME) + "/accessibility";
  fs::create_directories(base);
  std::string pattern = base + "/" + prefix + "-XXXXXX";
  // mkdtemp replaces the six X's in the string's own buffer, so the pattern holds the real folder
  // name afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder under " + base);
  return pattern;
}

AccessibilityBuses::AccessibilityBuses() {
  dir_ = MakeTestFolder("buses");
  fs::create_directories(dir_ + "/services");
  fs::create_directories(dir_ + "/home");
  fs::create_directories(dir_ + "/runtime");
  // The XDG rules want the runtime folder open to its owner alone; replace drops whatever group
  // and other bits the umask left.
  fs::permissions(dir_ + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
  // The registry, started by the accessibility bus when first asked for.
  std::ofstream(dir_ + "/services/org.a11y.atspi.Registry.service")
      << "[D-BUS Service]\nName=org.a11y.atspi.Registry\nExec=/usr/libexec/at-spi2-registryd\n";
  // Both addresses must be set before the first StartBus, which passes them on through
  // Environment.
  session_address_ = "unix:path=" + dir_ + "/session.socket";
  accessibility_address_ = "unix:path=" + dir_ + "/accessibility.socket";
  // A session bus that starts nothing: no service of the machine's answers
  // on it.
  std::ofstream(dir_ + "/session.conf") << SessionBusConfig(session_address_);
  std::ofstream(dir_ + "/accessibility.conf") << Rewritten("/usr/share/defaults/at-spi2/accessibility.conf",
                                                           accessibility_address_, dir_ + "/services");
  session_pid_ = StartBus(dir_ + "/session.conf", dir_ + "/session.socket", "session");
  accessibility_pid_ =
      StartBus(dir_ + "/accessibility.conf", dir_ + "/accessibility.socket", "accessibility");
}

// The buses end before their folder goes, as it holds their sockets and logs. The error_code
// overload reports a failed removal without throwing from the destructor.
AccessibilityBuses::~AccessibilityBuses() {
  StopAccessibilityBus();
  Stop(session_pid_, true);
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

pid_t AccessibilityBuses::StartBus(const std::string& config, const std::string& socket,
                                   const std::string& name) {
  // Its own process group takes in the registry it starts, so that Stop ends
  // both.
  pid_t pid = Spawn({"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + config},
                    EnvironmentWith(Environment()), dir_ + "/" + name + ".log", true);
  if (!WaitUntil([&] { return fs::exists(socket); }, 20s)) {
    // The daemon is stopped before its log is read for the message.
    Stop(pid, true);
    throw std::runtime_error("the " + name + " bus did not start: " + ReadFile(dir_ + "/" + name + ".log"));
  }
  return pid;
}

std::map<std::string, std::string> AccessibilityBuses::Environment() const {
  return {{"DBUS_SESSION_BUS_ADDRESS", session_address_},
          {"AT_SPI_BUS_ADDRESS", accessibility_address_},
          {"HOME", dir_ + "/home"},
          {"XDG_RUNTIME_DIR", dir_ + "/runtime"}};
}

void AccessibilityBuses::StopAccessibilityBus() { Stop(accessibility_pid_, true); }

void AccessibilityBuses::RestartAccessibilityBus() {
  StopAccessibilityBus();
  // Its socket is awaited as the sign that it listens: none left from before.
  std::error_code ignored;
  fs::remove(dir_ + "/accessibility.socket", ignored);
  accessibility_pid_ =
      StartBus(dir_ + "/accessibility.conf", dir_ + "/accessibility.socket", "accessibility");
}

std::ostream& operator<<(std::ostream& out, const ClientBox& box) {
  return out << box.x << "," << box.y << " " << box.width << "x" << box.height;
}

// "10,20,300,40" gives x 10, y 20, width 300, height 40. A missing field reads as an empty string
// and leaves a box of zeros.
ClientBox ClientLine::Box(const std::string& key) const {
  ClientBox box;
  char comma;
  std::istringstream((*this)[key]) >> box.x >> comma >> box.y >> comma >> box.width >> comma >> box.height;
  return box;
}

// Compares whole entries: "focusable,visible" does not have "focus".
bool ClientLine::Has(const std::string& key, const std::string& item) const {
  std::istringstream list((*this)[key]);
  for (std::string entry; std::getline(list, entry, ',');) {
    if (entry == item) return true;
  }
  return false;
}

AtspiClient::AtspiClient(const std::string& script, const std::map<std::string, std::string>& env) {
  int in[2], out[2];
  // Close-on-exec keeps these four descriptors out of the client program; the copies dup2 makes on
  // 0, 1 and 2 lose the flag and stay open.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error("no pipe for the client");
  stderr_path_ = MakeTestFile("atspi-client");
  const char* errors = stderr_path_.c_str();
  const int reads = in[0], writes = out[1];
  try {
    pid_ = SpawnWith({"/usr/bin/python3", script}, EnvironmentWith(env), [=] {
      const int file = open(errors, O_WRONLY | O_TRUNC);
      return file >= 0 && dup2(reads, 0) == 0 && dup2(writes, 1) == 1 && dup2(file, 2) == 2;
    });
  } catch (...) {
    close(in[0]), close(in[1]), close(out[0]), close(out[1]);
    throw std::runtime_error("cannot start the accessibility client");
  }
  // With the parent's copy of the client's write end closed, a read reports end of file when the
  // client exits instead of waiting out the timeout.
  close(in[0]);
  close(out[1]);
  to_client_ = in[1];
  from_client_ = out[0];
}

AtspiClient::~AtspiClient() {
  if (to_client_ >= 0) close(to_client_);
  if (from_client_ >= 0) close(from_client_);
  Stop(pid_);
  if (!stderr_path_.empty()) unlink(stderr_path_.c_str());
}

std::string AtspiClient::Errors() const { return ReadFile(stderr_path_); }

// An empty result can mean a failed write, a timeout, a client that ended, or an answer of "end"
// alone.
std::vector<ClientLine> AtspiClient::Ask(const std::string& command, std::chrono::milliseconds timeout) {
  const std::string line = command + "\n";
  if (write(to_client_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return {};
  std::vector<ClientLine> answer;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    std::size_t end;
    while ((end = buffered_.find('\n')) != std::string::npos) {
      const std::string text = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      if (text == "end") return answer;
      ClientLine parsed;
      std::istringstream words(text);
      words >> parsed.kind;
      std::string word;
      while (words >> word) {
        const auto equals = word.find('=');
        const std::string key = word.substr(0, equals);
        std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
        // The extraction stopped at the first space, so the rest is appended with its spaces:
        // "item role=button name=Clock speed" gives role "button" and name "Clock speed".
        if (key == "name" || key == "value") {
          std::string rest;
          std::getline(words, rest);
          value += rest;
        }
        parsed.fields[key] = value;
      }
      answer.push_back(parsed);
    }
    // The timeout covers the whole answer, not each read; lines already parsed are dropped when it
    // runs out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return {};
    pollfd fd{from_client_, POLLIN, 0};
    // A poll that times out or is interrupted goes round again, and the deadline check above ends
    // the loop.
    if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[4096];
    const ssize_t got = read(from_client_, chunk, sizeof chunk);
    if (got <= 0) return {};
    buffered_.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace window_test
