// The main window: a narrow strip that shows the processor's clock rate.
#pragma once

#include "classlib/bevel.h"
#include "classlib/form.h"
#include "classlib/label.h"
#include "classlib/timer.h"
#include "xppanel/xp_collapse_panel.h"

class TForm1 : public TForm {
 public:
  TPDJXPCollapsePanel* PDJXPCollapsePanel1 = nullptr;
  TLabel* Label1 = nullptr;  // the caption beside the reading
  TBevel* Bevel1 = nullptr;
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
