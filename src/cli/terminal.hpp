#pragma once

// Line editing when the standard input is a terminal: a prompt, editing,
// a history of the lines entered, and completion of command and control
// names, through libedit's readline interface.  The main loop hands it one
// character at a time, so that the plugin's updates go on while a line is
// typed; what the program prints meanwhile goes above the line being
// edited.  One terminal per process; main thread only.

#include <cstdio>
#include <string>

struct Host;

/// Receives each line entered, without its newline, or null at the end of
/// input (Ctrl-D on an empty line); returns whether to go on reading (the
/// prompt is then shown again).  `data` is the handler's own.
using TerminalLineHandler = bool (*)(void* data, const char* line);

/// Start editing on the standard input's terminal with `prompt`; lines go
/// to `handler`, and completion asks `host`'s commands.
void terminal_start(Host* host, const char* prompt, TerminalLineHandler handler, void* data);

/// Take what the terminal has typed; call when the standard input is
/// readable.
void terminal_read();

/// Take the line being edited off the screen, so that what is printed
/// next goes where it was; terminal_show_line puts it back below.
void terminal_hide_line();

/// Show the line being edited again, after terminal_hide_line.
void terminal_show_line();

/// Print `text` (whole lines) on `stream` above the line being edited,
/// which is shown again below it.
void terminal_print_above(FILE* stream, const std::string& text);

/// Whether editing runs.
bool terminal_active();

/// Stop editing and give the terminal back as it was.
void terminal_stop();
