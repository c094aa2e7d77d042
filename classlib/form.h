// A form: the one kind of control with a native window. It paints its
// controls into the window's back buffer and reports the user's close to
// whoever set OnClose. It knows no application: the application builds it
// from its description and hands it the names its native window needs.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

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
  // The density the layout is for: the description's own (96) until the
  // scaling rule fits the form to a screen of another.
  int PixelsPerInch() const { return pixels_per_inch_; }
  void SetPixelsPerInch(int pixels_per_inch) { pixels_per_inch_ = pixels_per_inch; }
  TPosition Position() const { return position_; }
  void SetPosition(TPosition position) { position_ = position; }
  // An .ico file's bytes; the window shows its image.
  void SetIcon(std::span<const std::uint8_t> icon) { icon_ = icon; }
  void SetOnCreate(TNotifyEvent handler) { on_create_ = std::move(handler); }
  const TNotifyEvent& OnCreate() const { return on_create_; }
  // Told of the user's close.
  void SetOnClose(std::function<void()> handler) { on_close_ = std::move(handler); }

  // The parts, properties and bindings the form is built from, if any.
  virtual const TWindowDescription* Description() const { return nullptr; }
  // Makes the native window (after the creation handler has run), named for
  // the window system with the application's title.
  void CreateHandle(const std::string& class_title);
  bool HandleAllocated() const { return window_ != nullptr; }
  backend::NativeWindow Handle() const { return window_; }
  void Show();
  // The user's close.
  void Close();

  void Invalidate() override;
  std::optional<accessibility::Role> AccessibleRole() const override { return accessibility::Role::kFrame; }
  std::string AccessibleName() const override { return caption_; }
  void AccessibleNameChanged(TControl& source) override;
  // The form and its controls as screen readers see them, each inside its
  // parent's box.
  std::vector<accessibility::Node> AccessibleTree() const;
  void PaintTo(backend::Canvas& canvas);
  void ScaleBy(int m, int d) override;
  void SaveDesignLayout() override;
  void RestoreDesignLayout() override;

 private:
  void PaintWindow(backend::Canvas& canvas) override { PaintTo(canvas); }
  void CloseRequested() override { Close(); }
  void Resized(int client_width, int client_height) override;
  backend::ClientSize DensityChanged(int pixels_per_inch) override;

  std::string caption_;
  TFormBorderStyle border_style_ = TFormBorderStyle::bsSizeable;
  TFont font_;
  TFont design_font_;
  int pixels_per_inch_ = 96;
  TPosition position_ = TPosition::poDesigned;
  std::span<const std::uint8_t> icon_;
  TNotifyEvent on_create_;
  std::function<void()> on_close_;
  backend::NativeWindow window_ = nullptr;
};
