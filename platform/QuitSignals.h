#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a call on the event loop, so that a program asked to stop (by the
// session ending, kill or Ctrl+C) ends through its normal shut-down. One instance at a time.
class QuitSignals : public QObject {
    Q_OBJECT

public:
    // The two signals are caught from here on; until whenCaught() they only wait.
    QuitSignals();
    // The two signals end the process again, as they do by default.
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // `handler` runs in the event loop once a signal is caught, also for one caught before this
    // call; signals that come together call it once.
    void whenCaught(std::function<void()> handler);

private:
    void deliver();

    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    std::function<void()> handler_;
};
