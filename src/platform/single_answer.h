#pragma once

#include <QFuture>
#include <QPromise>
#include <memory>

// One answer, given from a signal handler and awaited by a coroutine (co_await future()), whatever
// becomes of the object that gives it. Copies share the answer; the first one given counts and
// later ones are dropped, so a "finished" and a "destroyed" can both answer safely.
template <typename T>
class SingleAnswer {
public:
    SingleAnswer() : _promise(std::make_shared<QPromise<T>>()) { _promise->start(); }

    QFuture<T> future() const { return _promise->future(); }
    void operator()(const T& value) const {
        if (!_promise->future().isFinished()) {
            _promise->addResult(value);
            _promise->finish();
        }
    }

private:
    std::shared_ptr<QPromise<T>> _promise;
};
