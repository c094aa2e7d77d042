// The screen reader itself beside the program, as a blind user runs it on an
// X desktop: a private session bus, the accessibility bus started by
// at-spi-bus-launcher as a desktop session starts it (published on the
// display's root window), speech-dispatcher with espeak-ng speaking to
// libao's null device, and Orca 43 with settings of its own (speech on, the
// desktop keyboard layout), whose debug log tells what it speaks. Every
// process is ended by its id when the session goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace window_test {

class OrcaSession {
 public:
  // display: the X display Orca and the accessibility bus belong to.
  explicit OrcaSession(const std::string& display);
  // Why Orca cannot run here, if it cannot. Orca 43 will not start while
  // another process of its user is named "orca" (the user's own screen
  // reader, another test's): each session's Orca runs in a PID namespace of
  // its own, where it sees only itself. Where none can be made and another
  // Orca runs, this names that Orca's process.
  static std::optional<std::string> WhyNotHere();
  ~OrcaSession();
  OrcaSession(const OrcaSession&) = delete;
  OrcaSession& operator=(const OrcaSession&) = delete;

  // What a program started beside Orca needs: the session bus, HOME and the
  // XDG folders (the accessibility bus it finds on the display).
  std::map<std::string, std::string> Environment() const;

  // Everything Orca has spoken so far, one utterance an entry.
  std::vector<std::string> Spoken() const;
  // Waits for an utterance after the first `after` that satisfies `wanted`;
  // returns it, or nothing by the deadline.
  std::optional<std::string> WaitForSpeech(const std::function<bool(const std::string&)>& wanted,
                                           std::size_t after, std::chrono::milliseconds timeout) const;
  // Orca's log and the speech server's, for a failure's message.
  std::string Log() const;

  // Presses keys as a user does (XTest, to the focused window), e.g.
  // "KP_Up" or "KP_Insert+KP_Enter"; true once they were sent.
  bool PressKeys(const std::string& keys) const;

 private:
  void StopAll();
  pid_t StartOwnGroup(const std::vector<std::string>& argv, const std::string& log);

  std::string dir_, display_, session_address_;
  pid_t session_pid_ = -1, launcher_pid_ = -1, speech_pid_ = -1, orca_pid_ = -1;
};

}  // namespace window_test
