// A compositor as it may be met in the wild: one that accepts and never
// answers, one that never accepts, one that closes mid-handshake, one that
// sends half a message, one that answers with a protocol error and one
// whose message is malformed (hostile_compositor.py, started and ended
// here). The start gives up on it within its time limit: the X11 window with
// a reading where an X display is named, otherwise one line and exit 1. And
// environments that name no window system that can be reached, or name one
// badly: one printable line, exit 1. X servers the same way: one that
// accepts and never answers, one whose backlog is full, one that answers
// with garbage, one that closes, a real one stopped (broken_x_server.py and
// Xvfb, started and ended here), and authority files without end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "tests/support/processes.h"
#include "tests/support/waits.h"
#include "tests/support/x_session.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kProgram = ProgramUnderTest(ZARNCPU_BINARY);
// The program's start gives up after 5 s; this leaves room for a busy machine.
constexpr auto kWithinTheLimit = 30s;

// A runtime folder of the test's own, as a session's XDG_RUNTIME_DIR is.
class RuntimeFolder {
 public:
  RuntimeFolder() {
    const std::string base = std::string(ZARNCPU_TEST_HOME) + "/hostile";
    fs::create_directories(base);
    std::string pattern = base + "/runtime-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder under " + base);
    path_ = pattern;
  }
  ~RuntimeFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// hostile_compositor.py listening on `socket` in the folder, until the end.
class HostileCompositor {
 public:
  HostileCompositor(const RuntimeFolder& folder, const std::string& socket, const std::string& mode) {
    const std::string path = folder.Path() + "/" + socket;
    pid_ = Spawn({"python3", ZARNCPU_HOSTILE_COMPOSITOR, path, mode}, EnvironmentWith({}),
                 folder.Path() + "/" + socket + ".log");
    if (!WaitUntil([&] { return fs::exists(path); }, 30s)) {
      Stop(pid_);
      throw std::runtime_error(
          "the " + mode + " compositor did not start: " + ReadFile(folder.Path() + "/" + socket + ".log"));
    }
  }
  ~HostileCompositor() { Stop(pid_); }

 private:
  pid_t pid_ = -1;
};

struct Hostile {
  const char* mode;
  const char* why;  // as the line tells it
};

void PrintTo(const Hostile& hostile, std::ostream* out) { *out << hostile.mode; }

class HostileCompositors : public testing::TestWithParam<Hostile> {};

