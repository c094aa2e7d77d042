// The application object: owns the forms and runs the message loop, which
// dispatches window events and the armed timers' ticks, until termination is
// requested.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "classlib/form.h"

class TApplication {
 public:
  TApplication();
  ~TApplication();

  // Takes the program's name (see classlib/program_name.h) and connects to
  // the window system. On failure writes one line to stderr and returns
  // false; the program should then end with a non-zero code.
  bool Initialize(const std::string& program_name);

  // Creates a form from its description; every form gets its native window
  // once its creation handler has run, and the first one becomes the main
  // form, whose close ends the application.
  template <class T>
  void CreateForm(T*& reference) {
    auto form = std::make_unique<T>();
    reference = form.get();
    AdoptForm(std::move(form));
  }

  // Shows the main form and dispatches events and timer ticks until
  // Terminate() or a quit from the window system.
  void Run();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  int ExitCode() const { return exit_code_; }

  // The program file's name, cut before its first full stop, all but its
  // first character in lower case.
  const std::string& Title() const { return title_; }
  TForm* MainForm() const { return main_form_; }

  // An exception escaping a handler is shown to the user in a message box
  // captioned with the title; timers keep ticking while it is open, and the
  // loop goes on after it.
  void ShowException(const std::exception& error);

 private:
  void AdoptForm(std::unique_ptr<TForm> form);
  void Release();
  void ReadFormatSettings();

  std::string title_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* main_form_ = nullptr;
  bool terminated_ = false;
  bool open_ = false;
  int exit_code_ = 0;
};

extern TApplication* Application;

// The title rule applied to a program path.
std::string ApplicationTitleFromPath(const std::string& path);
