#include "classlib/application.h"

#include <cctype>
#include <cstdio>

#include "classlib/backend.h"
#include "classlib/description.h"
#include "classlib/format.h"
#include "classlib/program_name.h"
#include "classlib/scaling.h"
#include "classlib/screen.h"
#include "classlib/timer.h"

namespace {
TApplication application_instance;
// With no timer armed the loop still wakes now and then; nothing depends on it.
constexpr std::int64_t kIdleWaitMilliseconds = 60'000;

void ReportException(const std::exception& error) { Application->ShowException(error); }
void DeliverDueTicks() { timers::DeliverDue(backend::NowMilliseconds(), ReportException); }
std::int64_t NextWake() { return timers::NextDue(backend::NowMilliseconds() + kIdleWaitMilliseconds); }
}  // namespace

TApplication* Application = &application_instance;

std::string ApplicationTitleFromPath(const std::string& path) {
  std::string name = path.substr(path.find_last_of("/\\") + 1);
  name = name.substr(0, name.find('.'));
  for (std::size_t i = 1; i < name.size(); ++i) {
    name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  }
  return name;
}

TApplication::TApplication() = default;

TApplication::~TApplication() { Release(); }

bool TApplication::Initialize(const std::string& program_name) {
  program_name::Set(program_name);
  std::string error;
  if (!backend::Open(&error)) {
    // A signal while a display server was awaited ends the program as it
    // would a running one: with 128 + the signal, and no line.
    if (!backend::QuitRequested(&exit_code_)) exit_code_ = 1;
    if (!error.empty()) program_name::SayLine(error);
    return false;
  }
  open_ = true;
  title_ = ApplicationTitleFromPath(backend::ProgramPath());
  Screen->Refresh();
  ReadFormatSettings();
  return true;
}

void TApplication::ReadFormatSettings() { FormatSettings.DecimalSeparator = backend::DecimalSeparator(); }

void TApplication::AdoptForm(std::unique_ptr<TForm> form) {
  TForm* raw = form.get();
  forms_.push_back(std::move(form));
  // Parts and properties in declaration order (arming the timers), then the
  // density scaling (the design layout kept for another density later), the
  // creation handler, and only then the native window.
  raw->SetParentColor(false);
  if (const TWindowDescription* description = raw->Description()) ApplyDescription(*description, *raw);
  ForEachComponent(*raw, [](TComponent& component) { component.Loaded(); });
  raw->SaveDesignLayout();
  ScaleFormToDensity(*raw, Screen->PixelsPerInch());
  if (raw->OnCreate()) {
    try {
      raw->OnCreate()(raw);
    } catch (const std::exception& error) {
      ShowException(error);
    }
  }
  if (!main_form_) {
    main_form_ = raw;
    raw->SetOnClose([this] { Terminate(); });
  }
  raw->CreateHandle(title_);
}

void TApplication::Run() {
  if (main_form_) main_form_->Show();
  while (!terminated_) {
    try {
      backend::WaitForEvents(NextWake());
    } catch (const std::exception& error) {
      ShowException(error);
    }
    int quit_code = 0;
    if (backend::QuitRequested(&quit_code)) {
      exit_code_ = quit_code;
      break;
    }
    if (backend::TakeSettingsChanged()) ReadFormatSettings();
    if (!terminated_) DeliverDueTicks();
  }
  Release();
}

void TApplication::Release() {
  // Forms own timers that unregister themselves: release them while the
  // backend is still open.
  main_form_ = nullptr;
  forms_.clear();
  if (open_) backend::Close();
  open_ = false;
}

void TApplication::ShowException(const std::exception& error) {
  // The box's own loop runs the same two steps as Run's.
  // Owned by the main window, the box stays above it and takes the user's
  // input in its place.
  const backend::NativeWindow owner = main_form_ ? main_form_->Handle() : nullptr;
  backend::ShowMessageBox(title_, error.what(), owner, [] {
    DeliverDueTicks();
    return NextWake();
  });
}