TEST_P(HostileCompositors, GiveTheX11WindowWithAReadingOrOneLineAndExit1) {
  const Hostile& hostile = GetParam();
  RuntimeFolder folder;
  const std::string socket = std::string("peers-") + hostile.mode;
  HostileCompositor compositor(folder, socket, hostile.mode);
  const std::string wayland_line = "zarncpu: the Wayland compositor \"" + socket + "\" " + hostile.why;
  const std::map<std::string, std::string> env{{"XDG_RUNTIME_DIR", folder.Path()},
                                               {"WAYLAND_DISPLAY", socket}};

  {
    SCOPED_TRACE("with an X display");
    XSession session;
    Child program = session.Launch({kProgram}, env);
    const Window window = session.WaitForWindow(program.pid, kWithinTheLimit);
    ASSERT_NE(window, 0u) << "no X11 window; stderr: " << program.Stderr();
    EXPECT_TRUE(WaitForReading(session, window, program, 20s)) << "no reading on the X11 window";
    EXPECT_EQ(program.Stderr(),
              wayland_line + "; using the X display \"" + session.DisplayName() + "\" instead\n");
  }
  {
    SCOPED_TRACE("with no X display");
    std::map<std::string, std::string> alone = env;
    alone["DISPLAY"] = "";
    Child program;
    program.stderr_path = folder.Path() + "/alone.stderr";
    program.started = Clock::now();
    program.pid = Spawn({kProgram}, EnvironmentWith(alone), program.stderr_path);
    EXPECT_EQ(WaitExit(program, kWithinTheLimit), 1) << "the start did not give up";
    EXPECT_EQ(program.Stderr(),
              wayland_line + "; cannot open display \"\" (is an X server running and DISPLAY set?)\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Start, HostileCompositors,
    testing::Values(Hostile{"silent", "did not answer within 5 s"},
                    Hostile{"full", "did not accept the connection within 5 s"},
                    Hostile{"closes", "closed the connection"},
                    Hostile{"truncated", "did not answer within 5 s"},
                    Hostile{"error", "sent a protocol error (wl_display, code 1)"},
                    Hostile{"malformed", "sent a message that is not valid Wayland (protocol error)"}),
    [](const testing::TestParamInfo<Hostile>& param) { return std::string(param.param.mode); });

// broken_x_server.py on a display number of its own, until the end.
class BrokenXServer {
 public:
  BrokenXServer(const RuntimeFolder& folder, const std::string& mode)
      : log_(folder.Path() + "/x-" + mode + ".log") {
    const std::string number_file = folder.Path() + "/x-" + mode;
    pid_ = Spawn({"python3", ZARNCPU_BROKEN_X_SERVER, number_file, "6100", mode}, EnvironmentWith({}), log_);
    if (!WaitUntil([&] { return fs::exists(number_file); }, 30s)) {
      Stop(pid_);
      throw std::runtime_error("the " + mode + " X server did not start: " + ReadFile(log_));
    }
    std::string number = ReadFile(number_file);
    number.erase(number.find_last_not_of('\n') + 1);
    display_ = ":" + number;
  }
  ~BrokenXServer() { Stop(pid_); }
  const std::string& Display() const { return display_; }
  // Whether it has accepted a client.
  bool Accepted() const { return ReadFile(log_).find("accepted") != std::string::npos; }

 private:
  std::string log_;
  pid_t pid_ = -1;
  std::string display_;
};

// The program on an X display alone (no compositor named), its own
// authority file or none.
Child StartOnDisplay(const RuntimeFolder& folder, const std::string& display,
                     const std::string& authority = "/nonexistent") {
  Child program;
  program.stderr_path = folder.Path() + "/x.stderr";
  program.started = Clock::now();
  program.pid = Spawn({kProgram},
                      EnvironmentWith({{"XDG_RUNTIME_DIR", folder.Path()},
                                       {"WAYLAND_DISPLAY", ""},
                                       {"DISPLAY", display},
                                       {"XAUTHORITY", authority}}),
                      program.stderr_path);
  return program;
}

struct BrokenX {
  const char* mode;  // broken_x_server.py's, or "stopped": a real Xvfb, stopped
  const char* why;   // as the line tells it
};

void PrintTo(const BrokenX& broken, std::ostream* out) { *out << broken.mode; }

class BrokenXServers : public testing::TestWithParam<BrokenX> {};

TEST_P(BrokenXServers, GiveOneLineAndExit1) {
  const BrokenX& broken = GetParam();
  RuntimeFolder folder;
  std::optional<BrokenXServer> fake;
  std::optional<XSession> real;
  std::string display;
  if (std::string(broken.mode) == "stopped") {
    real.emplace(std::nullopt, WindowManager::kNone);
    real->PauseServer(true);
    display = real->DisplayName();
  } else {
    fake.emplace(folder, broken.mode);
    display = fake->Display();
  }
  Child program = StartOnDisplay(folder, display);
  const std::optional<int> code = WaitExit(program, kWithinTheLimit);
  if (real) real->PauseServer(false);
  EXPECT_EQ(code, 1) << "the start did not give up";
  EXPECT_EQ(program.Stderr(), "zarncpu: the X display \"" + display + "\" " + broken.why + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Start, BrokenXServers,
    testing::Values(BrokenX{"silent", "did not answer within 5 s"},
                    BrokenX{"full", "did not accept the connection within 5 s"},
                    BrokenX{"garbage", "is not an X server (its answer to the connection is not X's)"},
                    BrokenX{"closes", "closed the connection"},
                    BrokenX{"stopped", "did not answer within 5 s"}),
    [](const testing::TestParamInfo<BrokenX>& param) { return std::string(param.param.mode); });

// An authority file that never ends holds no start: read within the limit,
// one line.
TEST(XAuthority, AFileWithoutEndGivesOneLineAndExit1) {
  RuntimeFolder folder;
  XSession session(std::nullopt, WindowManager::kNone);
  // A FIFO the test holds open for writing and never writes to.
  const std::string fifo = folder.Path() + "/authority";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const struct {
    std::string file, why;
  } cases[] = {{"/dev/zero", "it holds more than 1 MB"}, {fifo, "it did not end within 5 s"}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.file);
    Child program = StartOnDisplay(folder, session.DisplayName(), each.file);
    EXPECT_EQ(WaitExit(program, kWithinTheLimit), 1);
    EXPECT_EQ(program.Stderr(), "zarncpu: cannot read the authority file \"" + each.file +
                                    "\" for the X display \"" + session.DisplayName() + "\": " + each.why +
                                    "\n");
  }
  close(writer);
}

// An authority file of one entry for every display: MIT-MAGIC-COOKIE-1
// with the cookie, in the layout libXau reads.
void WriteAuthority(const std::string& path, const std::string& cookie) {
  const auto counted = [](const std::string& text) {
    return std::string{static_cast<char>(text.size() >> 8), static_cast<char>(text.size() & 0xFF)} + text;
  };
  std::ofstream(path, std::ios::binary) << std::string("\xff\xff", 2) + counted("") + counted("") +
                                               counted("MIT-MAGIC-COOKIE-1") + counted(cookie);
}

// On a server that asks for a cookie, the program sends the one its
// authority file holds for the display (handed to Xlib, which opens the
// window); a wrong one or none is refused in one line, with the server's
// reason.
TEST(XAuthority, TheCookieOpensTheDisplayAndARefusalIsOneLine) {
  RuntimeFolder folder;
  const std::string right = folder.Path() + "/right", wrong = folder.Path() + "/wrong";
  WriteAuthority(right, "0123456789abcdef");
  WriteAuthority(wrong, std::string(16, 'x'));
  XSession session(std::nullopt, WindowManager::kNone, right);
  {
    SCOPED_TRACE("the server's cookie");
    Child program = session.Launch({kProgram}, {{"XAUTHORITY", right}});
    EXPECT_NE(session.WaitForWindow(program.pid, kWithinTheLimit), 0u)
        << "no window; stderr: " << program.Stderr();
    kill(program.pid, SIGTERM);
    EXPECT_EQ(WaitExit(program, kWithinTheLimit), 128 + SIGTERM);
    EXPECT_EQ(program.Stderr(), "");
  }
  const struct {
    std::string file, reason;
  } refused[] = {{wrong, "Invalid MIT-MAGIC-COOKIE-1 key"},
                 {"/nonexistent", "Authorization required, but no authorization protocol specified"}};
  for (const auto& each : refused) {
    SCOPED_TRACE(each.file);
    Child program = StartOnDisplay(folder, session.DisplayName(), each.file);
    EXPECT_EQ(WaitExit(program, kWithinTheLimit), 1);
    EXPECT_EQ(program.Stderr(), "zarncpu: the X display \"" + session.DisplayName() +
                                    "\" refused the connection: \"" + each.reason + "\"\n");
  }
}

// A signal while the server is awaited ends the program as it ends a
// running one: 128 + the signal, no line.
TEST(XStart, ASignalWhileTheServerIsAwaitedEndsTheProgram) {
  RuntimeFolder folder;
  BrokenXServer server(folder, "silent");
  Child program = StartOnDisplay(folder, server.Display());
  ASSERT_TRUE(WaitUntil([&] { return server.Accepted(); }, kWithinTheLimit)) << program.Stderr();
  kill(program.pid, SIGTERM);
  EXPECT_EQ(WaitExit(program, kWithinTheLimit), 128 + SIGTERM);
  EXPECT_EQ(program.Stderr(), "");
}

// One line of text: printable characters (ASCII or UTF-8 beyond the
// controls) ending in its one newline.
bool IsOnePrintableLine(const std::string& text) {
  if (text.empty() || text.back() != '\n' || text.size() > 400) return false;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return false;
    // A C1 control in UTF-8 (U+0080 to U+009F), which terminals obey too.
    if (byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) return false;
  }
  return true;
}

struct BadEnvironment {
  const char* what;
  std::map<std::string, std::string> env;
  std::string line;
};

TEST(BadEnvironments, EachGivesOnePrintableLineAndExit1) {
  RuntimeFolder folder;
  const std::string hostile_value =
      "a\nzarncpu: forged\x1b[2J\x1b]0;title\x07\xc2\x9b" + std::string(100'000, 'x');
  const std::string no_x = "; cannot open display \"\" (is an X server running and DISPLAY set?)\n";
  const BadEnvironment cases[] = {
      {"stderr's descriptor handed down as the compositor's, Wayland forced",
       {{"WAYLAND_SOCKET", "2"}, {"ZARNCPU_BACKEND", "wayland"}},
       "zarncpu: WAYLAND_SOCKET=\"2\" is standard error, not a connection to a Wayland compositor\n"},
      {"a descriptor that is not a number",
       {{"WAYLAND_SOCKET", "3x"}, {"ZARNCPU_BACKEND", "wayland"}},
       "zarncpu: WAYLAND_SOCKET=\"3x\" is not a descriptor number\n"},
      {"a descriptor that is not open",
       {{"WAYLAND_SOCKET", "999"}},
       "zarncpu: WAYLAND_SOCKET=\"999\" is not an open descriptor" + no_x},
      {"no compositor and no X server",
       {{"WAYLAND_DISPLAY", "peers-none"}},
       "zarncpu: cannot connect to the Wayland compositor \"peers-none\": no such socket (is one running and "
       "WAYLAND_DISPLAY set?)" +
           no_x},
      {"an empty descriptor variable, which is no descriptor",
       {{"WAYLAND_SOCKET", ""}, {"WAYLAND_DISPLAY", "peers-none"}},
       "zarncpu: cannot connect to the Wayland compositor \"peers-none\": no such socket (is one running and "
       "WAYLAND_DISPLAY set?)" +
           no_x},
      {"no runtime folder",
       {{"WAYLAND_DISPLAY", "peers-none"}, {"XDG_RUNTIME_DIR", ""}},
       "zarncpu: cannot connect to the Wayland compositor \"peers-none\": XDG_RUNTIME_DIR is not set" + no_x},
      {"a compositor's name with a newline, escapes and 100 kB",
       {{"WAYLAND_DISPLAY", hostile_value}},
       "zarncpu: cannot connect to the Wayland compositor \"a\\nzarncpu: "
       "forged\\x1b[2J\\x1b]0;title\\x07\\xc2\\x9b"
       "xxxxxxxxxxxxxxxxxxxxxxxxxxx...\": the socket's path is too long" +
           no_x},
      {"an X display's name the same",
       {{"DISPLAY", hostile_value}},
       "zarncpu: cannot open display \"a\\nzarncpu: forged\\x1b[2J\\x1b]0;title\\x07\\xc2\\x9b"
       "xxxxxxxxxxxxxxxxxxxxxxxxxxx...\" (is an X server running and DISPLAY set?)\n"},
      {"a window system's choice the same",
       {{"ZARNCPU_BACKEND", hostile_value}},
       "zarncpu: ZARNCPU_BACKEND must be \"wayland\" or \"x11\", not \"a\\nzarncpu: "
       "forged\\x1b[2J\\x1b]0;title"
       "\\x07\\xc2\\x9bxxxxxxxxxxxxxxxxxxxxxxxxxxx...\"\n"},
  };
  for (const BadEnvironment& each : cases) {
    SCOPED_TRACE(each.what);
    std::map<std::string, std::string> env{
        {"XDG_RUNTIME_DIR", folder.Path()}, {"WAYLAND_DISPLAY", ""}, {"DISPLAY", ""}};
    for (const auto& [key, value] : each.env) env[key] = value;
    Child program;
    program.stderr_path = folder.Path() + "/stderr";
    program.started = Clock::now();
    program.pid = Spawn({kProgram}, EnvironmentWith(env), program.stderr_path);
    EXPECT_EQ(WaitExit(program, kWithinTheLimit), 1);
    const std::string line = program.Stderr();
    EXPECT_TRUE(IsOnePrintableLine(line)) << line;
    EXPECT_EQ(line, each.line);
  }
}

}  // namespace
}  // namespace window_test
