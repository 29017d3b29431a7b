#pragma once

// The plugin's own UI as bexo-qt's central widget, in a scroll area.  A UI
// may ask for more than the screen has: the window then takes the screen's
// work area and the UI scrolls inside it, keeping its size, instead of
// being squeezed or cut off.  The window is sized here, not by Qt, which
// opens a window at no more than two thirds of the screen by itself.
//
// A UI keeps its size when its widget has equal minimum and maximum sizes
// (setFixedSize), whatever kind of widget it is; any other UI follows the
// window and scrolls only below its minimum size.

#include <QScrollArea>
#include <QSize>

/// Room for a top-level window of `window` on its screen: the screen's work
/// area less the frame a window manager has put around the window, as far
/// as the window knows it yet.
QSize roomOnScreen(const QWidget* window);

class UiScrollArea : public QScrollArea {
public:
  /// Takes `ui` (which it owns from then on) into its viewport.  A UI that
  /// lives in a native window must be given before that window is made.
  explicit UiScrollArea(QWidget* ui, QWidget* parent = nullptr);

  /// Fixes the UI at the size it asks for, for a UI that declares that the
  /// user may not resize it.
  void keepUiSize();

  /// Sizes the window around this area so that the whole UI shows, as far
  /// as the room on the screen allows.  A UI that keeps its size keeps the
  /// window at that size too while all of it fits, and otherwise lets the
  /// window grow up to it.  A UI that later changes the size it keeps gets
  /// its window fitted again.
  void fitWindow();

  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QSize fittedUiSize; ///< What fitWindow last fitted; invalid before.
};
