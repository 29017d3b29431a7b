#pragma once

// What bexo-qt's window holds while the plugin's own UI is in a window of
// its own: a line saying so and a button that shows that window again.

class QWidget;
struct Host;

/// A new panel for the host's external UI; the caller owns it.
QWidget* makeExternalUiPanel(Host* host);
