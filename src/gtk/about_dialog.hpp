#pragma once

// The "About Bexo" dialog of the header bar's menu ("app.about").

/// Show the about dialog: the program's name, icon, version and authors.
void show_about();
