// Folders and file names the window needs, and every rule about them that differs
// between the systems: its own folder, for the bundled files, the user's home, the
// folder part of a path and the bundled program's name. Any thread.
#pragma once

#include <string>

// The folder of the running executable, with a trailing separator.
std::string ExecutableDir();

// The current user's home folder, with a trailing separator.
std::string HomeDir();

// The folder part of a path: everything up to and including its last separator,
// or nothing when it has none. On POSIX the separator is '/'; on Windows it is
// '\', '/' or the ':' of a drive ("C:name" keeps "C:").
std::string FolderPart(const std::string& path);

// The folder of the bundled samples ("samples/") and help document, with a
// trailing separator. On POSIX: the executable's own folder when it holds
// "samples" (a build tree), otherwise "../share/quendalremote/" from it (an
// installed program, wherever the installed tree was moved). On Windows: the
// executable's own folder.
std::string BundledDataDir();

// The bundled driven program: "quendal" beside the window's executable
// ("quendal.exe" on Windows).
std::string BundledProgramPath();

// The command line that starts the system command interpreter so that it shows
// its prompt and reads commands from its standard input, for `Command` of the
// console runner.
std::string ShellCommandLine();
