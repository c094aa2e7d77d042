#include "mainwindow/form1.h"

#include "classlib/format.h"
#include "classlib/screen.h"
#include "measure/cpu_speed.h"

TForm1* Form1 = nullptr;

std::string ReadingText(double megahertz) { return Format("    %f", {megahertz}); }

void TForm1::FormCreate(TObject* /*Sender*/) {
  // A fixed spot near the top-left corner; the window system's default
  // placement replaces it when the native window is made.
  SetTop(Screen->Height() - (Screen->Height() - 5));
  SetLeft(Screen->Width() - (Screen->Width() - 15));
}

void TForm1::Timer1Timer(TObject* /*Sender*/) { Label2->SetCaption(ReadingText(MeasureCpuSpeed())); }
