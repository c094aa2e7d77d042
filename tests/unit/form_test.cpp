// Forms on the headless backend: the description applied in order, the
// timer's rhythm on a virtual clock, what the main window paints, and the
// loop's handling of close, exceptions and settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "classlib/application.h"
#include "classlib/description.h"
#include "classlib/format.h"
#include "classlib/headless/headless.h"
#include "classlib/screen.h"
#include "mainwindow/form1.h"
#include "measure/probe.h"
#include "tests/unit/recording_seam.h"

namespace {

// What the probe form's handlers saw and how they behave; it outlives the
// form, which the application releases when its loop ends.
struct Script {
  std::vector<std::string> events;
  std::vector<std::int64_t> ticks;
  // Virtual milliseconds that pass inside a tick's handler, so that later ticks can fall due while
  // it runs.
  std::int64_t handler_milliseconds = 0;
  // Ticks are counted from 1, so -1 here and in the two fields below matches no tick and leaves
  // that behaviour off.
  int throw_on_tick = -1;
  int close_after_ticks = -1;
  int user_closes_during_tick = -1;
} script;

// A form whose handlers follow the script.
class TProbeForm : public TForm {
 public:
  // The description's member pointers tell the framework where to store the parts it builds;
  // FormCreate already relies on Timer1 being set.
  TLabel* Label1 = nullptr;
  TLabel* Label2 = nullptr;
  TTimer* Timer1 = nullptr;

  // Puts the state of the timer and of the window at the moment of OnCreate into one string, so a
  // single comparison checks both sides of the order.
  void FormCreate(TObject*) {
    script.events.push_back(std::string("create, timer ") + (Timer1->Armed() ? "armed" : "idle") +
                            ", window " + (HandleAllocated() ? "made" : "not made"));
  }
  void Timer1Timer(TObject*) {
    // The time is taken before the clock is advanced, so ticks holds when handlers began, not when
    // they ended.
    script.ticks.push_back(backend::NowMilliseconds());
    headless::Advance(script.handler_milliseconds);
    const int tick = static_cast<int>(script.ticks.size());
    // The reading is written before the handler terminates, posts a close or throws, so those
    // cases still leave this tick's number in Label2.
    Label2->SetCaption(Format("%d", {std::int64_t{tick}}));
    if (tick == script.close_after_ticks) Application->Terminate();
    if (tick == script.user_closes_during_tick) headless::PostClose();
    if (tick == script.throw_on_tick) throw std::runtime_error("tick failed");
  }

 protected:
  const TWindowDescription* Description() const override {
    // Built on the first call and kept, so the pointer returned stays valid after the call.
    static const TWindowDescription description = [] {
      TWindowDescription d;
      d.form = FormProperties<TProbeForm>({{&TForm::SetCaption, "Probe"},
                                           {&TForm::SetClientWidth, 100},
                                           {&TForm::SetClientHeight, 40},
                                           {&TForm::SetColor, clWhite},
                                           {&TForm::SetOnCreate, &TProbeForm::FormCreate}});
      // Parts are created in this order. Label2 names Label1 as its parent, so Label1 has to come
      // first.
      d.parts = {
          DeclarePart<TProbeForm, TLabel>("Label1", &TProbeForm::Label1, nullptr,
                                          {{&TLabel::SetLeft, 2}, {&TLabel::SetCaption, "ab"}}),
          DeclarePart<TProbeForm, TLabel>("Label2", &TProbeForm::Label2, &TProbeForm::Label1,
                                          {{&TLabel::SetLeft, 50}, {&TLabel::SetAutoSize, false}}),
          DeclarePart<TProbeForm, TTimer>(
              "Timer1", &TProbeForm::Timer1, nullptr,
              {{&TTimer::SetInterval, 2000u}, {&TTimer::SetOnTimer, &TProbeForm::Timer1Timer}}),
      };
      return d;
    }();
    return &description;
  }
};

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::Reset();
    script = Script{};
    saved_ = Application;
    Application = &application_;
    ASSERT_TRUE(Application->Initialize("zarncpu"));
  }
  void TearDown() override { Application = saved_; }

  TApplication application_;
  TApplication* saved_ = nullptr;
};

