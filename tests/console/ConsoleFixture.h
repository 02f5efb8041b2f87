// A runner on a plain-loop UI thread, with every event recorded, and the checks
// that a test left no thread, descriptor or child behind.
#pragma once

#include "ConsoleApp.h"
#include "Errors.h"
#include "Leftovers.h"
#include "Process.h"
#include "TestDispatcher.h"
#include "Threads.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#endif

inline std::string FakeChild(const std::string& args) {
    return std::string("\"") + FAKE_CHILD + "\" " + args;
}

class ConsoleTest : public testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<TConsoleApp>(ui);
        app->OnOutput = [this](TConsoleApp* sender, const std::string& text) {
            EXPECT_EQ(sender, app.get());
            EXPECT_TRUE(ui.IsUiThread());
            chunks.push_back(text);
            output += text;
            if (onOutput)
                onOutput(text);
        };
        app->OnDone = [this](TConsoleApp* sender, std::uint32_t code) {
            EXPECT_EQ(sender, app.get());
            EXPECT_TRUE(ui.IsUiThread());
            EXPECT_FALSE(app->Running());
            doneCodes.push_back(code);
        };
        app->OnError = [this](TConsoleApp*, std::uint32_t code, const std::string& text) {
            errors.emplace_back(code, text);
        };
    }

    void TearDown() override {
        app.reset();
        // Every thread and every child of the test must be gone.
        EXPECT_TRUE(
            ui.ServeUntil([] { return TWorkerThread::LiveCount() == 0 && PendingReaps() == 0; }));
        EXPECT_TRUE(NoChildLeft());
    }

    // On Windows a killed process ends a moment after the kill returns, so the
    // count is waited for; a child left running never reaches it.
    bool NoChildLeft() {
        return ui.ServeUntil([] { return CountChildren() == 0; });
    }

    void Start(const std::string& args) {
        app->SetCommand(FakeChild(args));
        app->Execute();
    }
    bool WaitDone(std::size_t runs = 1) {
        return ui.ServeUntil([&] { return doneCodes.size() >= runs; });
    }
    bool WaitOutput(const std::string& text) {
        return ui.ServeUntil([&] { return output.find(text) != std::string::npos; });
    }

    TTestDispatcher ui;
    std::unique_ptr<TConsoleApp> app;
    std::string output;
    std::vector<std::string> chunks;
    std::vector<std::uint32_t> doneCodes;
    std::vector<std::pair<std::uint32_t, std::string>> errors;
    std::function<void(const std::string&)> onOutput;
};
