// Copyright (C) 2026 The Tavorin authors. All rights reserved.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace IdeHost {

// Turns SIGTERM and SIGINT into a normal quit of the event loop (self-pipe), so that the
// host shuts down in order when it is asked to stop.
class ExitSignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit ExitSignalWatcher(QObject *parent = nullptr);
    ~ExitSignalWatcher() override;

    bool isValid() const { return m_notifier != nullptr; }

signals:
    void exitRequested(int signalNumber);

private:
    static void handleSignal(int signalNumber);
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace IdeHost
