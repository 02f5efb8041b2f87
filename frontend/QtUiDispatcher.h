// IUiDispatcher on Qt's event loop.
#pragma once

#include "UiDispatcher.h"

#include <QObject>

// Create it on the UI thread, before any runner that uses it, and let it outlive
// them. A thread that waits on a call when the dispatcher is destroyed is
// released without the call having run; posted operations that have not run by
// then are dropped.
class QtUiDispatcher final : public QObject, public IUiDispatcher {
    Q_OBJECT
public:
    explicit QtUiDispatcher(QObject* parent = nullptr);

    void Synchronize(const std::function<void()>& operation) override;
    void Post(std::function<void()> operation) override;
    bool IsUiThread() const override;
};
