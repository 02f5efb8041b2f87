// Folders the window needs: its own, for the bundled files, and the user's home.
#pragma once

#include <string>

// The folder of the running executable, with a trailing '/'. Any thread.
std::string ExecutableDir();

// The current user's home folder, with a trailing '/'. Any thread.
std::string HomeDir();

// The command line that starts the system command interpreter so that it shows
// its prompt and reads commands from its standard input, for `Command` of the
// console runner. Any thread.
std::string ShellCommandLine();
