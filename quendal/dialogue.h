// The questions the program asks before a run. Called on the program's one
// thread with its Terminal.
#pragma once

#include "run_setup.h"
#include "terminal.h"

#include <stdexcept>

namespace quendal {

// The user chose to stop at the options menu.
class QuitRequested final : public std::runtime_error {
public:
    QuitRequested() : std::runtime_error("quit at the options menu") {}
};

// Banner, job, title, the two series files, the report file, then the
// options menu until an empty answer. Throws EndOfInput, TooManyTries,
// QuitRequested.
RunSetup askRunSetup(Terminal& term);

// The options menu alone (exposed for tests of single options).
void askOptions(Terminal& term, Options& options);

} // namespace quendal
