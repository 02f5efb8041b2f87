// The one way the program shows a modal message to the user. UI thread only.
#pragma once

#include <QString>

#include <functional>

// Shows `text` in a modal box with an OK button and returns when it is closed, or hands it to
// the sink when one is set.
void ShowMessage(const QString& text);

// Routes every later ShowMessage to `sink` (tests observe messages this way without a box
// blocking them). Returns the previous sink; an empty sink restores the real box.
using MessageSink = std::function<void(const QString&)>;
MessageSink SetMessageSink(MessageSink sink);
