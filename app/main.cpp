// Zarn CPU: a strip of a window that shows the processor's clock rate.
// A folder of its own: the entry point belongs to neither the library nor the form.
#include "classlib/application.h"
#include "mainwindow/form1.h"

int main() {
  if (!Application->Initialize("zarncpu")) return Application->ExitCode();
  Application->CreateForm(Form1);
  Application->Run();
  return Application->ExitCode();
}
