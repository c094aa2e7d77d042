// What a blind user hears: the real program under Xvfb and openbox with the
// screen reader itself (Orca 43 or 48, speech-dispatcher, espeak-ng), its keys
// typed as a user types them, and what Orca speaks read from its log.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <functional>

#include "tests/support/atspi_session.h"
#include "tests/support/face_layout.h"
#include "tests/support/orca_session.h"
#include "tests/support/proc_status.h"
#include "tests/support/processes.h"
#include "tests/support/waits.h"
#include "tests/support/wayland_session.h"
#include "tests/support/x_session.h"

namespace window_test {
namespace {

using namespace std::chrono_literals;

const std::string kProgram = ProgramUnderTest(ZARNCPU_BINARY);
const std::string kFaultProgram = ZARNCPU_FAULT_BINARY;
// Orca speaks slowly on a busy machine: what it must say may take a while.
constexpr auto kSpeechWait = 30s;

bool Is(const std::string& expected, const std::string& spoken) { return spoken == expected; }

// What Orca says as our window becomes the active one: Orca 43 ends it
// with a full stop, Orca 48 without.
bool IsTheFrame(const std::string& spoken) {
  return Is("Zarn CPU 1.00 frame.", spoken) || Is("Zarn CPU 1.00 frame", spoken);
}

// Flat review's current line: the caption, then the reading shown.
bool IsCaptionAndReading(const std::string& spoken) {
  const std::string caption = kCaptionText + " ";
  if (spoken.rfind(caption, 0) != 0) return false;
  const std::string reading = spoken.substr(caption.size());
  const std::size_t point = reading.find('.');
  const auto digits = [&](std::size_t from, std::size_t to) {
    if (from >= to || to > reading.size()) return false;
    for (std::size_t i = from; i < to; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(reading[i]))) return false;
    }
    return true;
  };
  return point != std::string::npos && digits(0, point) && reading.size() == point + 3 &&
         digits(point + 1, reading.size());
}

// Orca cannot run beside another of its user where no PID namespace keeps
// them apart: the test says so and which process that is.
#define SKIP_WHERE_ORCA_CANNOT_RUN() \
  if (auto why_not = OrcaSession::WhyNotHere()) GTEST_SKIP() << *why_not

struct Desktop {
  XSession session;
  OrcaSession orca{session.DisplayName()};
};

TEST(OrcaX11, TheTitleIsSpokenWhenTheWindowGetsTheFocus) {
  SKIP_WHERE_ORCA_CANNOT_RUN();
  Desktop desktop;
  Started program = desktop.session.Start({kProgram}, desktop.orca.Environment());
  ASSERT_NE(program.window, 0u) << program.failure;
  EXPECT_TRUE(desktop.orca.WaitForSpeech(IsTheFrame, 0, kSpeechWait)) << desktop.orca.Log();
}

// Orca's commands reach it only through the focused program's keys.
TEST(OrcaX11, OrcasCommandsReadTheFocusedWindow) {
  SKIP_WHERE_ORCA_CANNOT_RUN();
  Desktop desktop;
  Started program = desktop.session.Start({kProgram}, desktop.orca.Environment());
  ASSERT_NE(program.window, 0u) << program.failure;
  ASSERT_TRUE(WaitForReading(desktop.session, program.window, program.child, 20s));
  ASSERT_TRUE(desktop.orca.WaitForSpeech(IsTheFrame, 0, kSpeechWait)) << desktop.orca.Log();
  const struct {
    const char* keys;
    const char* command;
    std::function<bool(const std::string&)> heard;
  } commands[] = {
      {"KP_Up", "flat review's current line", IsCaptionAndReading},
      {"KP_Insert+KP_Enter", "the title", [](auto& s) { return Is("Zarn CPU 1.00", s); }},
      {"KP_Up", "the current line again", IsCaptionAndReading},
  };
  for (const auto& command : commands) {
    const std::size_t before = desktop.orca.Spoken().size();
    ASSERT_TRUE(desktop.orca.PressKeys(command.keys));
    EXPECT_TRUE(desktop.orca.WaitForSpeech(command.heard, before, kSpeechWait))
        << command.keys << " (" << command.command << ") said nothing expected\n"
        << desktop.orca.Log();
  }
}