using FormCreation = HeadlessTest;
using TimerRhythm = HeadlessTest;
using MessageLoop = HeadlessTest;
using MainWindow = HeadlessTest;

TEST_F(FormCreation, BuildsPartsInDeclarationOrderArmsTheTimerThenRunsOnCreateBeforeTheWindow) {
  TProbeForm* form = nullptr;
  Application->CreateForm(form);
  ASSERT_EQ(form->Components().size(), 3u);
  EXPECT_EQ(form->Components()[0]->Name(), "Label1");
  EXPECT_EQ(form->Components()[1]->Name(), "Label2");
  EXPECT_EQ(form->Components()[2]->Name(), "Timer1");
  EXPECT_EQ(form->Label2->Parent(), form->Label1);
  // The whole list is compared, which also shows that OnCreate ran exactly once.
  EXPECT_EQ(script.events, std::vector<std::string>{"create, timer armed, window not made"});
  ASSERT_EQ(headless::Windows().size(), 1u);
  EXPECT_EQ(headless::Windows()[0]->request.caption, "Probe");
  EXPECT_EQ(Application->MainForm(), form);
  // AutoSize fits Label1 to its text; Label2 keeps its declared box.
  EXPECT_EQ(form->Label1->Width(), 2 * 6);
  EXPECT_EQ(form->Label2->Width(), 0);
}

TEST_F(TimerRhythm, FirstTickComesOneIntervalAfterArmingAndTicksStayOnTheGrid) {
  TProbeForm* form = nullptr;
  headless::Advance(123);  // the timer is armed at 123
  Application->CreateForm(form);
  script.handler_milliseconds = 510;
  script.close_after_ticks = 4;
  Application->Run();
  // Armed at 123 with an interval of 2000, the first tick comes at 2123. Its handler ends at 2633,
  // yet the next comes at 4123, not 4633: handler time does not shift the grid.
  EXPECT_EQ(script.ticks, (std::vector<std::int64_t>{2123, 4123, 6123, 8123}));
}

TEST_F(TimerRhythm, TickThatFallsDueDuringALongHandlerIsDeliveredOnce) {
  TProbeForm* form = nullptr;
  Application->CreateForm(form);
  script.handler_milliseconds = 5000;  // ticks at 4000 and 6000 fall due meanwhile
  script.close_after_ticks = 3;
  Application->Run();
  // The first handler runs from 2000 to 7000, and the two ticks missed meanwhile arrive as one at
  // 7000. That handler ends at 12000, where the ticks due at 8000, 10000 and 12000 again make one.
  EXPECT_EQ(script.ticks, (std::vector<std::int64_t>{2000, 7000, 12000}));
}

TEST_F(MessageLoop, ShowsAnEscapedExceptionWithTheTitleTicksOnWhileItIsOpenAndGoesOn) {
  TProbeForm* form = nullptr;
  Application->CreateForm(form);
  script.throw_on_tick = 1;
  script.close_after_ticks = 4;
  headless::SetMessageBoxOpenFor(5000);  // open from 2000 to 7000
  Application->Run();
  EXPECT_EQ(headless::MessageBoxes(), std::vector<std::string>{"zarncpu: tick failed"});
  // The ticks at 4000 and 6000 arrive while the box is open, so the box must keep handling timers.
  // The one at 8000 shows that the loop went on after it closed, and then ends the run.
  EXPECT_EQ(script.ticks, (std::vector<std::int64_t>{2000, 4000, 6000, 8000}));
}

