// Waiting in a test for what the event loop brings about: the condition is checked, with
// events processed between checks, until it holds or the time runs out (5 seconds unless
// given, in milliseconds); then QVERIFY or QCOMPARE reports the outcome as usual.
//
// Qt's own QTRY_ macros do the same, but newer ones (Qt 6.8) narrow a std::chrono count to
// int inside the macro, a conversion that -Wconversion reports at every use; these compile
// cleanly with every Qt 6.
#pragma once

#include <QTest>

namespace TryWait
{

inline constexpr int defaultTimeoutMs = 5000;

// True as soon as condition() holds; false when timeoutMs passed first.
template <typename Condition> bool until(Condition condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

} // namespace TryWait

#define TRY_VERIFY_WITH_TIMEOUT(expr, timeoutMs)                                                             \
    do {                                                                                                     \
        static_cast<void>(TryWait::until([&] { return static_cast<bool>(expr); }, timeoutMs));               \
        QVERIFY(expr);                                                                                       \
    } while (false)

#define TRY_VERIFY(expr) TRY_VERIFY_WITH_TIMEOUT(expr, TryWait::defaultTimeoutMs)

#define TRY_COMPARE_WITH_TIMEOUT(expr, expected, timeoutMs)                                                  \
    do {                                                                                                     \
        static_cast<void>(TryWait::until([&] { return (expr) == (expected); }, timeoutMs));                  \
        QCOMPARE(expr, expected);                                                                            \
    } while (false)

#define TRY_COMPARE(expr, expected) TRY_COMPARE_WITH_TIMEOUT(expr, expected, TryWait::defaultTimeoutMs)
