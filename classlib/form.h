// A form: the one kind of control with a native window. It is built from its
// window description, paints its controls into the window's back buffer and
// reports the user's close to the application.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "classlib/backend.h"
#include "classlib/controls.h"
#include "classlib/font.h"

struct TWindowDescription;

enum class TFormBorderStyle { bsSizeable, bsSingle, bsDialog, bsToolWindow };
enum class TPosition { poDesigned, poDefault };

class TForm : public TControl, private backend::WindowClient {
 public:
  ~TForm() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption) { caption_ = caption; }
  TFormBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TFormBorderStyle style) { border_style_ = style; }
  int ClientWidth() const { return Width(); }
  int ClientHeight() const { return Height(); }
  void SetClientWidth(int width) { SetWidth(width); }
  void SetClientHeight(int height) { SetHeight(height); }
  const TFont& Font() const { return font_; }
  void SetFont(const TFont& font) { font_ = font; }
  TPosition Position() const { return position_; }
  void SetPosition(TPosition position) { position_ = position; }
  // An .ico file's bytes; the window shows its image.
  void SetIcon(std::span<const std::uint8_t> icon) { icon_ = icon; }
  void SetOnCreate(TNotifyEvent handler) { on_create_ = std::move(handler); }

  // Builds the form: parts and properties from the description in order,
  // scaling for the screen, then the creation handler.
  void Create();
  // Makes the native window (after the creation handler has run).
  void CreateHandle();
  bool HandleAllocated() const { return window_ != nullptr; }
  void Show();
  // The user's close: ends the application when this is its main form.
  void Close();

  void Invalidate() override;
  void PaintTo(backend::Canvas& canvas);
  void ScaleBy(int m, int d) override;

 protected:
  virtual const TWindowDescription* Description() const { return nullptr; }

 private:
  void PaintWindow(backend::Canvas& canvas) override { PaintTo(canvas); }
  void CloseRequested() override { Close(); }
  void Resized(int client_width, int client_height) override {
    SetBounds(Left(), Top(), client_width, client_height);
  }

  std::string caption_;
  TFormBorderStyle border_style_ = TFormBorderStyle::bsSizeable;
  TFont font_;
  TPosition position_ = TPosition::poDesigned;
  std::span<const std::uint8_t> icon_;
  TNotifyEvent on_create_;
  backend::NativeWindow window_ = nullptr;
};
