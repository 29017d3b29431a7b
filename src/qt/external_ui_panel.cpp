/*
 * Builds the placeholder the main window shows while the plugin's UI runs in its own window; its
 * button asks the host to show that window again.
 */
#include "qt/external_ui_panel.hpp"

#include "host/host.hpp"
#include "ui/external_ui.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

QWidget* makeExternalUiPanel(Host* host) {
  auto* panel = new QWidget();
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(12);
  auto* label =
      new QLabel(QStringLiteral("The plugin's user interface is open in its own window."));
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
  // The window may have been hidden, or gone behind others.
  auto* button = new QPushButton(QStringLiteral("&Show Plugin Window"));
  // The lambda keeps the host pointer, so the host must outlive the button.
  QObject::connect(button, &QPushButton::clicked, [host] { external_ui_show(host); });
  layout->addWidget(button, 0, Qt::AlignCenter);
  return panel;
}
