#pragma once

/// Marks a function that may run on the audio thread.  Such a function never
/// allocates, frees, locks, waits, logs or does I/O, and calls only other
/// functions so marked (or the plugin).  The real-time guard tests run every
/// cycle path and fail on any allocation or lock taken there.
///
/// Where the compiler knows clang's `nonblocking` attribute, the mark is
/// that attribute too, and the compiler checks every marked function's
/// calls as well: its -Wfunction-effects warnings name each call to a
/// function that carries no such mark, such as the plugin's run through its
/// descriptor or a library's functions, which the run-time guard answers
/// for instead.
#if defined(__has_attribute)
#if __has_attribute(nonblocking)
#define BEXO_REALTIME __attribute__((nonblocking))
#endif
#endif
#ifndef BEXO_REALTIME
#define BEXO_REALTIME
#endif
