// The main window as data: its parts in declaration order, their properties
// and the bindings of its events to the handlers in form1.cpp.
#include "classlib/description.h"
#include "mainwindow/form1.h"
#include "resources/icon.h"

namespace {

// Label1's caption is Cyrillic, so its font has to name a character set that covers those letters.
const TFont kCaptionFont{"Arial", -11, TFontStyle::fsBold, clWindowText, TFontCharset::Russian};
const TFont kReadingFont{"Arial Narrow", -19, TFontStyle::fsBold, clBlue, TFontCharset::Russian};

TWindowDescription DescribeForm1() {
  TWindowDescription d;
  // The client area is 32 high while the panel below is 105, so only the panel's top 32 rows show.
  // A part must end above that to be seen whole: Bevel1 ends at 2 + 28 = 30, Label2 at 3 + 24 =
  // 27.
  d.form = FormProperties<TForm1>({
      {&TForm::SetBorderStyle, TFormBorderStyle::bsToolWindow},
      {&TForm::SetCaption, "Zarn CPU 1.00"},
      {&TForm::SetClientWidth, 265},
      {&TForm::SetClientHeight, 32},
      {&TForm::SetColor, clBackground},
      {&TForm::SetFont, TFont{}},  // MS Sans Serif, -11, window text
      {&TForm::SetIcon, ApplicationIcon()},
      {&TForm::SetPosition, TPosition::poDefault},
      {&TForm::SetOnCreate, &TForm1::FormCreate},
  });
  // The panel comes first because both labels and the bevel name it as their parent; it sits at 0,
  // 0, so their positions match the form's. Label1 ends at 8 + 148 = 156, six short of Label2 at
  // 162. Label2 has no caption until Timer1Timer sets one, and with auto-size off its box stays 74
  // wide whatever the reading's length. The interval of 2000 ms must stay well above the 510 ms or
  // more for which each tick's measurement blocks.
  d.parts = {
      DeclarePart<TForm1, TPDJXPCollapsePanel>(
          "PDJXPCollapsePanel1", &TForm1::PDJXPCollapsePanel1, nullptr,
          {
              {&TPDJXPCollapsePanel::SetLeft, 0},
              {&TPDJXPCollapsePanel::SetTop, 0},
              {&TPDJXPCollapsePanel::SetWidth, 265},
              {&TPDJXPCollapsePanel::SetHeight, 105},
              {&TPDJXPCollapsePanel::SetColorBackground, TColor{16485715}},
              {&TPDJXPCollapsePanel::SetParentColor, false},
          }),
      DeclarePart<TForm1, TLabel>("Label1", &TForm1::Label1, &TForm1::PDJXPCollapsePanel1,
                                  {
                                      {&TLabel::SetLeft, 8},
                                      {&TLabel::SetTop, 8},
                                      {&TLabel::SetWidth, 148},
                                      {&TLabel::SetHeight, 14},
                                      {&TLabel::SetCaption, "Скорость процессора MHz"},
                                      {&TLabel::SetFont, kCaptionFont},
                                      {&TLabel::SetFocusControl, &TForm1::Label2},
                                  }),
      DeclarePart<TForm1, TBevel>("Bevel1", &TForm1::Bevel1, &TForm1::PDJXPCollapsePanel1,
                                  {
                                      {&TBevel::SetLeft, 8},
                                      {&TBevel::SetTop, 2},
                                      {&TBevel::SetWidth, 251},
                                      {&TBevel::SetHeight, 28},
                                  }),
      DeclarePart<TForm1, TLabel>("Label2", &TForm1::Label2, &TForm1::PDJXPCollapsePanel1,
                                  {
                                      {&TLabel::SetLeft, 162},
                                      {&TLabel::SetTop, 3},
                                      {&TLabel::SetWidth, 74},
                                      {&TLabel::SetHeight, 24},
                                      {&TLabel::SetAutoSize, false},
                                      {&TLabel::SetAnchors, akLeft | akTop | akRight},
                                      {&TLabel::SetFont, kReadingFont},
                                  }),
      DeclarePart<TForm1, TTimer>("Timer1", &TForm1::Timer1, nullptr,
                                  {
                                      {&TTimer::SetInterval, 2000u},
                                      {&TTimer::SetOnTimer, &TForm1::Timer1Timer},
                                  }),
  };
  return d;
}

}  // namespace

const TWindowDescription* TForm1::Description() const {
  // Built once, on the first call, and kept until the program ends, so the returned pointer stays
  // valid and the caller must not delete it. Every TForm1 shares it: parts and handlers are named
  // by pointers to members, not by addresses within one window.
  static const TWindowDescription description = DescribeForm1();
  return &description;
}