TEST_F(MessageLoop, CloseDuringATickEndsTheProgramOnlyAfterThatTickWroteItsReading) {
  TProbeForm* form = nullptr;
  Application->CreateForm(form);
  script.handler_milliseconds = 510;
  script.user_closes_during_tick = 2;
  Application->Run();
  // The close is posted inside the second handler, which still returns normally; the tick due at
  // 6000 never comes.
  EXPECT_EQ(script.ticks.size(), 2u);
  EXPECT_EQ(Application->ExitCode(), 0);
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(MessageLoop, AQuitFromTheWindowSystemEndsTheLoopWithItsCode) {
  TProbeForm* form = nullptr;
  Application->CreateForm(form);
  // The quit is requested before the loop starts, so Run must find it waiting. No tick is scripted
  // to end the loop, so the quit alone has to.
  headless::RequestQuit(143);
  Application->Run();
  EXPECT_TRUE(headless::Windows().empty()) << "the loop released the form and its window";
  EXPECT_EQ(Application->ExitCode(), 143);
}

TEST_F(MessageLoop, ReadsTheDecimalSeparatorAgainWhenTheSettingsChange) {
  EXPECT_EQ(FormatSettings.DecimalSeparator, ".");
  TProbeForm* form = nullptr;
  Application->CreateForm(form);
  script.close_after_ticks = 2;
  // This changes what the backend reports; the notice posted on the next line is what makes the
  // loop read it again.
  headless::SetDecimalSeparator(",");
  headless::PostSettingsChange();
  Application->Run();
  EXPECT_EQ(FormatSettings.DecimalSeparator, ",");
  // FormatSettings is global and outlives this test, so the separator is put back for the tests
  // that follow.
  FormatSettings.DecimalSeparator = ".";
}

TEST_F(MainWindow, TickWritesTheProbesReadingClippedToTheLabelsBox) {
  Application->CreateForm(Form1);
  // A counter that advances 1,048,008,000 ticks in the pause: 2096.016 MHz,
  // shown rounded to two decimals.
  RecordingSeam seam;
  seam.step = 1'048'008'000;
  // While this object lives, the probe uses the seam for its clock and counter. It is declared
  // after the seam so that it is destroyed first and the probe is never left with a dead one.
  const ScopedProbeSeam probe(seam, seam);
  Form1->Timer1Timer(Form1->Timer1);
  const std::string& text = Form1->Label2->Caption();
  // The pause is half a second, so the rate is twice the step: 2096.016 million a second, which
  // rounds to 2096.02. Four leading spaces pad the seven characters to eleven.
  EXPECT_EQ(text, "    2096.02");
  EXPECT_EQ(std::count(seam.calls.begin(), seam.calls.end(), "Sleep 500"), 1) << "one measurement per tick";

  std::vector<headless::PaintOp> texts;
  for (const auto& op : headless::PaintNow()) {
    if (op.kind == headless::PaintOp::kText && op.text == text) texts.push_back(op);
  }
  ASSERT_EQ(texts.size(), 1u) << "the reading is drawn once";
  EXPECT_EQ(texts[0].rect, (TRect{162, 3, 236, 27}));
  EXPECT_EQ(texts[0].color, (TRgb{0, 0, 255}));
}

// The user closes the window while the first measurement runs: the program
// ends after it, and the window's last frame shows its reading.
TEST_F(MainWindow, ACloseDuringAMeasurementEndsTheProgramWithItsReadingOnScreen) {
  Application->CreateForm(Form1);
  RecordingSeam seam;
  seam.step = 1'048'008'000;
  // Posts the close from within the measurement's pause, so the request is already waiting when
  // the handler writes its reading.
  seam.during_pause = [] { headless::PostClose(); };
  const ScopedProbeSeam probe(seam, seam);
  Application->Run();
  EXPECT_EQ(Application->ExitCode(), 0);
  EXPECT_EQ(std::count(seam.calls.begin(), seam.calls.end(), "Sleep 500"), 1);
  // Run has released the form by now, so there is no window left to paint; the backend's record of
  // the last frame is examined instead.
  const auto& last = headless::LastPaintOfTheLastDestroyedWindow();
  EXPECT_TRUE(std::any_of(last.begin(), last.end(), [](const headless::PaintOp& op) {
    return op.kind == headless::PaintOp::kText && op.text == "    2096.02";
  })) << "the reading was never painted";
}

TEST_F(MainWindow, PaintsPanelCaptionBevelAndReadingBackToFrontInTheirColours) {
  Application->CreateForm(Form1);
  using Op = headless::PaintOp;
  const TRgb desktop{58, 110, 165}, blue_panel{83, 141, 251}, pale{203, 219, 248}, white{255, 255, 255},
      black{0, 0, 0}, shadow{128, 128, 128};
  // The headless face makes the caption 23 characters of 6 pixels, 13 high.
  const TRect caption{8, 8, 8 + 23 * 6, 8 + 13};
  // Listed in painting order, since later fills cover earlier ones. Rectangles are left, top,
  // right, bottom, and may run past the window's 265 by 32, as the panel's do: they are recorded
  // unclipped.
  const std::vector<std::pair<Op::Kind, std::pair<TRect, TRgb>>> expected = {
      {Op::kFill, {{0, 0, 265, 32}, desktop}},      // the form
      {Op::kFill, {{0, 0, 265, 105}, blue_panel}},  // the panel's background
      {Op::kFill, {{4, -1, 261, 101}, white}},      // its frame
      {Op::kFill, {{5, 0, 260, 100}, pale}},        // and the box inside
      {Op::kFill, {caption, pale}},                 // Label1 on its parent's colour
      {Op::kText, {caption, black}},
      {Op::kFill, {{8, 3, 9, 30}, shadow}},  // the bevel, left and top in shadow
      {Op::kFill, {{8, 2, 258, 3}, shadow}},
      {Op::kFill, {{258, 2, 259, 29}, white}},  // right and bottom in highlight
      {Op::kFill, {{9, 29, 259, 30}, white}},
      {Op::kFill, {{162, 3, 236, 27}, pale}},  // Label2, still blank
  };
  const std::vector<Op>& ops = headless::PaintNow();
  // The loop indexes both lists by the same number, so a difference in length has to stop the test
  // first.
  ASSERT_EQ(ops.size(), expected.size());
  for (std::size_t i = 0; i < ops.size(); ++i) {
    EXPECT_EQ(ops[i].kind, expected[i].first) << "op " << i;
    EXPECT_EQ(ops[i].rect, expected[i].second.first) << "op " << i;
    EXPECT_EQ(ops[i].color, expected[i].second.second) << "op " << i;
  }
  // Entry 5 is the caption's text in the list above; a new paint operation before it would shift
  // this index.
  EXPECT_EQ(ops[5].text, "Скорость процессора MHz");
  EXPECT_EQ(ops[5].font, (TFontSpec{"Arial", -11, true, TFontCharset::Russian}));
}

TEST_F(MainWindow, ShowsScreenReadersAFrameAStatusBarAndTheCaptionNamingTheReading) {
  Application->CreateForm(Form1);
  using Role = accessibility::Role;
  struct Node {
    Role role;
    std::string name;
    int parent;
    TRect bounds;
    // Index of the node this one names, or -1. The caption, node 2, holds 3, which is the reading.
    int label_for;
  };
  // The bevel says nothing; the panel, taller than the window, is cut to it.
  const Node expected[] = {
      {Role::kFrame, "Zarn CPU 1.00", -1, {0, 0, 265, 32}, -1},
      {Role::kStatusBar, "", 0, {0, 0, 265, 32}, -1},
      {Role::kLabel,
       "Скорость процессора MHz",
       1,
       {8, 8, 8 + Form1->Label1->Width(), 8 + Form1->Label1->Height()},
       3},
      {Role::kLabel, "", 1, {162, 3, 236, 27}, -1},
  };
  // The tree is read before any tick, which is why the reading's name is still empty.
  const auto& tree = headless::Windows().at(0)->accessible_tree;
  ASSERT_EQ(tree.size(), std::size(expected));
  for (std::size_t i = 0; i < tree.size(); ++i) {
    EXPECT_EQ(tree[i].role, expected[i].role) << i;
    EXPECT_EQ(tree[i].name, expected[i].name) << i;
    EXPECT_EQ(tree[i].parent, expected[i].parent) << i;
    EXPECT_EQ(tree[i].bounds, expected[i].bounds) << i;
    EXPECT_EQ(tree[i].label_for, expected[i].label_for) << i;
  }
}

// Screen readers hear of the reading when its words change, not on every tick.
TEST_F(MainWindow, TheReadingsNameChangesOnlyWhenItsTextDoes) {
  struct Tick {
    std::uint64_t step;  // counter ticks in the pause
    std::vector<std::string> heard;
  };
  const Tick ticks[] = {
      {1'048'008'000, {"2096.02"}},
      {1'048'008'000, {}},  // the same reading again
      {1'048'009'000, {}},  // 2096.018: shown the same
      {1'048'013'000, {"2096.03"}},
  };
  Application->CreateForm(Form1);
  const headless::WindowRecord& window = *headless::Windows().at(0);
  for (const Tick& tick : ticks) {
    RecordingSeam seam;
    seam.step = tick.step;
    const ScopedProbeSeam probe(seam, seam);
    // The window's list of changes grows over the whole test, so each tick looks only at what was
    // added after this point.
    const std::size_t before = window.name_changes.size();
    Form1->Timer1Timer(Form1->Timer1);
    std::vector<std::string> heard;
    for (std::size_t i = before; i < window.name_changes.size(); ++i) {
      EXPECT_EQ(window.name_changes[i].node, 3);
      heard.push_back(window.name_changes[i].name);
    }
    EXPECT_EQ(heard, tick.heard) << Form1->Label2->Caption();
  }
  EXPECT_EQ(window.accessible_tree.at(3).name, "2096.03");
}

TEST_F(MainWindow, ScalesWithTheScreensDensityAndStaysExactAtNinetySix) {
  struct Case {
    int pixels_per_inch, width, height, reading_font;
  };
  // The headless face's window font is 13, 17 and 20 pixels high at 96, 120
  // and 144 pixels per inch, so everything scales by 13/13, 17/13 and 20/13.
  const Case cases[] = {{96, 265, 32, -19}, {120, 347, 42, -25}, {144, 408, 49, -29}};
  for (const Case& c : cases) {
    headless::Reset();
    headless::SetScreen(1920, 1080, c.pixels_per_inch);
    TApplication application;
    Application = &application;
    ASSERT_TRUE(application.Initialize("zarncpu"));
    application.CreateForm(Form1);
    const headless::WindowRecord& window = *headless::Windows().at(0);
    EXPECT_EQ(window.request.client_width, c.width) << c.pixels_per_inch;
    EXPECT_EQ(window.request.client_height, c.height) << c.pixels_per_inch;
    // What the window system is told the layout is for: where its monitor
    // has another density, the window is laid out again for that.
    EXPECT_EQ(window.request.pixels_per_inch, c.pixels_per_inch);
    EXPECT_EQ(Form1->Label2->Font().Height, c.reading_font) << c.pixels_per_inch;
    Application = &application_;
  }
}

// MS Sans Serif as a bitmap font (Windows, Wine 10): Wine 10 draws it above
// 96 from its set for 120, whose smallest cell is 16, so the window font and
// its scaled size measure alike there. The window still scales as with an
// outline face, which measures the ratio.
TEST_F(MainWindow, ScalesAsWithAnOutlineFaceWhereTheWindowFontHasFixedSizes) {
  struct Case {
    int pixels_per_inch;
    std::vector<int> cells;  // the window font's at that density
    int width, height;
  };
  const Case cases[] = {
      {96, {13, 16, 20, 24}, 265, 32}, {120, {16, 20, 25}, 347, 42}, {144, {16, 20, 25}, 408, 49}};
  for (const Case& c : cases) {
    headless::Reset();
    headless::SetScreen(1920, 1080, c.pixels_per_inch);
    headless::SetFixedSizeFace("MS Sans Serif", c.cells);
    TApplication application;
    Application = &application;
    ASSERT_TRUE(application.Initialize("zarncpu"));
    application.CreateForm(Form1);
    const headless::WindowRecord& window = *headless::Windows().at(0);
    EXPECT_EQ(window.request.client_width, c.width) << c.pixels_per_inch;
    EXPECT_EQ(window.request.client_height, c.height) << c.pixels_per_inch;
    EXPECT_EQ(Form1->Font().Name, "MS Sans Serif") << "the window font itself stays";
    Application = &application_;
  }
}

// What a window shows a person and a screen reader: every paint operation
// and every box of the tree, in one string to compare.
std::string FaceAndBoxes(const headless::WindowRecord& window, const std::vector<headless::PaintOp>& ops) {
  std::string seen =
      std::to_string(window.request.client_width) + "x" + std::to_string(window.request.client_height) + "\n";
  const auto box = [](const TRect& r) {
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom);
  };
  for (const headless::PaintOp& op : ops) {
    seen += (op.kind == headless::PaintOp::kFill ? "fill " : "text ") + box(op.rect) + " " +
            std::to_string(op.x) + "," + std::to_string(op.y) + " " + op.text + " " + op.font.Name + " " +
            std::to_string(op.font.Height) + "\n";
  }
  for (const accessibility::Node& node : window.accessible_tree) seen += "node " + box(node.bounds) + "\n";
  return seen;
}

// A window moved to a screen of another density is laid out again from its
// description: at each step it shows what a fresh start at that density
// shows, and back at 96 exactly its first face (a scaled layout scaled again
// would keep 408x49 at 96, or drift by a rounding each way).
TEST_F(MainWindow, ADensityChangeLaysTheWindowOutAsAFreshStartThereAndBackExactly) {
  std::map<int, std::string> fresh;
  for (const int pixels_per_inch : {96, 120, 144}) {
    headless::Reset();
    headless::SetScreen(1920, 1080, pixels_per_inch);
    TApplication application;
    Application = &application;
    ASSERT_TRUE(application.Initialize("zarncpu"));
    application.CreateForm(Form1);
    fresh[pixels_per_inch] = FaceAndBoxes(*headless::Windows().at(0), headless::PaintNow());
    Application = &application_;
  }
  ASSERT_NE(fresh[120], fresh[96]);
  const std::vector<std::vector<int>> paths = {{120, 96}, {144, 96}, {120, 144, 120, 96}};
  for (const std::vector<int>& path : paths) {
    headless::Reset();
    TApplication application;
    Application = &application;
    ASSERT_TRUE(application.Initialize("zarncpu"));
    application.CreateForm(Form1);
    for (const int pixels_per_inch : path) {
      const backend::ClientSize size = headless::ChangeDensity(pixels_per_inch);
      EXPECT_EQ(size.width, Form1->ClientWidth());
      EXPECT_EQ(FaceAndBoxes(*headless::Windows().at(0), headless::PaintNow()), fresh[pixels_per_inch])
          << "at " << pixels_per_inch << " after " << path.front();
    }
    Application = &application_;
  }
}

}  // namespace

namespace {

// Both slashes and backslashes end a directory, whatever the platform. ZarnCPU.EXE is cut to
// ZarnCPU and then lowered after its Z to Zarncpu; My.Tool.exe gives My because the first full
// stop counts, not the last.
TEST(ApplicationTitle, IsTheFileNameCutAtItsFirstFullStopWithAllButTheFirstCharacterLowered) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/local/bin/zarncpu", "zarncpu"},
      {"C:\\Program Files\\Zarn\\ZarnCPU.EXE", "Zarncpu"},
      {"D:/tools/My.Tool.exe", "My"},
      {"zarncpu", "zarncpu"},
  };
  for (const auto& [path, title] : cases) EXPECT_EQ(ApplicationTitleFromPath(path), title) << path;
}

}  // namespace
