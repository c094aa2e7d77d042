// Orca, its speech server and the buses under it, each process started in a
// process group of its own and ended by that group's id.
#include "tests/support/orca_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/atspi_session.h"
#include "tests/support/processes.h"
#include "tests/support/waits.h"

namespace window_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kSpokenMark = "SPEECH OUTPUT: ";

// The utterance on one line of Orca's log: `SPEECH OUTPUT: 'text'{voice}`,
// the text quoted as Python quotes a string, its voice settings after it.
std::optional<std::string> Utterance(const std::string& line) {
  const std::size_t mark = line.find(kSpokenMark);
  if (mark == std::string::npos) return std::nullopt;
  const std::size_t open = mark + std::string(kSpokenMark).size();
  if (open >= line.size()) return std::nullopt;
  const char quote = line[open];
  std::size_t close = std::string::npos;
  for (const char* after : {"{", "[", " {"}) {
    close = std::min(close, line.find(std::string(1, quote) + after, open + 1));
  }
  if (close == std::string::npos) close = line.rfind(quote);
  if (close == std::string::npos || close <= open) return std::nullopt;
  std::string text = line.substr(open + 1, close - open - 1);
  // Orca ends key echoes with a space.
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The words that start a command in a PID namespace of its own, with its own
// /proc, where Orca's look for other Orcas (pgrep) finds only itself; the
// X display, the buses and the speech server it reaches through sockets are
// the same inside. A user who is not root maps to itself in a user namespace
// of its own. Nothing, where no such namespace can be made here (why then).
struct OwnProcessView {
  std::vector<std::string> prefix;
  std::string why_not;
};
const OwnProcessView& TheOwnProcessView() {
  static const OwnProcessView view = [] {
    std::vector<std::string> prefix = {"unshare", "--pid", "--fork", "--kill-child", "--mount-proc"};
    if (geteuid() != 0) prefix.push_back("--map-current-user");
    const std::string errors = MakeTestFile("unshare");
    Child probe;
    probe.pid = Spawn(
        [&] {
          auto command = prefix;
          command.push_back("true");
          return command;
        }(),
        EnvironmentWith({}), errors);
    const bool made = WaitExit(probe, 30s) == 0;
    std::string why = ReadFile(errors);
    unlink(errors.c_str());
    if (made) return OwnProcessView{prefix, ""};
    why = why.substr(0, why.find('\n'));
    return OwnProcessView{{}, why.empty() ? "unshare failed" : why};
  }();
  return view;
}

// The processes of this user named "orca", as Orca's own check finds them.
std::vector<std::string> OtherOrcas() {
  std::vector<std::string> found;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string name = ReadFile(entry.path() / "comm");
    if (name != "orca\n") continue;
    struct stat owner{};
    if (stat(entry.path().c_str(), &owner) != 0 || owner.st_uid != geteuid()) continue;
    std::string command = ReadFile(entry.path() / "cmdline");
    std::replace(command.begin(), command.end(), '\0', ' ');
    while (!command.empty() && command.back() == ' ') command.pop_back();
    found.push_back("PID " + pid + ": " + command);
  }
  return found;
}

}  // namespace

std::optional<std::string> OrcaSession::WhyNotHere() {
  const OwnProcessView& view = TheOwnProcessView();
  if (!view.prefix.empty()) return std::nullopt;
  const std::vector<std::string> others = OtherOrcas();
  if (others.empty()) return std::nullopt;
  std::string named;
  for (const std::string& other : others) named += (named.empty() ? "" : ", ") + other;
  return "another Orca of this user runs (" + named +
         "), beside which Orca will not start, and no PID namespace can be made here to keep them apart (" +
         view.why_not + ")";
}

