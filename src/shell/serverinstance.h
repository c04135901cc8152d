#pragma once

// The server instance's part of the start-up, from the application object to the end of the
// run. It lives in the program's window part, a library that only the server instance loads:
// a later start hands its files over and ends without loading the window libraries at all.
extern "C" int VelquinRunServerInstance(int argc, char **argv);

using RunServerInstanceFunction = int (*)(int argc, char **argv);

inline constexpr char RunServerInstanceSymbol[] = "VelquinRunServerInstance";

// The application's error display for a start that ends with an error (message in UTF-8), for
// a process that has no application object. Returns when the user has closed it.
extern "C" int VelquinShowStartError(int argc, char **argv, const char *message);

using ShowStartErrorFunction = int (*)(int argc, char **argv, const char *message);

inline constexpr char ShowStartErrorSymbol[] = "VelquinShowStartError";
inline constexpr char16_t WindowPartName[] = u"velquin_window";
