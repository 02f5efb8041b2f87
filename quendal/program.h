// The whole program: dialogue, analysis, report. Runs on the calling thread.
#pragma once

namespace quendal {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitEndOfInput = 1;
inline constexpr int kExitGaveUp = 2;
inline constexpr int kExitFailed = 3;

// Talks on the given descriptors (not owned); returns the exit code.
int runProgram(int inFd, int outFd, int errFd);

} // namespace quendal