// The program's one thread measures for half a second at a time: a key
// pressed meanwhile is passed on after it, and Orca still acts on it.
TEST(OrcaX11, AKeyPressedDuringAMeasurementReachesOrcaAfterIt) {
  SKIP_WHERE_ORCA_CANNOT_RUN();
  Desktop desktop;
  Started program = desktop.session.Start({kProgram}, desktop.orca.Environment());
  ASSERT_NE(program.window, 0u) << program.failure;
  ASSERT_TRUE(desktop.orca.WaitForSpeech(IsTheFrame, 0, kSpeechWait)) << desktop.orca.Log();
  // Whether the key went in while the measurement ran shows in its raised
  // policy still being there once the key was sent; a busy machine may miss
  // the half second, so a few measurements are tried.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (!WaitForMeasurement(program.child.pid, Clock::now() + 10s))
      GTEST_SKIP() << "no raised measurement seen";
    const std::size_t before = desktop.orca.Spoken().size();
    ASSERT_TRUE(desktop.orca.PressKeys("KP_Up"));
    const auto scheduling = ReadScheduling(program.child.pid);
    if (!scheduling || scheduling->policy != kPolicyFifo) {
      desktop.orca.WaitForSpeech(IsCaptionAndReading, before, kSpeechWait);
      continue;
    }
    EXPECT_TRUE(desktop.orca.WaitForSpeech(IsCaptionAndReading, before, kSpeechWait)) << desktop.orca.Log();
    return;
  }
  GTEST_SKIP() << "no key landed inside a measurement";
}

// The fault program's box shows a second after start, captioned with the
// application's title.
TEST(OrcaX11, TheMessageBoxIsSpokenAndClosesWithEnterWhenOrcaLeavesTheKey) {
  SKIP_WHERE_ORCA_CANNOT_RUN();
  Desktop desktop;
  Started program = desktop.session.Start({kFaultProgram}, desktop.orca.Environment());
  ASSERT_NE(program.window, 0u) << program.failure;
  const Window box = desktop.session.WaitForWindowTitled("zarncpu_fault", 20s);
  ASSERT_NE(box, 0u) << "no message box";
  const auto said = [](const char* expected) {
    return [expected](const std::string& spoken) { return spoken == expected; };
  };
  // As Orca speaks a GTK 3 message dialog: the alert by its title, then its text.
  const auto title = desktop.orca.WaitForSpeech(said("alert zarncpu_fault."), 0, kSpeechWait);
  EXPECT_TRUE(title) << desktop.orca.Log();
  EXPECT_TRUE(desktop.orca.WaitForSpeech(said("A handler failed on purpose."), 0, kSpeechWait))
      << desktop.orca.Log();
  const auto box_open = [&] { return desktop.session.WaitForWindowTitled("zarncpu_fault", 50ms) != 0; };

  // KP_Enter closes the box, but in Orca's desktop layout it is where am I:
  // Orca consumes it, speaks, and the box stays.
  const std::size_t before_where = desktop.orca.Spoken().size();
  ASSERT_TRUE(desktop.orca.PressKeys("KP_Enter"));
  EXPECT_TRUE(desktop.orca.WaitForSpeech(said("A handler failed on purpose."), before_where, kSpeechWait))
      << "where am I said nothing of the box\n"
      << desktop.orca.Log();
  EXPECT_TRUE(box_open()) << "the box acted on a key Orca consumed";

  // Return is no command of Orca's: it reaches the box, which closes, and
  // the main window is active again.
  const std::size_t before_return = desktop.orca.Spoken().size();
  ASSERT_TRUE(desktop.orca.PressKeys("Return"));
  EXPECT_TRUE(WaitUntil([&] { return !box_open(); }, 20s)) << "Return did not close the box";
  EXPECT_TRUE(desktop.orca.WaitForSpeech(IsTheFrame, before_return, kSpeechWait)) << desktop.orca.Log();
}

