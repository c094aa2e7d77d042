// The X11 connection: opening it, the screen, system colours, fonts, the
// locale's decimal separator, and signals that end the program in order.
#include <X11/Xresource.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "classlib/system_palette.h"
#include "classlib/x11/x11_state.h"

namespace x11 {
namespace {

DisplayState state;
int signal_pipe[2] = {-1, -1};
volatile std::sig_atomic_t pending_signal = 0;

void OnSignal(int signal_number) {
  pending_signal = signal_number;
  const char byte = static_cast<char>(signal_number);
  [[maybe_unused]] const ssize_t written = write(signal_pipe[1], &byte, 1);
}

// Xlib calls this when the server goes away and ends the process if it
// returns; nothing of ours can be saved then, so say so and leave.
int OnConnectionLost(Display*) {
  static const char message[] = "zarncpu: lost the connection to the X server\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
  _exit(1);
}

// A request about a window that another client destroyed fails; that is no
// reason to end the program, which Xlib's default handler would do.
int OnProtocolError(Display*, XErrorEvent*) { return 0; }

void InstallSignalHandlers() {
  if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

// Asks fontconfig alone: a font opened through Xft only to be closed again
// would stay in Xft's cache past the display's end.
bool AnyFontInstalled() {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans"));
  if (!pattern) return false;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcChar8* file = nullptr;
  const bool found = match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return found;
}

Atom Intern(const char* name) { return XInternAtom(state.display, name, False); }

}  // namespace

DisplayState& State() { return state; }
int SignalPipeReadEnd() { return signal_pipe[0]; }

void TakeSignal() {
  char bytes[16];
  while (read(signal_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

int PendingSignal() { return pending_signal; }

const XftColor& ToXftColor(TRgb rgb) {
  const std::uint32_t key = static_cast<std::uint32_t>(rgb.r) << 16 | rgb.g << 8 | rgb.b;
  if (auto found = state.colors.find(key); found != state.colors.end()) return found->second;
  XftColor color{};
  const XRenderColor render{static_cast<unsigned short>(rgb.r * 257),
                            static_cast<unsigned short>(rgb.g * 257),
                            static_cast<unsigned short>(rgb.b * 257), 0xFFFF};
  XftColorAllocValue(state.display, state.visual, state.colormap, &render, &color);
  return state.colors.emplace(key, color).first->second;
}

XftFont* FontFor(const TFontSpec& request) {
  if (auto found = state.fonts.find(request); found != state.fonts.end()) return found->second;

  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(request.Name.c_str()));
  // A negative height is the em size in pixels, which is what fontconfig's
  // pixel size means; a positive one is the whole cell, about 1.2 em.
  const double pixels = request.Height < 0 ? -request.Height : request.Height / 1.2;
  FcPatternAddDouble(pattern, FC_PIXEL_SIZE, pixels);
  FcPatternAddInteger(pattern, FC_WEIGHT, request.Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_MEDIUM);
  if (request.Charset == TFontCharset::Russian) {
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ru"));
  }
  FcResult result;
  FcPattern* match = XftFontMatch(state.display, state.screen, pattern, &result);
  FcPatternDestroy(pattern);
  XftFont* font = match ? XftFontOpenPattern(state.display, match) : nullptr;
  if (!font && match) FcPatternDestroy(match);
  if (!font) font = XftFontOpenName(state.display, state.screen, "sans");
  state.fonts[request] = font;
  return font;
}

}  // namespace x11

namespace backend {

using x11::state;

bool Open(std::string* error) {
  state.display = XOpenDisplay(nullptr);
  if (!state.display) {
    const char* name = std::getenv("DISPLAY");
    *error = std::string("zarncpu: cannot open display \"") + (name ? name : "") +
             "\" (is an X server running and DISPLAY set?)";
    return false;
  }
  XSetIOErrorHandler(x11::OnConnectionLost);
  XSetErrorHandler(x11::OnProtocolError);
  state.screen = DefaultScreen(state.display);
  state.root = RootWindow(state.display, state.screen);
  state.visual = DefaultVisual(state.display, state.screen);
  state.colormap = DefaultColormap(state.display, state.screen);
  state.depth = DefaultDepth(state.display, state.screen);
  state.atoms = x11::Atoms{x11::Intern("WM_PROTOCOLS"),
                           x11::Intern("WM_DELETE_WINDOW"),
                           x11::Intern("_NET_WM_NAME"),
                           x11::Intern("_NET_WM_ICON_NAME"),
                           x11::Intern("_NET_WM_ICON"),
                           x11::Intern("_NET_WM_PID"),
                           x11::Intern("UTF8_STRING"),
                           x11::Intern("_MOTIF_WM_HINTS"),
                           x11::Intern("_NET_WM_WINDOW_TYPE"),
                           x11::Intern("_NET_WM_WINDOW_TYPE_NORMAL"),
                           x11::Intern("_NET_WM_WINDOW_TYPE_DIALOG")};
  if (!x11::AnyFontInstalled()) {
    *error =
        "zarncpu: no usable font found (install fontconfig and a TrueType font such as fonts-liberation)";
    XCloseDisplay(state.display);
    state.display = nullptr;
    return false;
  }
  x11::InstallSignalHandlers();
  return true;
}

void Close() {
  if (!state.display) return;
  for (auto& [key, font] : state.fonts) {
    if (font) XftFontClose(state.display, font);
  }
  state.fonts.clear();
  for (auto& [key, color] : state.colors) XftColorFree(state.display, state.visual, state.colormap, &color);
  state.colors.clear();
  XCloseDisplay(state.display);
  state.display = nullptr;
}

ScreenMetrics Screen() {
  ScreenMetrics metrics{DisplayWidth(state.display, state.screen), DisplayHeight(state.display, state.screen),
                        96};
  // The desktop's chosen density, as every Xft program reads it.
  if (const char* dpi = XGetDefault(state.display, "Xft", "dpi")) {
    const double value = std::atof(dpi);
    if (value >= 24 && value <= 960) metrics.pixels_per_inch = static_cast<int>(value + 0.5);
  }
  return metrics;
}

TRgb SystemColor(int index) { return ClassicSystemColor(index); }

TTextExtent MeasureText(const TFontSpec& request, const std::string& utf8) {
  XftFont* font = x11::FontFor(request);
  if (!font) return {};
  XGlyphInfo glyphs{};
  XftTextExtentsUtf8(state.display, font, reinterpret_cast<const FcChar8*>(utf8.data()),
                     static_cast<int>(utf8.size()), &glyphs);
  return TTextExtent{glyphs.xOff, font->ascent + font->descent};
}

std::string DecimalSeparator() {
  // Read from the user's locale without switching the program's own, which
  // stays "C" for every other use of numbers.
  locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (!user) return ".";
  std::string separator = nl_langinfo_l(RADIXCHAR, user);
  freelocale(user);
  return separator.empty() ? "." : separator;
}

std::string ProgramPath() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "zarncpu";
  return std::string(path, static_cast<std::size_t>(length));
}

bool QuitRequested(int* exit_code) {
  const int signal_number = x11::PendingSignal();
  if (!signal_number) return false;
  *exit_code = 128 + signal_number;
  return true;
}

bool TakeSettingsChanged() {
  // X announces no change of regional settings to a running program.
  return false;
}

}  // namespace backend