OrcaSession::OrcaSession(const std::string& display) : display_(display) {
  dir_ = MakeTestFolder("orca");
  for (const char* sub :
       {"home", "runtime", "config/speech-dispatcher", "data", "cache", "orca", "speech-log"})
    fs::create_directories(dir_ + "/" + sub);
  fs::permissions(dir_ + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
  session_address_ = "unix:path=" + dir_ + "/a11y-session.socket";
  std::ofstream(dir_ + "/session.conf") << SessionBusConfig(session_address_);
  // Speech as a user has it, with espeak-ng, but into libao's null device.
  std::ofstream(dir_ + "/config/speech-dispatcher/speechd.conf")
      << "AudioOutputMethod \"libao\"\n"
         "AddModule \"espeak-ng\" \"sd_espeak-ng\" \"/etc/speech-dispatcher/modules/espeak-ng.conf\"\n"
         "DefaultModule espeak-ng\nLogLevel 3\n";
  std::ofstream(dir_ + "/home/.libao") << "default_driver=null\n";
  // Speech on, the desktop keyboard layout, no first-start questions.
  std::ofstream(dir_ + "/orca/user-settings.conf")
      << R"({"general": {"enableSpeech": true, "keyboardLayout": 1, "firstStart": false,)"
         R"( "speechServerFactory": "speechdispatcherfactory", "enableTutorialMessages": false},)"
         R"( "keybindings": {}, "pronunciations": {},)"
         R"( "profiles": {"default": {"profile": ["Default", "default"]}}})"
      << "\n";

  try {
    session_pid_ = StartOwnGroup(
        {"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + dir_ + "/session.conf"}, "session.log");
    if (!WaitUntil([&] { return fs::exists(dir_ + "/a11y-session.socket"); }, 20s))
      throw std::runtime_error("the session bus did not start: " + ReadFile(dir_ + "/session.log"));
    // As a desktop session starts it: the bus's address goes on the root
    // window, where Orca and the program find it.
    launcher_pid_ =
        StartOwnGroup({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, "launcher.log");
    const auto bus_socket = [&] {
      std::error_code ignored;
      return fs::exists(dir_ + "/runtime/at-spi", ignored) &&
             !fs::is_empty(dir_ + "/runtime/at-spi", ignored);
    };
    if (!WaitUntil(bus_socket, 20s))
      throw std::runtime_error("at-spi-bus-launcher made no bus: " + ReadFile(dir_ + "/launcher.log"));
    const std::string speech_socket = dir_ + "/runtime/speech-dispatcher/speechd.sock";
    fs::create_directories(dir_ + "/runtime/speech-dispatcher");
    speech_pid_ =
        StartOwnGroup({"speech-dispatcher", "--run-single", "--timeout", "0", "--communication-method",
                       "unix_socket", "--socket-path", speech_socket, "--log-dir", dir_ + "/speech-log"},
                      "speech.log");
    if (!WaitUntil([&] { return fs::exists(speech_socket); }, 30s))
      throw std::runtime_error("speech-dispatcher did not start: " + ReadFile(dir_ + "/speech.log"));
    std::vector<std::string> orca = TheOwnProcessView().prefix;
    for (const std::string& word :
         {std::string("/usr/bin/python3"), std::string(ZARNCPU_ORCA_RUNNER), std::string("--user-prefs"),
          dir_ + "/orca", std::string("--debug-file"), dir_ + "/orca.log"})
      orca.push_back(word);
    orca_pid_ = StartOwnGroup(orca, "orca.err");
    const auto ready =
        WaitForSpeech([](const std::string& text) { return text == "Screen reader on."; }, 0, 60s);
    if (!ready) throw std::runtime_error("Orca did not start speaking: " + Log());
  } catch (...) {
    StopAll();
    throw;
  }
}

OrcaSession::~OrcaSession() {
  StopAll();
  // The logs stay for a test that failed.
  if (!::testing::Test::HasFailure()) {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
}

void OrcaSession::StopAll() {
  Stop(orca_pid_, true);
  Stop(speech_pid_, true);
  Stop(launcher_pid_, true);
  Stop(session_pid_, true);
}

pid_t OrcaSession::StartOwnGroup(const std::vector<std::string>& argv, const std::string& log) {
  // Own process groups take in what each starts (the bus launcher's
  // dbus-daemon and the registry it activates), so that Stop ends them all.
  return Spawn(argv, EnvironmentWith([&] {
                 auto env = Environment();
                 env["GSETTINGS_BACKEND"] = "memory";
                 return env;
               }()),
               dir_ + "/" + log, true);
}

std::map<std::string, std::string> OrcaSession::Environment() const {
  return {{"DISPLAY", display_},
          {"DBUS_SESSION_BUS_ADDRESS", session_address_},
          {"HOME", dir_ + "/home"},
          {"XDG_RUNTIME_DIR", dir_ + "/runtime"},
          {"XDG_CONFIG_HOME", dir_ + "/config"},
          {"XDG_DATA_HOME", dir_ + "/data"},
          {"XDG_CACHE_HOME", dir_ + "/cache"},
          // Found on the display, as on a desktop.
          {"AT_SPI_BUS_ADDRESS", ""}};
}

std::vector<std::string> OrcaSession::Spoken() const {
  std::vector<std::string> spoken;
  std::istringstream log(ReadFile(dir_ + "/orca.log"));
  for (std::string line; std::getline(log, line);) {
    if (auto text = Utterance(line)) spoken.push_back(*text);
  }
  return spoken;
}

std::optional<std::string> OrcaSession::WaitForSpeech(const std::function<bool(const std::string&)>& wanted,
                                                      std::size_t after,
                                                      std::chrono::milliseconds timeout) const {
  std::optional<std::string> found;
  WaitUntil(
      [&] {
        const auto spoken = Spoken();
        for (std::size_t i = after; i < spoken.size(); ++i) {
          if (wanted(spoken[i])) {
            found = spoken[i];
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

std::string OrcaSession::Log() const {
  std::string spoken;
  for (const std::string& text : Spoken()) spoken += "  \"" + text + "\"\n";
  const std::string speech = ReadFile(dir_ + "/speech.log");
  // The speech server's last words; it lists every voice before them.
  return "Orca spoke:\n" + spoken + "Orca's errors:\n" + ReadFile(dir_ + "/orca.err") +
         "speech-dispatcher's log ends:\n" +
         speech.substr(speech.size() - std::min<std::size_t>(speech.size(), 600)) + "\nall logs in " + dir_;
}

bool OrcaSession::PressKeys(const std::string& keys) const {
  Child typist;
  typist.pid = Spawn({"xdotool", "key", "--delay", "60", keys}, EnvironmentWith({{"DISPLAY", display_}}));
  return WaitExit(typist, 30s) == 0;
}

}  // namespace window_test
