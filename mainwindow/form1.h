// The main window: a narrow strip that shows the processor's clock rate.
#pragma once

#include "classlib/form.h"
#include "classlib/label.h"
#include "classlib/timer.h"

class TForm1 : public TForm {
 public:
  TLabel* Label2 = nullptr;  // the reading
  TTimer* Timer1 = nullptr;

  void FormCreate(TObject* Sender);
  void Timer1Timer(TObject* Sender);

 protected:
  const TWindowDescription* Description() const override;
};

extern TForm1* Form1;

// The reading as the label shows it: four blanks, two decimals.
std::string ReadingText(double megahertz);
