// What the window's tests share: dialogs the test answers, a record of what the
// window would open, captured message boxes, and settings kept in a temporary
// folder.
#pragma once

#include "Messages.h"
#include "WindowServices.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <deque>
#include <optional>

struct TOpenCall {
    QString Filter;
    bool ExecutablesOnly = false;
    QString FileName;
};

struct TSaveCall {
    QString Title;
    QString Filter;
    QString FileName;
};

// Each dialog returns the next queued answer; an empty queue cancels.
class TFakeServices final : public IWindowServices {
public:
    std::deque<std::optional<QString>> OpenAnswers;
    std::deque<std::optional<QString>> SaveAnswers;
    std::deque<std::optional<QColor>> ColorAnswers;
    QList<TOpenCall> OpenCalls;
    QList<TSaveCall> SaveCalls;
    QList<QColor> ColorPresets;
    QList<QUrl> Opened;

    std::optional<QString> OpenFile(QWidget*, const QString& filter, bool executablesOnly,
                                    const QString& fileName) override {
        OpenCalls.push_back({filter, executablesOnly, fileName});
        return Next(OpenAnswers);
    }
    std::optional<QString> SaveFile(QWidget*, const QString& title, const QString& filter,
                                    const QString& fileName) override {
        SaveCalls.push_back({title, filter, fileName});
        return Next(SaveAnswers);
    }
    std::optional<QColor> PickColor(QWidget*, const QColor& initial) override {
        ColorPresets.push_back(initial);
        return Next(ColorAnswers);
    }
    // Whether the desktop can open what the window hands it.
    bool OpenSucceeds = true;
    bool OpenUrl(const QUrl& url) override {
        Opened.push_back(url);
        return OpenSucceeds;
    }

private:
    template <class T> static std::optional<T> Next(std::deque<std::optional<T>>& answers) {
        if (answers.empty())
            return std::nullopt;
        const bool answered = answers.front().has_value();
        const T value = answered ? *answers.front() : T();
        answers.pop_front();
        return answered ? std::optional<T>(value) : std::nullopt;
    }
};

// Collects every message box instead of showing it, while it lives.
class TMessageCatcher final {
public:
    TMessageCatcher()
        : Previous(SetMessageSink([this](const QString& text) { Messages.push_back(text); })) {}
    ~TMessageCatcher() { SetMessageSink(Previous); }
    TMessageCatcher(const TMessageCatcher&) = delete;
    TMessageCatcher& operator=(const TMessageCatcher&) = delete;

    QStringList Messages;

private:
    MessageSink Previous;
};

// Points the settings store at a fresh temporary folder before anything reads it,
// whatever the environment said.
class TTemporarySettings final {
public:
    TTemporarySettings() { qputenv("XDG_CONFIG_HOME", Dir.path().toLocal8Bit()); }
    QTemporaryDir Dir;
};