// The registry's process id, as the accessibility bus knows it; 0 if none.
pid_t RegistryPid(const std::map<std::string, std::string>& env) {
  const std::string answer = MakeTestFile("registry-pid");
  Child ask;
  ask.pid = Spawn({"/bin/sh", "-c",
                   "exec dbus-send --bus=\"$0\" --print-reply --dest=org.freedesktop.DBus "
                   "/org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID "
                   "string:org.a11y.atspi.Registry > \"$1\"",
                   env.at("AT_SPI_BUS_ADDRESS"), answer},
                  EnvironmentWith({}));
  const bool answered = WaitExit(ask, 20s) == 0;
  const std::string text = answered ? ReadFile(answer) : "";
  unlink(answer.c_str());
  const std::size_t number = text.find("uint32 ");
  return number == std::string::npos ? 0 : static_cast<pid_t>(std::atol(text.c_str() + number + 7));
}

// A registry that stops answering costs a key one bounded wait: the box
// still closes with Return and the readings go on.
TEST(OrcaX11, AStuckRegistryNeverFreezesTheMessageBox) {
  AccessibilityBuses buses;
  XSession session;
  const auto env = buses.Environment();
  Started program = session.Start({kFaultProgram}, env);
  ASSERT_NE(program.window, 0u) << program.failure;
  ASSERT_NE(session.WaitForWindowTitled("zarncpu_fault", 20s), 0u) << "no message box";
  const auto box_open = [&] { return session.WaitForWindowTitled("zarncpu_fault", 50ms) != 0; };
  // The program embedded itself, which started the registry.
  pid_t registry = 0;
  ASSERT_TRUE(WaitUntil([&] { return (registry = RegistryPid(env)) > 0; }, 30s));
  ASSERT_EQ(kill(registry, SIGSTOP), 0);
  Child typist = session.Launch({"xdotool", "key", "--delay", "200", "Escape", "Escape", "Return"});
  WaitExit(typist, 60s);
  EXPECT_TRUE(WaitUntil([&] { return !box_open(); }, 30s)) << "the box waited for the stuck registry";
  EXPECT_TRUE(WaitForReading(session, program.window, program.child, 30s)) << "the readings stopped";
  kill(registry, SIGCONT);
}

// On Wayland the same keys come through the compositor (mutter, nested on
// the Xvfb that Orca and the accessibility bus belong to), read through its
// keymap; the program finds the bus through the session bus's org.a11y.Bus,
// as Wayland has no root window to publish it on.
TEST(OrcaWayland, OrcasCommandsReadTheFocusedWindow) {
  SKIP_WHERE_ORCA_CANNOT_RUN();
  WaylandSession session(Compositor::kMutter, 1);
  OrcaSession orca(session.Host()->DisplayName());
  auto env = orca.Environment();
  env["ZARNCPU_BACKEND"] = "wayland";
  env.erase("XDG_RUNTIME_DIR");  // the compositor's, where its socket is
  Child program = session.Launch({kProgram}, env);
  ASSERT_TRUE(session.WaitForFace(true, 30s)) << program.Stderr();
  ASSERT_TRUE(orca.WaitForSpeech(IsTheFrame, 0, kSpeechWait)) << orca.Log();
  const struct {
    const char* keys;
    std::function<bool(const std::string&)> heard;
  } commands[] = {
      {"KP_Up", IsCaptionAndReading},
      {"KP_Insert+KP_Enter", [](auto& s) { return Is("Zarn CPU 1.00", s); }},
  };
  for (const auto& command : commands) {
    const std::size_t before = orca.Spoken().size();
    ASSERT_TRUE(orca.PressKeys(command.keys));
    EXPECT_TRUE(orca.WaitForSpeech(command.heard, before, kSpeechWait)) << command.keys << "\n" << orca.Log();
  }
}

}  // namespace
}  // namespace window_test
