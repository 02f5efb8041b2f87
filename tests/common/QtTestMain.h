// The main of every Qt test program: runs the test object, then fails the run
// when a child process, a worker thread or a child for the reaper outlives it.
//   QR_TEST_MAIN(TestClass)          as QTEST_MAIN, with the check
//   QR_TEST_APPLESS_MAIN(TestClass)  as QTEST_APPLESS_MAIN, with the check
// A main of its own (settings in place before its application, say) makes its
// application and returns RunQtTests<TestClass>(argc, argv).
#pragma once

#include "Leftovers.h"

#include <QApplication>
#include <QTest>

#include <cstdio>

template <class Test> int RunQtTests(int argc, char** argv) {
    MarkMainReached();
    int failures = 0;
    {
        Test test;
        failures = QTest::qExec(&test, argc, argv);
    }
    // A killed child ends, and a worker thread returns, a moment after the test
    // let go of it: wait for that, and for no more.
    if (!QTest::qWaitFor([] { return Leftovers().empty(); }, 20000)) {
        std::fprintf(stderr, "FAIL!  : left behind after the tests: %s\n", Leftovers().c_str());
        ++failures;
    }
    return failures;
}

#define QR_TEST_MAIN(TestClass)                                                                    \
    int main(int argc, char** argv) {                                                              \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return RunQtTests<TestClass>(argc, argv);                                                  \
    }

#define QR_TEST_APPLESS_MAIN(TestClass)                                                            \
    int main(int argc, char** argv) {                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return RunQtTests<TestClass>(argc, argv);                                                  \
    }
