// The real program with one fault added: a second timer on the main window
// whose handler throws once, a second after start, so that a test can watch
// the message box that shows it. Built for the tests only.
#include <memory>
#include <stdexcept>

#include "classlib/application.h"
#include "mainwindow/form1.h"

int main() {
  if (!Application->Initialize("zarncpu")) return Application->ExitCode();
  Application->CreateForm(Form1);
  TTimer* faulty = Form1->InsertComponent(std::make_unique<TTimer>());
  faulty->SetInterval(1000);
  faulty->SetOnTimer([faulty](TObject*) {
    faulty->SetEnabled(false);
    throw std::runtime_error("A handler failed on purpose.");
  });
  Application->Run();
  return Application->ExitCode();
}
